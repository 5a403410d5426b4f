// The probe cycle on the real main window: real echoes to loopback and to a namespace host
// that drops them, and a probe timer event that falls due during the DNS probe.
#include "platform/core/EventGuard.h"
#include "platform/core/Timer.h"
#include "platform/serial/SerialPort.h"
#include "platform/settings/FormStorage.h"
#include "platform/sound/WavePlayer.h"
#include "platform/widgets/BmpAnimator.h"
#include "platform/widgets/Led.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/Scope.h"
#include "platform/widgets/Slider.h"
#include "platform/widgets/TrayIcon.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UnreachableIcmpClient.h"
#include "tests/support/WindowFixture.h"
#include "watchdog/NumberText.h"
#include "watchdog/ProbeCycle.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using atalaya::ProbeCycle;

constexpr const char* kLocalAddress = "192.0.2.1";
constexpr const char* kDroppingHost = "192.0.2.2";

// The window with both hosts on loopback, run from a folder that holds the program's two
// sounds; only the probe timer runs, and the test drives it.
class ProbeWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!atalaya::test::runningAsRoot() || !atalaya::test::enterPrivateNetwork()) return;
        dropping_ = new atalaya::test::NetNamespace("probe", kLocalAddress, kDroppingHost);
        dropping_->dropEchoRequests(kDroppingHost);
    }
    static void TearDownTestSuite() {
        delete dropping_;
        dropping_ = nullptr;
    }

    void SetUp() override {
        ATALAYA_SKIP_UNLESS_ROOT();
        ASSERT_NE(dropping_, nullptr) << "the test network could not be made";
        ASSERT_TRUE(folder.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
        for (const QString& name : {QStringLiteral("sininternet.wav"), QStringLiteral("coninternet.wav")}) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(ATALAYA_SOURCE_DIR "/") + name, name));
        }
        w = atalaya::test::makeShownWindow();
        for (atalaya::Timer* t : {w->form().Tick, w->form().TLecturas, w->form().Tout}) t->setEnabled(false);
    }
    void TearDown() override {
        w.reset();
        if (!previousFolder.isEmpty()) QDir::setCurrent(previousFolder);
    }

    std::int32_t trace(atalaya::ScopeTrace t) const { return w->form().Scope->position(static_cast<int>(t)); }
    std::int32_t storedInteger(int index) const { return std::get<std::int32_t>(w->form().FS->storedValue(index)); }

    static inline atalaya::test::NetNamespace* dropping_ = nullptr;
    atalaya::test::TestProgramDir dir;
    QTemporaryDir folder;
    QString previousFolder;
    std::unique_ptr<TFMainAtalayaTCP> w;
};

}  // namespace

// One cycle: the router ("LocalHost") and the DNS host answer; the window shows the
// echo, counts both, grows the interval, resets the outage clock and sounds the return.
TEST_F(ProbeWindow, CycleAgainstLoopbackShowsTheLinkUp) {
    w->form().edRouter->setText(QStringLiteral("LocalHost"));
    w->Timer1Timer();

    EXPECT_EQ(w->form().lerror->text(), "Eco");
    EXPECT_TRUE(w->form().LZ1->text().endsWith(" 127.0.0.1 Ping ok 0 ms.") ||
                w->form().LZ1->text().endsWith(" 127.0.0.1 Ping ok 1 ms."))
        << w->form().LZ1->text().toStdString();
    EXPECT_EQ(w->form().RT->lines(), QStringList{w->form().LZ1->text()});
    EXPECT_EQ(w->form().RTE->lineCount(), 0);
    EXPECT_EQ(w->form().lpr->text(), "100%");
    EXPECT_EQ(w->form().ttrack->value(), 0);
    EXPECT_EQ(w->form().Timer1->interval(), 11000u);
    EXPECT_TRUE(w->form().Timer1->enabled());
    EXPECT_EQ(w->form().LedTrack->color(), 0xFF0000FFu);  // opaque blue: the probe has ended
    EXPECT_TRUE(w->form().Ti->animate());
    EXPECT_TRUE(w->form().bmpa->active());
    EXPECT_EQ(w->form().Player->lastPlayed(), "coninternet.wav");
    EXPECT_EQ(w->form().Player->playCount(), 1);
    // Loopback answers within a millisecond: both figures are capped at 10,000,000.
    const QString capped = atalaya::numberText(10000.0L, QLocale()) + " kbps.";
    EXPECT_EQ(w->form().LvRouter->text(), capped);
    EXPECT_EQ(w->form().lVDNS->text(), capped);
    EXPECT_EQ(trace(atalaya::ScopeTrace::GW), 51);
    EXPECT_EQ(trace(atalaya::ScopeTrace::DNS), w->form().Scope->maximum());
    EXPECT_EQ(trace(atalaya::ScopeTrace::TO), 0);
    EXPECT_EQ(trace(atalaya::ScopeTrace::PROM), 100);
    EXPECT_EQ(storedInteger(1), 2);
    EXPECT_EQ(storedInteger(2), 0);
    EXPECT_TRUE(w->state().probe.conectado);
}

