#pragma once

#include <QString>
#include <QTemporaryDir>

#include <cstdint>

namespace atalaya::test {

// A program folder of the test's own: programDirPath() points at it for the helper's life, so
// that a serial port number n opens whatever the test links as COMn there and never falls
// back to the machine's own ports.
class ComLinkDir {
public:
    ComLinkDir();   // raises std::runtime_error when no folder can be made
    ~ComLinkDir();  // programDirPath() goes back to the program file's folder
    ComLinkDir(const ComLinkDir&) = delete;
    ComLinkDir& operator=(const ComLinkDir&) = delete;

    QString path() const { return dir_.path(); }

    // COMn -> target, replacing an earlier link; the target need not exist.
    void link(std::uint16_t n, const QString& target);

private:
    QTemporaryDir dir_;
};

}  // namespace atalaya::test
