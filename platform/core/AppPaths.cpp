#include "platform/core/AppPaths.h"

#include <QCoreApplication>

namespace atalaya {

namespace {
QString& overrideDir() {
    static QString dir;
    return dir;
}
}  // namespace

QString programDir() {
    QString dir = overrideDir().isEmpty() ? QCoreApplication::applicationDirPath() : overrideDir();
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

void setProgramDir(const QString& dir) { overrideDir() = dir; }

}  // namespace atalaya
