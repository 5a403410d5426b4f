#pragma once

#include <QByteArray>
#include <QString>

namespace atalaya {

// The folder of the running program file, ending in a separator, as the system names it:
// in its own bytes (from /proc/self/exe), so that a folder whose name is no valid text
// (Latin-1 bytes copied from an old share, a broken UTF-8 sequence) is named exactly. The
// settings file and the COMn links live there. Tests point it at a folder of their own.
QByteArray programDirPath();
void setProgramDir(const QString& dir);  // empty: back to the program file's folder
void setProgramDirPath(const QByteArray& dir);  // the same, in the system's own bytes

}  // namespace atalaya
