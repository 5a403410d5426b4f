// The timers keep firing while a handler of theirs waits in a modal box: on the real main
// window, the tick that opened an alert's "Problemas para conectar" box goes on ticking
// inside it, the outage clock with it, and a later power-on phase's alert runs there with
// an editor of its own and is logged, not boxed; the probe goes on inside the box too.
#include "platform/core/Errors.h"
#include "platform/widgets/Memo.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/SinkCapture.h"
#include "tests/support/UnreachableIcmpClient.h"
#include "tests/unattended/UnattendedKit.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using atalaya::Timer;
using atalaya::test::SinkCapture;

namespace {

constexpr int kWaitBoundMs = 60000;  // a bound against hanging on a fault; no result depends on it

TEST(TimerInItsOwnHandler, FiresOnInsideAModalLoopTheHandlerOpened) {
    constexpr int kIntervalMs = 100;
    constexpr int kModalMs = 1000;
    Timer t(nullptr, QStringLiteral("t"), kIntervalMs);
    int outer = 0, nested = 0, deepest = 0;
    t.onTimer = [&] {
        deepest = std::max(deepest, t.handlerDepth());
        if (t.handlerDepth() > 1) {
            ++nested;
            return;
        }
        if (++outer == 1) QTest::qWait(kModalMs);  // as a modal box does
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return outer >= 3; }, kWaitBoundMs));
    // About one nested firing per interval while the loop ran, each on its own.
    EXPECT_GE(nested, kModalMs / kIntervalMs / 2);
    EXPECT_LE(nested, kModalMs / kIntervalMs + 1);
    EXPECT_EQ(deepest, 2);
}

// Inside the handler's own modal loop the rules hold as outside: a thread held for many
// periods gives one firing, a write of the interval in force keeps the period, and a nested
// handler's exception is logged and leaves the timer as it was.
TEST(TimerInItsOwnHandler, NestedFiringsKeepTheTimerRules) {
    SinkCapture sink;
    constexpr int kIntervalMs = 200;
    Timer t(nullptr, QStringLiteral("t"), kIntervalMs);
    int outer = 0;
    QList<int> nestedAt;  // ms into the outer handler
    QElapsedTimer inOuter;
    t.onTimer = [&] {
        if (t.handlerDepth() > 1) {
            nestedAt << static_cast<int>(inOuter.elapsed());
            throw atalaya::Exception(QStringLiteral("nested %1").arg(nestedAt.size()));
        }
        if (++outer > 1) return;
        inOuter.start();
        QThread::msleep(5 * kIntervalMs);  // five periods pass while the thread is held
        QCoreApplication::processEvents();
        EXPECT_EQ(nestedAt.size(), 1);
        QTest::qWait(kIntervalMs * 3 / 4);
        t.setInterval(kIntervalMs);      // the interval in force: the period runs on
        QTest::qWait(kIntervalMs / 2);  // so the next firing falls due here, not a period later
        EXPECT_EQ(nestedAt.size(), 2);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return outer >= 2; }, kWaitBoundMs));
    ASSERT_EQ(nestedAt.size(), 2);
    EXPECT_GE(nestedAt[1] - nestedAt[0], kIntervalMs - 20);
    EXPECT_EQ(sink.messages, (QStringList{QStringLiteral("nested 1"), QStringLiteral("nested 2")}));
    EXPECT_TRUE(t.enabled());
    EXPECT_EQ(t.interval(), static_cast<std::uint32_t>(kIntervalMs));
}

class NestedTick : public unattended_test::AlertingWindow {};

