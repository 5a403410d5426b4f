// A stop request (SIGTERM, SIGINT, SIGHUP) ends the program at any moment with exit code 0
// and the user's settings kept: during an alert's SMTP session, while an alert's box is open
// inside the tick (the real window and its real timers, run as the program runs them), in
// the real program (ATALAYA_PROGRAM, through RealProgram.h) before its first show, while a
// probe waits for its echo, and while the router's name or the host's own name (at the first
// show) waits for a silent name server (the mail host's as well, in the send). Further stop
// signals while the program ends are absorbed. A stop signal ignored at the start stays
// ignored: SIGHUP under nohup, SIGINT in a background job. Without any display, or with no
// server at the display named, the program says so in one line and ends with exit code 1.
#include "platform/core/Errors.h"
#include "platform/core/TerminationSignals.h"
#include "platform/net/SmtpSession.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Memo.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestUtil.h"
#include "tests/support/WindowFixture.h"
#include "tests/unattended/RealProgram.h"
#include "tests/unattended/UnattendedKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

namespace {

constexpr int kWaitBoundMs = 60000;  // bounds against hanging on a fault; no result depends on them
constexpr int kStopBoundMs = 5000;   // "within a second or two", with room for a loaded machine

// Closes every message box that shows, and counts them: a box would wait for a click.
class BoxCloser {
public:
    BoxCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible()) continue;
                ++closed_;
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start(kPollMs);
    }
    int closed() const { return closed_; }

private:
    static constexpr int kPollMs = 50;
    QTimer timer_;
    int closed_ = 0;
};

// ---- During a send -------------------------------------------------------------------

// The request holds for the rest of the process, so this test comes first.
TEST(StopDuringASend, EndsTheSessionWithinASecondOrTwoWithoutWaitingForTheServer) {
    if (atalaya::TerminationSignals::requested()) GTEST_SKIP() << "a stop request came earlier in this process";
    bool reachedTheLoop = false;
    atalaya::TerminationSignals termination([&] { reachedTheLoop = true; });
    // A server that takes the connection and says nothing: the greeting's wait is bounded
    // at 30 s, far beyond the stop.
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    atalaya::SmtpSession session(QStringLiteral("127.0.0.1"), ntohs(address.sin_port), QStringLiteral("u"),
                                 QStringLiteral("p"));

    static constexpr int kSignalAfterMs = 500;
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSignalAfterMs));
        ::kill(::getpid(), SIGTERM);
    });
    QElapsedTimer t;
    t.start();
    QString failure;
    try {
        session.send("alerta@example.com", {"jefe@example.com"}, "Subject: x\r\n\r\nx\r\n");
    } catch (const atalaya::Exception& e) {
        failure = e.message();
    }
    const qint64 elapsed = t.elapsed();
    stopper.join();
    ::close(listening);
    EXPECT_EQ(failure, atalaya::SmtpSession::stoppedText());
    EXPECT_GE(elapsed, kSignalAfterMs);
    EXPECT_LT(elapsed, kSignalAfterMs + kStopBoundMs);
    // The request goes on to the event loop once the send has given the thread back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reachedTheLoop; }, kStopBoundMs));
}

// ---- In the box -----------------------------------------------------------------------

class StopInTheBox : public unattended_test::AlertingWindow {};

