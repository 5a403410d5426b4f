#pragma once

#include "tests/support/TestUtil.h"
#include "watchdog/MainWindow.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace atalaya::test {

// A program folder of the test's own: the settings file and the COMn links live there.
// Every COMn (1 to 5) starts as a link to a path that does not exist, so that nothing
// ever falls back to a real serial device. Both probe hosts point at loopback.
class TestProgramDir {
public:
    TestProgramDir();
    ~TestProgramDir();

    QString path() const;                     // ends in '/'
    QString iniPath() const;                  // <folder>/AtalayaTCP.ini
    void writeIni(const QByteArray& bytes);   // replaces the settings file
    QByteArray readIni() const;
    void linkCom(int number, const QString& target);  // <folder>/COM<number> -> target

    // The settings that keep a window's probes on loopback.
    static QByteArray loopbackIni(const QByteArray& extraFormKeys = {});

private:
    QTemporaryDir dir_;
};

// Builds the main window in a test program folder, with both hosts on loopback, and
// shows it (the first show applies the settings and runs FormShow).
std::unique_ptr<TFMainAtalayaTCP> makeShownWindow();

}  // namespace atalaya::test
