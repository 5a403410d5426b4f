/*
 * Gives a test its own program folder and builds the main window against it. The constructor links
 * COM1 to COM5 to missing paths and writes the loopback settings before it makes the folder the
 * program folder, so the window finds them from its first read; the destructor resets the program
 * folder. makeShownWindow is meant to run while such a folder is live.
 */
#include "tests/support/WindowFixture.h"

#include "platform/core/AppPaths.h"

#include <QFile>
#include <QLineEdit>

namespace atalaya::test {

TestProgramDir::TestProgramDir() {
    for (int n = 1; n <= 5; ++n) linkCom(n, dir_.path() + QStringLiteral("/no-such-device-%1").arg(n));
    writeIni(loopbackIni());
    setProgramDir(dir_.path());
}

TestProgramDir::~TestProgramDir() { setProgramDir(QString()); }

QString TestProgramDir::path() const { return dir_.path() + QLatin1Char('/'); }

QString TestProgramDir::iniPath() const { return path() + QStringLiteral("AtalayaTCP.ini"); }

void TestProgramDir::writeIni(const QByteArray& bytes) {
    QFile f(iniPath());
    // A file that cannot be opened is left as it was, with no error reported.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

QByteArray TestProgramDir::readIni() const {
    QFile f(iniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestProgramDir::linkCom(int number, const QString& target) {
    const QString link = path() + QStringLiteral("COM%1").arg(number);
    // Any earlier link is removed first, since QFile::link does not replace an existing file.
    QFile::remove(link);
    QFile::link(target, link);
}

QByteArray TestProgramDir::loopbackIni(const QByteArray& extraFormKeys) {
    // Lines end in CR LF; extra keys land in the same [FMainAtalayaTCP] section, and several of
    // them need CR LF between each other, as one last CR LF is added here.
    return QByteArray("[FMainAtalayaTCP]\r\nedRouter_Text=127.0.0.1\r\nedDNS_Text=127.0.0.1\r\n") + extraFormKeys +
           "\r\n";
}

std::unique_ptr<TFMainAtalayaTCP> makeShownWindow() {
    auto window = std::make_unique<TFMainAtalayaTCP>();
    // Both host fields are set on the window itself as well, before show runs FormShow.
    window->form().edRouter->setText(QStringLiteral("127.0.0.1"));
    window->form().edDNS->setText(QStringLiteral("127.0.0.1"));
    window->show();
    return window;
}

}  // namespace atalaya::test
