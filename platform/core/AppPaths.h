#pragma once

#include <QString>

namespace atalaya {

// The folder of the running program file, ending in a separator. The settings file and
// the COMn links live there. Tests point it at a folder of their own.
QString programDir();
void setProgramDir(const QString& dir);  // empty: back to the program file's folder

}  // namespace atalaya
