// The whole watchdog as a site runs it: the real main window with its own timers, real
// echoes to a router and a DNS host in network namespaces, the modem's switch line on a
// pty pair, a real SMTP server with STARTTLS on loopback, and the thresholds set with the
// mouse. The DNS host goes dark, the watchdog cycles the modem's power until the alert
// e-mails go out, the DNS host comes back, and SIGTERM ends the run with the run's figures
// in the settings file.
#include "platform/core/TerminationSignals.h"
#include "platform/core/Timer.h"
#include "platform/serial/SerialPort.h"
#include "platform/sound/WavePlayer.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/Slider.h"
#include "platform/widgets/TrayIcon.h"
#include "tests/e2e/SiteNetwork.h"
#include "tests/e2e/WatchRecorder.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/Pty.h"
#include "tests/support/SmtpTestServer.h"
#include "tests/support/WindowFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <unistd.h>

// Failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using atalaya::Slider;
using atalaya::e2e::SiteNetwork;
using atalaya::e2e::TickSeen;

// The thresholds the user sets, in seconds: short enough for a whole power cycle in
// seconds, and each a value the sliders reach by a drag at their size on the window.
constexpr int kApagar = 4;
constexpr int kEncender = 9;
constexpr int kIniciar = 13;
constexpr int kPowerOffTicksPerCycle = 2 * (kEncender - kApagar - 1);
constexpr int kPowerOnTicksPerCycle = 2 * (kIniciar - kEncender - 1);
// Cycles watched in the outage: the third counts the third restart, and from it on each
// power-on phase mails one alert.
constexpr int kOutageCycles = 4;
constexpr int kFirstAlertCycle = 3;
// Good echoes (router and DNS) that show the link up before the outage (two probe cycles),
// and after the recovery, during which the clock must stay held.
constexpr int kEchoesWhileUp = 4;
constexpr int kHeldEchoes = 10;

// Bounds on the waits, against hanging on a fault; no result depends on them. Each lies
// well beyond what its step takes (a DNS time-out holds the window 5 s; a cycle takes
// kIniciar + 1 clock seconds).
constexpr int kLinkBoundMs = 20000;
constexpr int kPowerOffBoundMs = 30000;
constexpr int kCyclesBoundMs = 150000;
constexpr int kHeldBoundMs = 30000;
constexpr int kCloseBoundMs = 10000;

const QString kPowerModule = QStringLiteral("203.0.113.2");
const QString kLampModule = QStringLiteral("203.0.113.3");
const QString kMailUser = QStringLiteral("alerta@example.com");
const QString kMailPassword = QStringLiteral("secreto");
const QString kMailTo = QStringLiteral("jefe@example.com");
const QString kMailCc = QStringLiteral("guardia@example.com");
const QString kSubject = QStringLiteral("Camara 1 sin enlace");

const QString kApagando = QStringLiteral(" Apagando modem ");
const QString kEncendiendo = QStringLiteral(" Encendiendo modem ");

QString powerCommand(const QString& state) {
    return QStringLiteral("APLCMB;") + kPowerModule + QStringLiteral(";1;") + state;
}

bool inPowerOff(int clock) { return kApagar < clock && clock < kEncender; }
bool inPowerOn(int clock) { return kEncender < clock && clock < kIniciar; }

// The value of a key of the window's section in the settings file.
std::optional<QByteArray> iniValue(const QByteArray& ini, const QByteArray& key) {
    for (const QByteArray& line : ini.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.startsWith(key + '=')) return l.mid(key.size() + 1);
    }
    return std::nullopt;
}

class WatchdogSite : public ::testing::Test {
protected:
    void SetUp() override {
        ATALAYA_SKIP_UNLESS_ROOT();
        ASSERT_TRUE(atalaya::test::enterPrivateNetwork());
        net = std::make_unique<SiteNetwork>();
        mail = std::make_unique<SmtpTestServer>();
        ASSERT_TRUE(mail->running());
        line = std::make_unique<atalaya::test::SocatPtyPair>();
        dir.linkCom(1, line->endA());
        dir.writeIni(siteIni());

        // The program is started from a folder that holds its two sounds.
        ASSERT_TRUE(runFolder.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(runFolder.path()));
        for (const QString& name : {QStringLiteral("sininternet.wav"), QStringLiteral("coninternet.wav")})
            ASSERT_TRUE(QFile::copy(QStringLiteral(ATALAYA_SOURCE_DIR "/") + name, name));
    }

