// The timers keep firing while a handler of theirs waits in a modal box: on the real main
// window, the tick that opened an alert's "Problemas para conectar" box goes on ticking
// inside it, the outage clock with it, and a later power-on phase's alert nests there with
// an editor of its own.
#include "platform/core/Errors.h"
#include "platform/widgets/Memo.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/SinkCapture.h"
#include "tests/unattended/UnattendedKit.h"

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

TEST_F(NestedTick, ClockRunsOnWhileTheAlertBoxIsOpenAndTheNextPhasesAlertNests) {
    // What the test sees of the run, sampled from the event loop: a box left open is left
    // open, as at a site with nobody there, until the next phase's alert has come.
    struct Seen {
        QPointer<QMessageBox> outerBox;
        QPointer<TfrmMessageEditor> outerEditor, innerEditor;
        int clockAtOuter = -1;
        std::uint64_t ticksAtOuter = 0;
        QList<int> clockWhileOpen;
        bool innerSeen = false;
        int editorsAtInner = 0;
        int tickDepthAtInner = 0;
        int clockAtInner = -1;
        std::uint64_t ticksAtInner = 0;
        bool done = false;
    } seen;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer observer;
    observer.setInterval(50);
    QObject::connect(&observer, &QTimer::timeout, [&] {
        const QList<QMessageBox*> boxes = unattended_test::openBoxes();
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
        if (seen.outerBox && !seen.innerSeen) {
            seen.clockWhileOpen << w->form().ttrack->value();
            for (QMessageBox* box : boxes) {
                if (box == seen.outerBox) continue;
                seen.innerSeen = true;
                seen.innerEditor = frmMessageEditor;
                seen.editorsAtInner = unattended_test::liveEditors();
                seen.tickDepthAtInner = w->form().Tick->handlerDepth();
                seen.clockAtInner = w->form().ttrack->value();
                seen.ticksAtInner = w->form().Tick->firings();
                box->done(QMessageBox::Ok);
            }
            return;
        }
        if (seen.innerSeen && boxes.size() == 1 && boxes[0] == seen.outerBox) {
            seen.outerBox->done(QMessageBox::Ok);
            seen.done = true;
        }
    });
    observer.start();

    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.done && unattended_test::openBoxes().isEmpty(); }, kWaitBoundMs));

    // The box opened in the power-on phase; while it stayed open the tick ran on inside it:
    // the clock passed the resume step, climbed again, and the next power-on phase's alert
    // ran in a tick nested in the one that had opened the first box.
    EXPECT_EQ(seen.clockAtOuter, unattended_test::kPowerOnClock);
    EXPECT_TRUE(seen.clockWhileOpen.contains(unattended_test::kIniciar));
    EXPECT_TRUE(seen.clockWhileOpen.contains(0));
    EXPECT_EQ(seen.clockAtInner, unattended_test::kPowerOnClock);
    EXPECT_GE(seen.ticksAtInner - seen.ticksAtOuter, 2u * (unattended_test::kIniciar + 1));
    EXPECT_EQ(seen.tickDepthAtInner, 2);
    // Each send had its editor: both alive while the inner box was open, both freed after.
    EXPECT_EQ(seen.editorsAtInner, 2);
    EXPECT_TRUE(seen.outerEditor.isNull());
    EXPECT_TRUE(seen.innerEditor.isNull());
    EXPECT_EQ(unattended_test::liveEditors(), 0);
    for (const QString& line : w->form().RTE->lines())
        EXPECT_FALSE(line.contains(QStringLiteral(" Event OnException: ")));
}

}  // namespace