// At most one "Problemas para conectar" box at a time: the tick goes on inside the box that
// an alert opened, and the next power-on phase's alerts, whose server does not answer
// either, are logged as failures (" Event OnException: Problemas para conectar") instead of
// opening one more box inside the first.
TEST_F(NestedTick, ClockRunsOnWhileTheAlertBoxIsOpenAndTheNextPhasesAlertIsLogged) {
    const QString failureLine = QStringLiteral(" Event OnException: ") + unattended_test::kProblemas;
    int deepestTick = 0;
    w->form().Tick->onTimer = [&] {
        deepestTick = std::max(deepestTick, w->form().Tick->handlerDepth());
        w->TickTimer();
    };
    // What the test sees of the run, sampled from the event loop: a box left open is left
    // open, as at a site with nobody there, until the next phase's alert has come.
    struct Seen {
        QPointer<QMessageBox> outerBox;
        QPointer<TfrmMessageEditor> outerEditor;
        int clockAtOuter = -1;
        std::uint64_t ticksAtOuter = 0;
        QList<int> clockWhileOpen;
        int mostBoxes = 0;
        bool failureSeen = false;
        int editorsAtFailure = 0;
        int clockAtFailure = -1;
        std::uint64_t ticksAtFailure = 0;
        bool done = false;
    } seen;
    const auto failuresLogged = [&] {
        int n = 0;
        for (const QString& line : w->form().RTE->lines()) n += line.endsWith(failureLine) ? 1 : 0;
        return n;
    };
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer observer;
    observer.setInterval(50);
    QObject::connect(&observer, &QTimer::timeout, [&] {
        const QList<QMessageBox*> boxes = unattended_test::openBoxes();
        seen.mostBoxes = std::max(seen.mostBoxes, static_cast<int>(boxes.size()));
        if (sinceStart.elapsed() > kWaitBoundMs) {  // failed: close everything, so that the test ends
            for (QMessageBox* box : boxes) box->done(QMessageBox::Ok);
            return;
        }
        if (!seen.outerBox && boxes.size() == 1) {
            seen.outerBox = boxes[0];
            seen.outerEditor = frmMessageEditor;
            seen.clockAtOuter = w->form().ttrack->value();
            seen.ticksAtOuter = w->form().Tick->firings();
            return;
        }
        if (seen.outerBox && !seen.failureSeen) {
            seen.clockWhileOpen << w->form().ttrack->value();
            if (failuresLogged() == 0) return;
            seen.failureSeen = true;
            seen.editorsAtFailure = unattended_test::liveEditors();
            seen.clockAtFailure = w->form().ttrack->value();
            seen.ticksAtFailure = w->form().Tick->firings();
            seen.outerBox->done(QMessageBox::Ok);
            seen.done = true;
        }
    });
    observer.start();

    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.done && unattended_test::openBoxes().isEmpty(); }, kWaitBoundMs));

    // The box opened in the power-on phase; while it stayed open the tick ran on inside it:
    // the clock passed the resume step, climbed again, and the next power-on phase's alert
    // ran in a tick nested in the one that had opened the box, and was logged.
    EXPECT_EQ(seen.clockAtOuter, unattended_test::kPowerOnClock);
    EXPECT_TRUE(seen.clockWhileOpen.contains(unattended_test::kIniciar));
    EXPECT_TRUE(seen.clockWhileOpen.contains(0));
    EXPECT_EQ(seen.clockAtFailure, unattended_test::kPowerOnClock);
    EXPECT_GE(seen.ticksAtFailure - seen.ticksAtOuter, 2u * (unattended_test::kIniciar + 1));
    EXPECT_EQ(seen.mostBoxes, 1);
    EXPECT_EQ(deepestTick, 2);
    // The logged send had its editor, freed at once; the box's own was freed when it closed.
    EXPECT_EQ(seen.editorsAtFailure, 1);
    EXPECT_TRUE(seen.outerEditor.isNull());
    EXPECT_EQ(unattended_test::liveEditors(), 0);
    EXPECT_GE(failuresLogged(), 1);
    for (const QString& line : w->form().RTE->lines()) {
        if (line.contains(QStringLiteral(" Event OnException: "))) {
            EXPECT_TRUE(line.endsWith(failureLine)) << line.toStdString();
        }
    }
    w->form().Tick->setEnabled(false);
}