    void TearDown() override {
        rec.reset();
        w.reset();
        line.reset();
        mail.reset();
        net.reset();
        if (!previousFolder.isEmpty()) QDir::setCurrent(previousFolder);
    }

    QByteArray siteIni() const {
        const auto entry = [](const char* key, const QString& value) {
            return QByteArray(key) + '=' + value.toUtf8() + "\r\n";
        };
        return "[FMainAtalayaTCP]\r\n" + entry("edRouter_Text", SiteNetwork::kRouterAddress) +
               entry("edDNS_Text", SiteNetwork::kDnsAddress) + entry("edIPZ2_Text", kPowerModule) +
               entry("edIPZ3_Text", kLampModule) + entry("edServidor_Text", mail->host()) +
               entry("edPuerto_Text", QString::number(mail->port())) + entry("edusuario_Text", kMailUser) +
               entry("edClave_Text", kMailPassword) + entry("edEnviarA_Text", kMailTo) +
               entry("edCC_Text", kMailCc) + entry("edAsunto_Text", kSubject) + "\r\n";
    }

    // The main window as the program makes it: built, shown (settings applied, FormShow
    // run), every timer running.
    void startWatchdog() {
        w = std::make_unique<TFMainAtalayaTCP>();
        w->show();
        rec = std::make_unique<atalaya::e2e::WatchRecorder>(*w);
        rec->onResume = [this] { return mail->count(QStringLiteral("message")); };
    }

