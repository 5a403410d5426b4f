#pragma once

#include <QByteArray>
#include <QString>

namespace atalaya {

// The folder of the running program file, ending in a separator. The settings file and
// the COMn links live there. Tests point it at a folder of their own.
QString programDir();
// The same folder as the system names it, in its own bytes (from /proc/self/exe): a folder
// whose name is no valid text in any encoding (Latin-1 bytes copied from an old share, a
// broken UTF-8 sequence) is named exactly. Empty when the program's file cannot be found.
QByteArray programDirPath();
void setProgramDir(const QString& dir);  // empty: back to the program file's folder

}  // namespace atalaya