// The box opened by a tick that ran in a probe cycle's closing message processing (the
// common case while a dead link holds the thread in probes): the probe goes on inside the
// box, each of its cycles one level inside the cycle that opened it and never deeper, so a
// box left open never stops the watchdog.
TEST_F(NestedTick, ProbeGoesOnInsideABoxOpenedInACyclesClosingProcessing) {
    constexpr int kProbeIntervalMs = 100;
    constexpr int kEchoWaitMs = 250;  // every echo waits, then ends "Inalcanzable"
    constexpr int kBoxLeftOpenMs = 3000;
    w->setIcmpFactory(atalaya::test::unreachableEchoes([] {
        QDeadlineTimer due(kEchoWaitMs);
        while (!due.hasExpired()) {
        }
    }));
    int cycles = 0, deepestProbe = 0, cyclesUnderOuterTick = -1;
    w->form().Timer1->onTimer = [&] {
        ++cycles;
        deepestProbe = std::max(deepestProbe, w->form().Timer1->handlerDepth());
        w->Timer1Timer();
    };
    w->form().Tick->onTimer = [&] {
        if (w->form().Tick->handlerDepth() == 1) cyclesUnderOuterTick = w->probeCycles().depth();
        w->TickTimer();
    };
    w->form().Timer1->setInterval(kProbeIntervalMs);
    w->form().Timer1->setEnabled(true);

    struct Seen {
        QPointer<QMessageBox> box;
        int cyclesUnderTheBox = -1;
        int cyclesAtOpen = 0, cyclesAtClose = 0;
        int clockAtOpen = -1;
        std::uint64_t ticksAtOpen = 0, ticksAtClose = 0;
        int mostBoxes = 0;
        QElapsedTimer open;
        bool closed = false;
    } seen;
    QTimer observer;
    QObject::connect(&observer, &QTimer::timeout, [&] {
        const QList<QMessageBox*> boxes = unattended_test::openBoxes();
        seen.mostBoxes = std::max(seen.mostBoxes, static_cast<int>(boxes.size()));
        if (!seen.box && !boxes.isEmpty()) {
            seen.box = boxes[0];
            seen.cyclesUnderTheBox = cyclesUnderOuterTick;
            seen.cyclesAtOpen = cycles;
            seen.clockAtOpen = w->form().ttrack->value();
            seen.ticksAtOpen = w->form().Tick->firings();
            seen.open.start();
            return;
        }
        if (seen.box && !seen.closed && seen.open.elapsed() > kBoxLeftOpenMs) {
            seen.cyclesAtClose = cycles;
            seen.ticksAtClose = w->form().Tick->firings();
            seen.closed = true;
            seen.box->done(QMessageBox::Ok);
        }
    });
    observer.start(50);

    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.closed && unattended_test::openBoxes().isEmpty(); }, kWaitBoundMs));
    const int cyclesAfterClose = cycles;
    ASSERT_TRUE(QTest::qWaitFor([&] { return cycles >= cyclesAfterClose + 2; }, kWaitBoundMs));
    w->form().Timer1->setEnabled(false);
    w->form().Tick->setEnabled(false);

    EXPECT_EQ(seen.cyclesUnderTheBox, 1);  // the tick that opened it ran in a cycle's closing processing
    EXPECT_EQ(seen.clockAtOpen, unattended_test::kPowerOnClock);
    // Some 2 × 250 ms per cycle: about six cycles in the 3 s, and a tick in each.
    EXPECT_GE(seen.cyclesAtClose - seen.cyclesAtOpen, 3);
    EXPECT_GE(seen.ticksAtClose - seen.ticksAtOpen, 3u);
    EXPECT_EQ(deepestProbe, 2);
    EXPECT_EQ(w->probeCycles().deepest(), 2);
    EXPECT_EQ(seen.mostBoxes, 1);
    EXPECT_EQ(unattended_test::liveEditors(), 0);
}

}  // namespace