TEST_F(StopInTheBox, SigtermClosesTheBoxSavesAndEndsTheRunWithExitCodeZero) {
    // The program's own stop: the same handler main() installs.
    atalaya::TerminationSignals termination([this] { atalaya::Application::stopRun(w.get()); });
    QPointer<QMessageBox> box;
    QElapsedTimer sinceSignal;
    QTimer observer;
    QObject::connect(&observer, &QTimer::timeout, [&] {
        if (box || unattended_test::openBoxes().isEmpty()) return;
        box = unattended_test::openBoxes().first();
        sinceSignal.start();
        ::kill(::getpid(), SIGTERM);
    });
    observer.start(50);
    QTimer::singleShot(kWaitBoundMs, [] { QCoreApplication::exit(2); });

    const int exitCode = QApplication::exec();  // as main() runs the program

    ASSERT_TRUE(sinceSignal.isValid()) << "no box opened";
    EXPECT_EQ(exitCode, 0);
    EXPECT_LT(sinceSignal.elapsed(), kStopBoundMs);
    EXPECT_TRUE(box.isNull() || !box->isVisible());
    EXPECT_TRUE(unattended_test::openBoxes().isEmpty());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(unattended_test::liveEditors(), 0);
    // The accepted close saved what the run had set; the destruction writes it once more.
    const QByteArray server = "edServidor_Text=" + unattended_test::kUnreachableMailServer.toLatin1();
    EXPECT_TRUE(dir.readIni().contains(server)) << dir.readIni().toStdString();
    w.reset();
    EXPECT_TRUE(dir.readIni().contains(server)) << dir.readIni().toStdString();
}

// ---- In the reachability check -------------------------------------------------------

// The mail server drops echo requests, so the check's echo would wait the whole 5 s. With
// a stop request in force the wait ends at once, and the silent abort leaves the send:
// no "Problemas para conectar" box, no session.
TEST(StopInTheReachabilityCheck, EndsTheSendAtOnceWithoutTheBox) {
    ATALAYA_SKIP_UNLESS_ROOT();
    ASSERT_TRUE(atalaya::test::enterPrivateNetwork());
    static constexpr int kWithinMs = 2000;  // the reply wait alone is 5 s
    atalaya::TerminationSignals termination([] {});
    if (!atalaya::TerminationSignals::requested()) ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(atalaya::TerminationSignals::requested());
    atalaya::test::NetNamespace mail("mail", "192.0.2.1", "192.0.2.25");
    mail.dropEchoRequests("192.0.2.25");
    // A box would wait for a click: it is closed, and counted.
    BoxCloser boxes;

    TfrmMessageEditor editor;
    const QString none;
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(editor.enviar_mensaje(QStringLiteral("x"), QStringLiteral("alerta@example.com"),
                                       QStringLiteral("jefe@example.com"), none, none, QStringLiteral("x"), none,
                                       QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("192.0.2.25"),
                                       QStringLiteral("25")),
                 atalaya::EAbort);
    EXPECT_LT(t.elapsed(), kWithinMs);
    EXPECT_EQ(boxes.closed(), 0);
}

// ---- The real program -----------------------------------------------------------------

using unattended_test::headless;
using unattended_test::RealProgram;
using unattended_test::waitFor;

std::string signalName(int signal) {
    switch (signal) {
    case SIGTERM: return "Sigterm";
    case SIGINT: return "Sigint";
    case SIGHUP: return "Sighup";
    default: return "Signal" + std::to_string(signal);
    }
}

// A large hand-edited settings file, long to read and to save: a comment, which the first
// show's rewrite drops, the window's section, and 200000 notes of the technician's.
QByteArray largeHandEditedFile() {
    constexpr int kNoteLines = 200000;
    QByteArray file = "; hand-edited\r\n[FMainAtalayaTCP]\r\nedRouter_Text=127.0.0.1\r\nedDNS_Text=127.0.0.1\r\n"
                      "edServidor_Text=correo.example.org\r\nTimer1_Interval=59900\r\n[Notas]\r\n";
    for (int i = 0; i < kNoteLines; ++i) file += "nota" + QByteArray::number(i) + "=una nota del tecnico\r\n";
    return file;
}

class StopBeforeTheFirstShow : public ::testing::TestWithParam<int> {};

