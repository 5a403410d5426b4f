// A desktop session that ends under the real program (ATALAYA_PROGRAM, through
// RealProgram.h), run on a real X server as a site runs it: when the X server goes away,
// what the close would have saved is in the settings file, and the program ends with a
// non-zero exit code and one line on standard error, whatever Qt's logging rules say.
#include "tests/support/NetNamespace.h"
#include "tests/unattended/RealProgram.h"

#include <QList>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using unattended_test::kProgramWaitBoundMs;
using unattended_test::RealProgram;
using unattended_test::waitFor;

// An X server of the test's own, on the first free display.
class XServer {
public:
    XServer() {
        process_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        if (!process_.waitForStarted(kProgramWaitBoundMs)) return;
        for (int i = 0; i < 100 && display_.isEmpty(); ++i) {
            process_.waitForReadyRead(100);
            display_ = QString::fromLatin1(process_.readAllStandardOutput()).trimmed();
        }
    }
    ~XServer() { kill(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", empty when the server did not start.
    QString display() const { return display_.isEmpty() ? QString() : QLatin1Char(':') + display_; }
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
    QString display_;
};

// How Qt is set to run: its logging as it comes, or switched off altogether (a usual way to
// quiet Qt), also with the plain event loop in place of GLib's.
struct QtSetting {
    const char* name;
    QList<QPair<QString, QString>> environment;
};
void PrintTo(const QtSetting& c, std::ostream* os) { *os << c.name; }

class DisplayLost : public ::testing::TestWithParam<QtSetting> {};

// The site: the router is the program's own loopback, the DNS host 127.0.0.2 drops every
// echo request (counted), so the first DNS probe ends in a time-out, which sets the probe
// interval to 10000 ms and counts one time-out in the stored values.
TEST_P(DisplayLost, SavesWhatTheCloseWouldHaveSavedAndEndsWithOneLineAndExitCodeOne) {
    ATALAYA_SKIP_UNLESS_ROOT();
    atalaya::test::NetNamespace site("site");
    site.exec("nft add table ip dark"
              " && nft 'add chain ip dark input { type filter hook input priority 0; }'"
              " && nft add rule ip dark input ip daddr 127.0.0.2 icmp type echo-request counter drop");
    const auto droppedEchoes = [&site] {
        const QString rules = QString::fromStdString(site.exec("nft list chain ip dark input"));
        return QRegularExpression(QStringLiteral("packets (\\d+)")).match(rules).captured(1).toInt();
    };
    XServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    QTemporaryDir runtime;  // the session's runtime folder, as a desktop session has one
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    for (const auto& [name, value] : GetParam().environment) env.insert(name, value);
    RealProgram program;
    program.writeIni("[FMainAtalayaTCP]\r\nedRouter_Text=127.0.0.1\r\nedDNS_Text=127.0.0.2\r\n"
                     "Timer1_Interval=1000\r\n");

    program.start(env, site.name());
    ASSERT_TRUE(waitFor([&] { return droppedEchoes() > 0; }, kProgramWaitBoundMs)) << "no DNS probe";
    // The reply wait is 5 s; had the time-out not set the interval to 10 s, the next cycle's
    // DNS echo would have gone 1 s after it.
    static constexpr int kPastTheTimeOutMs = 8000;
    QThread::msleep(kPastTheTimeOutMs);
    ASSERT_EQ(droppedEchoes(), 1) << "the probe interval did not grow at the time-out";
    const QByteArray before = program.ini();
    ASSERT_TRUE(before.contains("\r\nTimer1_Interval=1000\r\n")) << before.toStdString();  // the first show's rewrite

    x.kill();

    ASSERT_TRUE(program.finished(kProgramWaitBoundMs));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 1);
    const QByteArray err = program.process().readAllStandardError();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("Atalaya TCP: ")) << err.toStdString();
    const QByteArray ini = program.ini();
    for (const QByteArray& saved :
         {QByteArrayLiteral("\r\nTimer1_Interval=10000\r\n"), QByteArrayLiteral("\r\nrechazos=1\r\n"),
          QByteArrayLiteral("\r\nedDNS_Text=127.0.0.2\r\n"), QByteArrayLiteral("\r\nNormPos=")}) {
        EXPECT_TRUE(ini.contains(saved)) << saved.toStdString() << " not in:\n" << ini.toStdString();
    }
}

const QPair<QString, QString> kLoggingOff{QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=false")};

INSTANTIATE_TEST_SUITE_P(
    Qt, DisplayLost,
    ::testing::Values(QtSetting{"LoggingOn", {}}, QtSetting{"LoggingOff", {kLoggingOff}},
                      QtSetting{"LoggingOffPlainEventLoop", {kLoggingOff, {QStringLiteral("QT_NO_GLIB"), QStringLiteral("1")}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
