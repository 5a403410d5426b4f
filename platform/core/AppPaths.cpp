#include "platform/core/AppPaths.h"

#include <QCoreApplication>
#include <QFile>

#include <climits>
#include <unistd.h>

namespace atalaya {

namespace {

QString& overrideDir() {
    static QString dir;
    return dir;
}

QByteArray withSeparator(QByteArray dir) {
    if (!dir.isEmpty() && !dir.endsWith('/')) dir += '/';
    return dir;
}

}  // namespace

QByteArray programDirPath() {
    if (!overrideDir().isEmpty()) return withSeparator(QFile::encodeName(overrideDir()));
    QByteArray exe(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), static_cast<std::size_t>(exe.size()));
    if (n > 0 && n < exe.size() && exe.startsWith('/')) {
        exe.truncate(n);
        return exe.left(exe.lastIndexOf('/') + 1);
    }
    return withSeparator(QFile::encodeName(QCoreApplication::applicationDirPath()));
}

QString programDir() {
    QString dir = QFile::decodeName(programDirPath());
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

void setProgramDir(const QString& dir) { overrideDir() = dir; }

}  // namespace atalaya