// The large hand-edited file: the request comes while it is read, before the first show. The
// run goes on to the first show (which applies the file and rewrites it, dropping the
// comment) and then takes the accepted close: every save writes the user's settings.
TEST_P(StopBeforeTheFirstShow, KeepsTheUsersSettingsAndEndsWithExitCodeZero) {
    if (!atalaya::test::runningAsRoot()) GTEST_SKIP() << "needs root for a private network namespace";
    const int signal = GetParam();
    RealProgram program;
    program.writeIni(largeHandEditedFile());

    program.start(headless());
    ASSERT_TRUE(waitFor([&] { return program.catches(signal); }, kWaitBoundMs)) << "the program did not start";
    // Held still, so that the signal surely comes before the first show's rewrite.
    ::kill(program.pid(), SIGSTOP);
    const bool beforeTheShow = program.ini().startsWith("; hand-edited");
    ::kill(program.pid(), signal);
    ::kill(program.pid(), SIGCONT);
    ASSERT_TRUE(beforeTheShow) << "the first show came before the signal: a larger file is needed";

    ASSERT_TRUE(program.finished(kWaitBoundMs));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
    const QByteArray after = program.ini();
    EXPECT_FALSE(after.startsWith("; hand-edited"));  // the first show's rewrite ran
    for (const QByteArray& kept : {QByteArrayLiteral("edServidor_Text=correo.example.org\r\n"),
                                  QByteArrayLiteral("Timer1_Interval=59900\r\n"),
                                  QByteArrayLiteral("nota199999=una nota del tecnico\r\n")}) {
        EXPECT_TRUE(after.contains(kept)) << kept.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopBeforeTheFirstShow, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return signalName(info.param); });

// The program's site: the router is its own loopback; the DNS host, in a namespace of its
// own, drops (and counts) every echo request, so that each DNS probe waits out the whole
// 5 s reply wait. SIGTERM comes just after the first DNS echo has gone: the probe ends at
// once without its time-out (no count in the stored values, which the time-out's line and
// sound go with), and the close's save and the exit follow.
TEST(StopWhileAnEchoWaits, EndsTheProbeAtOnceSavesAndEndsWithExitCodeZero) {
    ATALAYA_SKIP_UNLESS_ROOT();
    static constexpr int kWithinMs = 2000;  // the rest of the reply wait alone is nearly 5 s
    const std::string dnsAddress = "192.0.2.53";
    atalaya::test::NetNamespace site("site");
    atalaya::test::NetNamespace dns("dns");
    site.link(dns, "192.0.2.1", dnsAddress);
    dns.exec("nft add table ip dark"
             " && nft 'add chain ip dark input { type filter hook input priority 0; }'"
             " && nft add rule ip dark input icmp type echo-request counter drop");
    const auto droppedEchoes = [&dns] {
        const QString rules = QString::fromStdString(dns.exec("nft list chain ip dark input"));
        return QRegularExpression(QStringLiteral("packets (\\d+)")).match(rules).captured(1).toInt();
    };
    RealProgram program;
    program.writeIni("[FMainAtalayaTCP]\r\nedRouter_Text=127.0.0.1\r\nedDNS_Text=" + QByteArray(dnsAddress.c_str()) +
                     "\r\nTimer1_Interval=1000\r\n");

    program.start(headless(), site.name());
    ASSERT_TRUE(waitFor([&] { return droppedEchoes() > 0; }, kWaitBoundMs)) << "no DNS probe";
    ASSERT_TRUE(program.catches(SIGTERM));
    const qint64 elapsed = program.msToEndAfter(SIGTERM, kWaitBoundMs);
    ASSERT_GE(elapsed, 0) << "the program did not end";
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
    EXPECT_LT(elapsed, kWithinMs);
    EXPECT_EQ(droppedEchoes(), 1);
    // Saved after the router's good echo (so by the close or the destruction); the DNS
    // probe counted no time-out.
    const QByteArray ini = program.ini();
    for (const QByteArray& saved : {"edDNS_Text=" + QByteArray(dnsAddress.c_str()) + "\r\n",
                                    QByteArrayLiteral("\r\necos=1\r\n"), QByteArrayLiteral("\r\nrechazos=0\r\n")}) {
        EXPECT_TRUE(ini.contains(saved)) << saved.toStdString() << " not in:\n" << ini.toStdString();
    }
}