    // A drag of the thumb, as the user makes it, from where it stands to a value. The
    // slider keeps its size on the window, so only the values of its pixel positions exist.
    static QPoint thumbPoint(Slider* s, int left) { return {left + Slider::kThumbWidthPx / 2, s->height() / 2}; }
    static std::optional<int> leftFor(Slider* s, int value) {
        for (int left = 0; left <= s->width(); ++left)
            if (s->valueForThumbLeft(left) == value) return left;
        return std::nullopt;
    }
    static void drag(Slider* s, const std::vector<int>& values) {
        QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, thumbPoint(s, s->thumbLeftFor(s->value())));
        int left = s->thumbLeftFor(s->value());
        for (int v : values) {
            const std::optional<int> to = leftFor(s, v);
            ASSERT_TRUE(to) << "no thumb position of " << s->objectName().toStdString() << " gives " << v;
            left = *to;
            QTest::mouseMove(s, thumbPoint(s, left));
        }
        QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, thumbPoint(s, left));
    }

    // Polls, letting the window run, until the condition holds or the bound passes; then
    // fails with what was awaited and what the window shows.
    ::testing::AssertionResult waitFor(const char* what, const std::function<bool()>& condition, int boundMs) {
        if (QTest::qWaitFor(condition, boundMs)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waited " << boundMs << " ms for " << what << "; " << shown();
    }

    // What the window shows, for failure messages.
    std::string shown() const {
        return ("clock " + QString::number(w->form().ttrack->value()) + ", status \"" + w->form().LZ1->text() +
                "\", reply \"" + w->form().lerror->text() + "\", events:\n  " +
                w->form().RTE->lines().join(QStringLiteral("\n  ")) +
                "\nfailures:\n  " + rec->failures().join(QStringLiteral("\n  ")))
            .toStdString();
    }

    std::vector<TickSeen> ticksFrom(std::size_t first) const {
        return {rec->ticks().begin() + static_cast<std::ptrdiff_t>(first), rec->ticks().end()};
    }
    int resumesFrom(std::size_t first) const {
        int n = 0;
        for (const TickSeen& t : ticksFrom(first)) n += t.resume ? 1 : 0;
        return n;
    }
    int powerOffTicksFrom(std::size_t first) const {
        int n = 0;
        for (const TickSeen& t : ticksFrom(first)) n += inPowerOff(t.clockAfter) ? 1 : 0;
        return n;
    }
    bool eventLogged(const QString& text) const {
        for (const QString& l : w->form().RTE->lines())
            if (l.endsWith(text)) return true;
        return false;
    }

    // Each cycle of the outage, one resume step after another: the clock runs through the
    // power-off phase (port open, pattern written, probe interval 60 s) and the power-on
    // phase, the resume step sets it back to 0 and the next tick closes the port; the
    // restarts are counted and, from the third on, each power-on phase has mailed one alert.
    // Gives the number of power-off ticks.
    int checkOutageCycles(const std::vector<TickSeen>& outage, const std::vector<TickSeen>& held) const {
        int cycle = 1;
        int powerOff = 0, powerOn = 0, totalPowerOff = 0;
        for (std::size_t i = 0; i < outage.size() && cycle <= kOutageCycles; ++i) {
            const TickSeen& t = outage[i];
            SCOPED_TRACE(::testing::Message() << "cycle " << cycle << ", tick " << i << " at clock " << t.clockAfter);
            if (inPowerOff(t.clockAfter)) {
                ++powerOff;
                EXPECT_TRUE(t.statusLine.endsWith(kApagando)) << t.statusLine.toStdString();
                EXPECT_TRUE(t.portOpen);
                EXPECT_EQ(t.probeIntervalMs, 60000u);
                // The fault-lamp command put later in the tick has replaced the power command.
                EXPECT_TRUE(t.commandListAfter.startsWith("APLCMB;" + kLampModule)) << t.commandListAfter.toStdString();
            }
            if (inPowerOn(t.clockAfter)) ++powerOn;
            if (!t.resume) continue;
            EXPECT_TRUE(t.statusLine.endsWith(kEncendiendo)) << t.statusLine.toStdString();
            EXPECT_EQ(t.clockAfter, 0);
            EXPECT_TRUE(t.portOpen);  // still open on the resume tick...
            if (i + 1 < outage.size() || !held.empty()) {
                const TickSeen& next = i + 1 < outage.size() ? outage[i + 1] : held.front();
                EXPECT_FALSE(next.portOpen);  // ...and closed on the next
            }
            EXPECT_EQ(powerOff, kPowerOffTicksPerCycle);
            EXPECT_EQ(powerOn, kPowerOnTicksPerCycle);
            EXPECT_EQ(t.reinicios, cycle);
            EXPECT_EQ(t.atResume, std::max(0, cycle - kFirstAlertCycle + 1)) << "alerts received by the cycle's end";
            totalPowerOff += powerOff;
            powerOff = powerOn = 0;
            ++cycle;
        }
        EXPECT_EQ(cycle, kOutageCycles + 1) << "resume steps seen";
        return totalPowerOff;
    }

    // The power relay command of each phase, caught as it was put: "V" on every power-off
    // tick, "F" on every power-on tick, and neither anywhere else.
    void checkPowerCommands() const {
        int putV = 0, putF = 0;
        for (const auto& c : rec->commands()) {
            if (c.command == powerCommand(QStringLiteral("V"))) {
                ++putV;
                EXPECT_TRUE(inPowerOff(c.clock)) << c.clock;
            } else if (c.command == powerCommand(QStringLiteral("F"))) {
                ++putF;
                EXPECT_TRUE(inPowerOn(c.clock)) << c.clock;
            }
        }
        EXPECT_EQ(putV, kOutageCycles * kPowerOffTicksPerCycle);
        EXPECT_EQ(putF, kOutageCycles * kPowerOnTicksPerCycle);
    }

    atalaya::test::TestProgramDir dir;
    QTemporaryDir runFolder;
    QString previousFolder;
    std::unique_ptr<SiteNetwork> net;
    std::unique_ptr<SmtpTestServer> mail;
    std::unique_ptr<atalaya::test::SocatPtyPair> line;
    std::unique_ptr<TFMainAtalayaTCP> w;
    std::unique_ptr<atalaya::e2e::WatchRecorder> rec;
};

}  // namespace

