/*
 * Gives the program's folder as raw path bytes: from the override when one is set, else from
 * /proc/self/exe, else from Qt's application folder.
 */
#include "platform/core/AppPaths.h"

#include <QCoreApplication>
#include <QFile>

#include <climits>
#include <unistd.h>

namespace atalaya {

namespace {

QByteArray& overrideDir() {
    static QByteArray dir;
    return dir;
}

QByteArray withSeparator(QByteArray dir) {
    if (!dir.isEmpty() && !dir.endsWith('/')) dir += '/';
    return dir;
}

}  // namespace

QByteArray programDirPath() {
    if (!overrideDir().isEmpty()) return withSeparator(overrideDir());
    QByteArray exe(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), static_cast<std::size_t>(exe.size()));
    // A result that fills the buffer may be cut short, so only a shorter, absolute one is used;
    // "/opt/a/prog" gives "/opt/a/".
    if (n > 0 && n < exe.size() && exe.startsWith('/')) {
        exe.truncate(n);
        return exe.left(exe.lastIndexOf('/') + 1);
    }
    return withSeparator(QFile::encodeName(QCoreApplication::applicationDirPath()));
}

void setProgramDir(const QString& dir) { overrideDir() = QFile::encodeName(dir); }

void setProgramDirPath(const QByteArray& dir) { overrideDir() = dir; }

}  // namespace atalaya