// A network namespace whose name server (on its own loopback) never answers: the resolver
// waits 2 x 5 s for every look-up. The queries that reach it are counted.
class SilentNameServer {
public:
    SilentNameServer() : ns_("silentdns") {
        ns_.exec("nft add table ip mute"
                 " && nft 'add chain ip mute input { type filter hook input priority 0; }'"
                 " && nft add rule ip mute input udp dport 53 counter drop");
        // ip netns exec mounts this file over /etc/resolv.conf for what it starts.
        folder_ = QStringLiteral("/etc/netns/") + QString::fromStdString(ns_.name());
        EXPECT_TRUE(QDir().mkpath(folder_));
        QFile conf(folder_ + QStringLiteral("/resolv.conf"));
        EXPECT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write("nameserver 127.0.0.53\noptions timeout:5 attempts:2\n");
    }
    // And this one over /etc/hosts: a hosts file that names only localhost.
    void withHostsOfLocalhostOnly() const {
        QFile hosts(folder_ + QStringLiteral("/hosts"));
        EXPECT_TRUE(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hosts.write("127.0.0.1 localhost\n");
    }
    ~SilentNameServer() { QDir(folder_).removeRecursively(); }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    const std::string& name() const { return ns_.name(); }
    int queries() const {
        const QString rules = QString::fromStdString(ns_.exec("nft list chain ip mute input"));
        return QRegularExpression(QStringLiteral("packets (\\d+)")).match(rules).captured(1).toInt();
    }

private:
    atalaya::test::NetNamespace ns_;
    QString folder_;
};

// Started as nohup starts a program, the program leaves hang-ups ignored; started as a
// shell starts a background job, interrupts: the signal changes nothing, and SIGTERM still
// ends the run with exit code 0.
struct IgnoredAtStart {
    int signal;
    RealProgram::Start start;
};
void PrintTo(const IgnoredAtStart& c, std::ostream* os) { *os << signalName(c.signal); }
class StopSignalIgnoredAtStart : public ::testing::TestWithParam<IgnoredAtStart> {};

TEST_P(StopSignalIgnoredAtStart, StaysIgnoredAndTheRunGoesOn) {
    ATALAYA_SKIP_UNLESS_ROOT();
    static constexpr int kStillRunningAfterMs = 1500;
    const int signal = GetParam().signal;
    RealProgram program;
    program.start(headless(), GetParam().start);
    ASSERT_TRUE(waitFor([&] { return program.catches(SIGTERM); }, kWaitBoundMs)) << "the program did not start";
    EXPECT_FALSE(program.catches(signal));

    const pid_t pid = program.pid();
    ::kill(pid, signal);
    ASSERT_FALSE(program.finished(kStillRunningAfterMs)) << "the signal ended the program";
    ::kill(pid, SIGTERM);

    ASSERT_TRUE(program.finished(kWaitBoundMs));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalIgnoredAtStart,
                         ::testing::Values(IgnoredAtStart{SIGHUP, RealProgram::Start::HangUpsIgnored},
                                           IgnoredAtStart{SIGINT, RealProgram::Start::InterruptsIgnored}),
                         [](const auto& info) { return signalName(info.param.signal) + "UnderItsStart"; });

// Once a stop is under way, further stop signals are absorbed until the process has ended:
// a session's end sends SIGTERM and SIGHUP 50 ms later, an impatient hand SIGINT again and
// again. Here the second signal goes on every millisecond until the program has ended, through
// the close, the window's destruction and the application object's: a large settings file
// makes the two saves long. The run ends with exit code 0 and the settings saved.
struct SecondSignal {
    int first;
    int then;
};
void PrintTo(const SecondSignal& c, std::ostream* os) { *os << signalName(c.first) << ", " << signalName(c.then); }
class FurtherStopSignals : public ::testing::TestWithParam<SecondSignal> {};

TEST_P(FurtherStopSignals, AreAbsorbedUntilTheProgramHasEndedWithExitCodeZero) {
    ATALAYA_SKIP_UNLESS_ROOT();
    static constexpr int kSecondAfterMs = 50;
    static constexpr int kRepeatEveryMs = 1;
    RealProgram program;
    program.writeIni(largeHandEditedFile());
    program.start(headless());
    ASSERT_TRUE(waitFor([&] { return !program.ini().startsWith("; hand-edited"); }, kWaitBoundMs))
        << "the first show did not come";
    ASSERT_TRUE(program.catches(GetParam().first));
    ASSERT_TRUE(program.catches(GetParam().then));

    const pid_t pid = program.pid();
    ::kill(pid, GetParam().first);
    QThread::msleep(kSecondAfterMs);
    int further = 0;
    QElapsedTimer bound;
    bound.start();
    do {
        ::kill(pid, GetParam().then);  // unreaped till the wait below has seen its end
        ++further;
    } while (!program.finished(kRepeatEveryMs) && bound.elapsed() < kWaitBoundMs);
    ASSERT_EQ(program.process().state(), QProcess::NotRunning) << "the program did not end";
    EXPECT_GT(further, 1) << "the program had ended before the second signal";
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0) << further << " further signals";
    const QByteArray after = program.ini();
    for (const QByteArray& kept : {QByteArrayLiteral("edServidor_Text=correo.example.org\r\n"),
                                  QByteArrayLiteral("nota199999=una nota del tecnico\r\n")}) {
        EXPECT_TRUE(after.contains(kept)) << kept.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, FurtherStopSignals,
                         ::testing::Values(SecondSignal{SIGTERM, SIGHUP}, SecondSignal{SIGINT, SIGINT}),
                         [](const auto& info) {
                             return signalName(info.param.first) + "Then" + signalName(info.param.then);
                         });

// A name that the site's silent name server holds, and a stop request meanwhile: the look-up
// holds the window, but the stop request still ends the program within 2 s, with the
// close's save and exit code 0, instead of waiting out the resolver's 10 s. The router's
// name, looked up by the probe; or the host's own name, in no hosts file, looked up by the
// first show for the host's address.
struct NameLookUp {
    const char* name;
    QByteArray router;
    QString hostName;  // empty: the machine's, which its hosts file names
};
void PrintTo(const NameLookUp& c, std::ostream* os) { *os << c.name; }
class StopWhileANameIsLookedUp : public ::testing::TestWithParam<std::tuple<NameLookUp, int>> {};

TEST_P(StopWhileANameIsLookedUp, EndsWithinTwoSecondsSavesAndEndsWithExitCodeZero) {
    ATALAYA_SKIP_UNLESS_ROOT();
    static constexpr int kWithinMs = 2000;
    const auto& [lookUp, signal] = GetParam();
    SilentNameServer nameServer;
    if (!lookUp.hostName.isEmpty()) nameServer.withHostsOfLocalhostOnly();
    RealProgram program;
    program.writeIni("[FMainAtalayaTCP]\r\nedRouter_Text=" + lookUp.router +
                     "\r\nedDNS_Text=127.0.0.1\r\nTimer1_Interval=1000\r\n");

    program.start(headless(), nameServer.name(), lookUp.hostName);
    ASSERT_TRUE(waitFor([&] { return nameServer.queries() > 0; }, kWaitBoundMs)) << "no look-up";
    ASSERT_TRUE(program.catches(signal));
    const qint64 elapsed = program.msToEndAfter(signal, kWaitBoundMs);
    ASSERT_GE(elapsed, 0) << "the program did not end";
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
    EXPECT_LT(elapsed, kWithinMs);
    EXPECT_EQ(nameServer.queries(), 1) << "the resolver's second try came: the program waited for it";
    const QByteArray ini = program.ini();
    for (const QByteArray& saved : {"edRouter_Text=" + lookUp.router + "\r\n",
                                    QByteArrayLiteral("\r\nTimer1_Interval=1000\r\n"),
                                    QByteArrayLiteral("\r\nNormPos=")}) {
        EXPECT_TRUE(ini.contains(saved)) << saved.toStdString() << " not in:\n" << ini.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopWhileANameIsLookedUp,
    ::testing::Combine(::testing::Values(NameLookUp{"TheRoutersName", "enrutador.atalaya.test", QString()},
                                         NameLookUp{"TheHostsOwnName", "127.0.0.1",
                                                    QStringLiteral("caseta-sin-nombre")}),
                       ::testing::Values(SIGTERM, SIGINT, SIGHUP)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + signalName(std::get<1>(info.param));
    });

TEST(NoDisplay, OneLineOnStandardErrorAndExitCodeOne) {
    if (!atalaya::test::runningAsRoot()) GTEST_SKIP() << "needs root for a private network namespace";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    RealProgram program;
    program.start(env);

    ASSERT_TRUE(program.finished(kWaitBoundMs));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);  // no abort
    EXPECT_EQ(program.process().exitCode(), 1);
    const QByteArray err = program.process().readAllStandardError();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("Atalaya TCP: no display")) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(program.iniPath()));
}