TEST_F(WatchdogSite, OutagePowerCyclesTheModemMailsTheAlertsAndRecovers) {
    startWatchdog();
    ASSERT_EQ(w->form().edDNS->text(), SiteNetwork::kDnsAddress);  // the settings file is in force
    ASSERT_EQ(w->form().edPuerto->text(), QString::number(mail->port()));

    // ---- The user sets the thresholds with the mouse: the power-on time first (the rules
    // pull the power-off time below it), then the power-off and resume times.
    ASSERT_NO_FATAL_FAILURE(drag(w->form().SlEncender, {kEncender}));
    EXPECT_EQ(w->form().slApagar->value(), kEncender - 1);
    ASSERT_NO_FATAL_FAILURE(drag(w->form().slApagar, {kApagar}));
    ASSERT_NO_FATAL_FAILURE(drag(w->form().Sliniciar, {kIniciar}));
    ASSERT_EQ(w->form().slApagar->value(), kApagar);
    ASSERT_EQ(w->form().SlEncender->value(), kEncender);
    ASSERT_EQ(w->form().Sliniciar->value(), kIniciar);
    EXPECT_EQ(w->form().ltapagar->text(), QStringLiteral("00:04"));
    EXPECT_EQ(w->form().ltencender->text(), QStringLiteral("00:09"));
    EXPECT_EQ(w->form().ltiniciar->text(), QStringLiteral("00:13"));
    const std::uint32_t ceilingMs = 900;  // the ceiling of a power-off time under 20 s
    EXPECT_EQ(w->form().Timer1->interval(), ceilingMs);

    // ---- The serial-port switch by a click; the e-mail switch, which no user can reach, in code.
    QTest::mouseClick(w->form().ckpuertoserial, Qt::LeftButton);
    ASSERT_TRUE(w->form().ckpuertoserial->isChecked());
    w->form().ckhabilitaremail->setChecked(true);

    // ---- The link is up: the return sound, the tray animation, the clock held at 0.
    ASSERT_TRUE(waitFor("the link to come up",
                        [&] {
                            return w->state().probe.ecos >= kEchoesWhileUp &&
                                   w->form().Player->lastPlayed() == QStringLiteral("coninternet.wav");
                        },
                        kLinkBoundMs));
    EXPECT_TRUE(w->form().Ti->animate());
    EXPECT_EQ(w->form().lerror->text(), "Eco");
    EXPECT_LT(w->form().ttrack->value(), kApagar);
    EXPECT_FALSE(w->form().ComPort->open());
    const int playsWhileUp = w->form().Player->playCount();

    // ---- The outage: the DNS host drops the echoes.
    net->startOutage();
    const std::size_t outageStart = rec->ticks().size();
    const QString timeoutLine = QString::fromLatin1(SiteNetwork::kDnsAddress) + " Ping timeout ";
    ASSERT_TRUE(waitFor("the DNS time-out line", [&] { return eventLogged(timeoutLine); }, kLinkBoundMs));
    EXPECT_EQ(w->form().lerror->text(), "Timeout");
    EXPECT_EQ(w->form().Player->lastPlayed(), QStringLiteral("sininternet.wav"));
    EXPECT_EQ(w->form().Player->playCount(), playsWhileUp + 1);
    EXPECT_FALSE(w->form().Ti->animate());

    // The clock runs into the power-off phase: the port opens and the pattern arrives.
    ASSERT_TRUE(waitFor("the power-off phase", [&] { return powerOffTicksFrom(outageStart) > 0; }, kPowerOffBoundMs));
    const QByteArray pattern = "A5A5A5A5A5A5A5A5A5A5a5A5A5A%A5A5A5A5A5A5A5A5A5A5A5A5A%A%A%A5";
    QByteArray farEnd = line->readB(2 * pattern.size());
    ASSERT_GE(farEnd.size(), 2 * pattern.size());
    EXPECT_EQ(farEnd.left(2 * pattern.size()), pattern.repeated(2));

    // Whole cycles, until the alerts have gone out.
    ASSERT_TRUE(waitFor("the outage's power cycles", [&] { return resumesFrom(outageStart) >= kOutageCycles; },
                        kCyclesBoundMs));

    // ---- The DNS host answers again; the user nudges the power-off slider and lets it go
    // where it was, which brings the probe back at once.
    net->endOutage();
    ASSERT_NO_FATAL_FAILURE(drag(w->form().slApagar, {kEncender, kApagar}));
    ASSERT_EQ(w->form().slApagar->value(), kApagar);
    ASSERT_EQ(w->form().SlEncender->value(), kEncender);
    ASSERT_EQ(w->form().Sliniciar->value(), kIniciar);
    EXPECT_EQ(w->form().Timer1->interval(), ceilingMs);
    const int playsInOutage = w->form().Player->playCount();
    ASSERT_TRUE(waitFor("the return sound",
                        [&] { return w->form().Player->lastPlayed() == QStringLiteral("coninternet.wav"); }, kLinkBoundMs));
    EXPECT_EQ(w->form().Player->playCount(), playsInOutage + 1);
    EXPECT_TRUE(w->form().Ti->animate());
    const std::size_t recovered = rec->ticks().size();
    const int echoesAtRecovery = w->state().probe.ecos;
    ASSERT_TRUE(waitFor("good echoes after the recovery",
                        [&] { return w->state().probe.ecos >= echoesAtRecovery + kHeldEchoes; }, kHeldBoundMs));

    // ---- SIGTERM closes the window, as in the program.
    struct Figures {
        std::uint32_t intervalMs = 0;
        std::int32_t ecos = -1, rechazos = -1;
    } atClose;
    bool closed = false;
    {
        atalaya::TerminationSignals termination([&] {
            atClose = {w->form().Timer1->interval(), w->state().probe.ecos, w->state().probe.rechazos};
            w->close();
            closed = true;
        });
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        ASSERT_TRUE(waitFor("the close on SIGTERM", [&] { return closed; }, kCloseBoundMs));
    }
    EXPECT_FALSE(w->isVisible());

    // ==== What the run showed.
    const std::vector<TickSeen> outage(rec->ticks().begin() + static_cast<std::ptrdiff_t>(outageStart),
                                       rec->ticks().begin() + static_cast<std::ptrdiff_t>(recovered));
    const std::vector<TickSeen> held = ticksFrom(recovered);
    EXPECT_TRUE(rec->failures().isEmpty()) << rec->failures().join(QLatin1Char('\n')).toStdString();

    const int totalPowerOff = checkOutageCycles(outage, held);
    checkPowerCommands();

    // Every pattern written in the power-off phases arrived at the far end of the line, whole.
    const qsizetype expectedBytes = 2 * totalPowerOff * pattern.size();
    farEnd += line->readB(expectedBytes - farEnd.size());
    EXPECT_EQ(farEnd, pattern.repeated(2 * totalPowerOff));

    // One alert per power-on phase from the third restart on, over STARTTLS with the
    // account of the settings file.
    const QList<SmtpTestServer::Message> mails = mail->messages();
    EXPECT_EQ(mails.size(), kOutageCycles - kFirstAlertCycle + 1);
    for (const SmtpTestServer::Message& m : mails) {
        EXPECT_EQ(m.mailFrom, kMailUser.toUtf8());
        EXPECT_EQ(m.rcptTos, (QList<QByteArray>{kMailTo.toUtf8(), kMailCc.toUtf8()}));
        EXPECT_TRUE(m.content.contains("Subject: " + kSubject.toUtf8() + "\r\n")) << m.content.toStdString();
        EXPECT_FALSE(m.tlsVersion.isEmpty());
    }
    EXPECT_FALSE(mail->authInClear());

    // After the recovery the good DNS echoes hold the clock below the power-off time.
    ASSERT_FALSE(held.empty());
    for (const TickSeen& t : held) {
        EXPECT_LT(t.clockAfter, kApagar);
        EXPECT_FALSE(t.portOpen);
        EXPECT_FALSE(t.statusLine.endsWith(kApagando));
    }
    EXPECT_TRUE(eventLogged(timeoutLine));

    // The settings file holds the run's probe interval and counters.
    EXPECT_EQ(atClose.intervalMs, ceilingMs);
    EXPECT_GE(atClose.rechazos, 1);
    EXPECT_GT(atClose.ecos, kHeldEchoes);
    const QByteArray ini = dir.readIni();
    EXPECT_EQ(iniValue(ini, "Timer1_Interval"), QByteArray::number(atClose.intervalMs)) << ini.toStdString();
    EXPECT_EQ(iniValue(ini, "ecos"), QByteArray::number(atClose.ecos)) << ini.toStdString();
    EXPECT_EQ(iniValue(ini, "rechazos"), QByteArray::number(atClose.rechazos)) << ini.toStdString();
    rec.reset();
    w.reset();  // the last rewrite, with the same content
    EXPECT_EQ(dir.readIni(), ini);
}
