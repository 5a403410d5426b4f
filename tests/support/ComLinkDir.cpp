/*
 * Points the program folder at a new temporary folder for the helper's life, and fills that folder
 * with COMn symbolic links to whatever targets a test names.
 */
#include "tests/support/ComLinkDir.h"

#include "platform/core/AppPaths.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include <unistd.h>

namespace atalaya::test {

ComLinkDir::ComLinkDir()
    : dir_(QDir::tempPath() + QStringLiteral("/atalaya-com-%1-XXXXXX").arg(::getpid())) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary program folder");
    setProgramDir(dir_.path());
}

ComLinkDir::~ComLinkDir() { setProgramDir(QString()); }

void ComLinkDir::link(std::uint16_t n, const QString& target) {
    const QString name = dir_.filePath(QStringLiteral("COM%1").arg(n));
    ::unlink(name.toLocal8Bit().constData());
    if (!QFile::link(target, name)) throw std::runtime_error("cannot link " + name.toStdString());
}

}  // namespace atalaya::test