// The mail server given by name, the name server silent: the send's reachability check
// waits for the look-up, and a stop request that comes meanwhile ends the send within 2 s
// with the silent abort, no box and no session. Run in a child that this test starts in the
// silent name server's namespace, so that its resolver asks that server and its stop request
// is its own.
TEST(StopWhileTheMailHostIsLookedUp, EndsTheSendWithinTwoSecondsWithoutTheBox) {
    ATALAYA_SKIP_UNLESS_ROOT();
    SilentNameServer nameServer;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("ip"),
                {QStringLiteral("netns"), QStringLiteral("exec"), QString::fromStdString(nameServer.name()),
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=DISABLED_InASilentNameServersNetwork.*"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(kWaitBoundMs));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_EQ(nameServer.queries(), 1) << "the resolver's second try came: the send waited for it";
}

// Run only by the test above, in its child.
TEST(DISABLED_InASilentNameServersNetwork, StopDuringTheMailHostsLookUp) {
    static constexpr int kSignalAfterMs = 500;
    static constexpr int kWithinMs = 2000;  // the look-up alone waits 10 s
    ASSERT_FALSE(atalaya::TerminationSignals::requested());
    atalaya::TerminationSignals termination([] {});
    BoxCloser boxes;
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSignalAfterMs));
        ::kill(::getpid(), SIGTERM);
    });

    TfrmMessageEditor editor;
    const QString none;
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(editor.enviar_mensaje(QStringLiteral("x"), QStringLiteral("alerta@example.com"),
                                       QStringLiteral("jefe@example.com"), none, none, QStringLiteral("x"), none,
                                       QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("correo.atalaya.test"),
                                       QStringLiteral("25")),
                 atalaya::EAbort);
    const qint64 elapsed = t.elapsed();
    stopper.join();
    EXPECT_GE(elapsed, kSignalAfterMs);
    EXPECT_LT(elapsed, kSignalAfterMs + kWithinMs);
    QTest::qWait(200);  // a box, had one opened, would be counted now
    EXPECT_EQ(boxes.closed(), 0);
}

// A display named but no server there: the same one line of ours and exit code 1, none of
// Qt's own lines.
TEST(NoDisplayServer, OneLineOfOursOnStandardErrorAndExitCodeOne) {
    ATALAYA_SKIP_UNLESS_ROOT();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":39"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    RealProgram program;
    program.start(env, RealProgram::Start::NoXServers);

    ASSERT_TRUE(program.finished(kWaitBoundMs));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);  // no abort
    EXPECT_EQ(program.process().exitCode(), 1);
    const QByteArray err = program.process().readAllStandardError();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("Atalaya TCP: ")) << err.toStdString();
    EXPECT_TRUE(err.contains(":39")) << err.toStdString();
    EXPECT_FALSE(err.contains("Reinstalling")) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(program.iniPath()));
}

}  // namespace