// The DNS host drops the echo: after the reply wait the window shows "Timeout", logs the
// time-out line, drops the interval to 10 s, sounds the loss and stops the animations.
TEST_F(ProbeWindow, DnsHostThatDropsEchoesTimesOut) {
    w->form().edDNS->setText(QString::fromLatin1(kDroppingHost));
    w->Timer1Timer();

    EXPECT_EQ(w->form().lerror->text(), "Timeout");
    EXPECT_TRUE(w->form().LZ1->text().endsWith(" 192.0.2.2 Ping timeout ")) << w->form().LZ1->text().toStdString();
    EXPECT_EQ(w->form().RTE->lines(), QStringList{w->form().LZ1->text()});
    EXPECT_EQ(w->form().RT->lineCount(), 0);  // the router's echo adds nothing to it
    EXPECT_EQ(w->form().lpr->text(), "50%");
    EXPECT_EQ(w->form().ttrack->value(), 60);
    EXPECT_EQ(w->form().Timer1->interval(), 10000u);
    EXPECT_TRUE(w->form().Timer1->enabled());
    EXPECT_FALSE(w->form().Ti->animate());
    EXPECT_EQ(w->form().Ti->animateInterval(), 10000000u);
    EXPECT_FALSE(w->form().bmpa->active());
    EXPECT_EQ(w->form().Player->lastPlayed(), "sininternet.wav");
    EXPECT_EQ(w->form().lmaxbaud->text(), "Max.  baud=      0.50");
    EXPECT_EQ(trace(atalaya::ScopeTrace::TO), 90);
    EXPECT_EQ(trace(atalaya::ScopeTrace::PROM), 0);
    EXPECT_EQ(storedInteger(1), 1);
    EXPECT_EQ(storedInteger(2), 1);
    EXPECT_EQ(w->state().probe.factorT1, 11);
    EXPECT_FALSE(w->state().probe.conectado);
}

// The probe timer runs again from the router probe's end, so an event falls due while the
// DNS probe waits; it is held through the cycle's message processing (no cycle starts inside
// another) and runs as one firing, a cycle of its own, at the next dispatch after it.
TEST_F(ProbeWindow, TimerDueDuringTheDnsProbeRunsOnceAfterTheCycle) {
    constexpr std::uint32_t kShortIntervalMs = 50;
    struct Echoes {
        int pings = 0;
        int longestNesting = 0;
        int nesting = 0;
    } echoes;
    // Answers "Inalcanzable", which leaves the interval alone; the first DNS probe waits
    // past three intervals before it answers.
    w->setIcmpFactory(atalaya::test::unreachableEchoes([&echoes] {
        if (++echoes.pings != 2) return;
        QDeadlineTimer due(3 * kShortIntervalMs);
        while (!due.hasExpired()) {
        }
    }));
    w->form().Timer1->setInterval(kShortIntervalMs);
    w->form().Timer1->onTimer = [&] {
        echoes.longestNesting = std::max(echoes.longestNesting, ++echoes.nesting);
        w->Timer1Timer();
        --echoes.nesting;
    };

    w->form().Timer1->onTimer();

    EXPECT_EQ(echoes.pings, 2);  // no cycle ran inside this one
    EXPECT_TRUE(w->form().Timer1->firingHeld());
    const std::uint64_t firings = w->form().Timer1->firings();
    QCoreApplication::processEvents();  // the next dispatch
    EXPECT_EQ(echoes.pings, 4);
    EXPECT_EQ(w->form().Timer1->firings(), firings + 1);  // one firing for the three periods
    EXPECT_EQ(echoes.longestNesting, 1);
    EXPECT_EQ(w->probeCycles().deepest(), 1);
    EXPECT_EQ(w->form().lerror->text(), "Inalcanzable");
    w->form().Timer1->setEnabled(false);
    w->form().Timer1->onTimer = nullptr;
}

// A click on the LED that waited during the probes runs in the cycle's closing message
// processing: its two cycles do not start inside the one under way; they are asked for as
// one held firing, which runs as one cycle after it, and the line toggle is made at once.
TEST_F(ProbeWindow, LedClickDuringACycleRunsNoCycleInsideIt) {
    struct Run {
        int pings = 0;
        int clickedAtPing = -1;
        int deepest = 0;
    } run;
    TFMainAtalayaTCP* window = w.get();
    w->setIcmpFactory(atalaya::test::unreachableEchoes([&run, window] {
        run.deepest = std::max(run.deepest, window->probeCycles().depth());
        if (++run.pings != 2) return;
        // The click arrives while the DNS probe waits.
        QTimer::singleShot(0, window, [&run, window] {
            run.clickedAtPing = run.pings;
            atalaya::dispatch([window] { window->LedTrackClick(); });
        });
    }));
    w->form().Timer1->setInterval(60000);
    const bool dtrBefore = w->form().ComPort->dtr();

    w->Timer1Timer();

    EXPECT_EQ(run.clickedAtPing, 2);  // the click ran in the closing message processing
    EXPECT_EQ(run.pings, 2);          // and started no cycle there
    EXPECT_NE(w->form().ComPort->dtr(), dtrBefore);
    EXPECT_TRUE(w->form().Timer1->firingHeld());
    QCoreApplication::processEvents();
    EXPECT_EQ(run.pings, 4);  // one cycle, after the one under way
    EXPECT_EQ(run.deepest, 1);
    EXPECT_EQ(w->probeCycles().deepest(), 1);
    w->form().Timer1->setEnabled(false);
}
