// The window timer's rules, which the probe cycle and the tick rely on.
#include "platform/core/Errors.h"
#include "platform/core/EventGuard.h"
#include "platform/core/Timer.h"
#include "tests/support/SinkCapture.h"
#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

using atalaya::Timer;
using atalaya::test::SinkCapture;
using atalaya::test::spinEventLoop;

// A 50 ms timer over 290 ms of event loop should fire about five times. The bounds of 2 to 6 leave
// room for a slow or loaded machine.
TEST(Timer, FiresOncePerIntervalWhileEnabled) {
    Timer t(nullptr, QStringLiteral("t"), 50);
    int fired = 0;
    t.onTimer = [&] { ++fired; };
    spinEventLoop(290);
    EXPECT_GE(fired, 2);
    EXPECT_LE(fired, 6);
}

TEST(Timer, FiringsDoNotPileUpWhileTheThreadIsBusy) {
    Timer t(nullptr, QStringLiteral("t"), 20);
    int fired = 0;
    t.onTimer = [&] { ++fired; };
    // Missed periods are not queued. Once the loop runs again, the first processEvents delivers
    // exactly one firing for all fifteen.
    QThread::msleep(300);  // fifteen periods pass while the thread is held
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
}

TEST(Timer, WritingTheIntervalInForceKeepsThePeriod) {
    Timer t(nullptr, QStringLiteral("t"), 400);
    int fired = 0;
    t.onTimer = [&] { ++fired; };
    spinEventLoop(250);
    t.setInterval(400);  // same value: the period running since the start goes on
    spinEventLoop(250);
    // The 400 ms period begun at construction ends once within the 500 ms. Had setInterval(400)
    // restarted it, the first firing would fall at 650 ms and the count would still be 0.
    EXPECT_EQ(fired, 1);
}

TEST(Timer, ANewIntervalStartsAFreshPeriod) {
    Timer t(nullptr, QStringLiteral("t"), 400);
    int fired = 0;
    t.onTimer = [&] { ++fired; };
    spinEventLoop(250);
    t.setInterval(401);  // a new value restarts the count now
    spinEventLoop(250);
    // The new 401 ms period began at 250 ms, so it ends at 651 ms, after this check at 500 ms but
    // before the next at 800 ms.
    EXPECT_EQ(fired, 0);
    spinEventLoop(300);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, SwitchingOnStartsAFreshPeriodAndOffOrZeroStops) {
    Timer t(nullptr, QStringLiteral("t"), 300);
    int fired = 0;
    t.onTimer = [&] { ++fired; };
    t.setEnabled(false);
    spinEventLoop(400);
    EXPECT_EQ(fired, 0);

    t.setEnabled(true);
    EXPECT_TRUE(t.enabled());
    spinEventLoop(150);
    EXPECT_EQ(fired, 0);  // the period began at the switch
    spinEventLoop(300);
    EXPECT_EQ(fired, 1);

    // An interval of 0 stops the firings yet leaves enabled() true, so enabled() alone does not
    // show whether the timer runs.
    t.setInterval(0);
    spinEventLoop(250);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(t.enabled());
}

TEST(Timer, NegativeOrOversizedIntervalIsARangeErrorAndNotAssigned) {
    Timer t(nullptr, QStringLiteral("t"), 1000, false);
    // 0x100000000 is one past the largest 32-bit unsigned value. 0xFFFFFFFF, below, is accepted,
    // so valid intervals span 0..4294967295.
    for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{-100}, std::int64_t{0x100000000}}) {
        try {
            t.setInterval(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const atalaya::ERangeError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Range check error"));
        }
        // A refused value leaves the previous interval of 1000 in place.
        EXPECT_EQ(t.interval(), 1000u);
    }
    t.setInterval(0xFFFFFFFF);
    EXPECT_EQ(t.interval(), 0xFFFFFFFFu);
}

TEST(Timer, AHandlersExceptionIsLoggedAndTheTimerKeepsItsState) {
    SinkCapture sink;
    Timer t(nullptr, QStringLiteral("t"), 40);
    int fired = 0;
    t.onTimer = [&] {
        ++fired;
        throw atalaya::Exception(QStringLiteral("boom %1").arg(fired));
    };
    // The 40 ms timer fires about three times in 150 ms. Each throw must add one sink line
    // carrying the exception's message, in firing order, without stopping the timer.
    spinEventLoop(150);
    ASSERT_GE(fired, 2);
    EXPECT_TRUE(t.enabled());
    EXPECT_EQ(t.interval(), 40u);
    EXPECT_EQ(sink.messages.value(0), QStringLiteral("boom 1"));
    EXPECT_EQ(sink.messages.size(), fired);
}

// dispatch returns false when the action throws and true when it returns normally. EAbort is
// swallowed with no log line, while other exceptions, std::runtime_error included, log their text.
TEST(EventGuard, SilentAbortLeavesNoLineAndOtherErrorsKeepTheirText) {
    SinkCapture sink;
    EXPECT_FALSE(atalaya::dispatch([] { throw atalaya::EAbort(); }));
    EXPECT_TRUE(sink.messages.isEmpty());
    EXPECT_FALSE(atalaya::dispatch([] { throw std::runtime_error("plain"); }));
    EXPECT_TRUE(atalaya::dispatch([] {}));
    // Only "plain" reached the sink: the EAbort added nothing, and the action that returned
    // normally logged nothing.
    EXPECT_EQ(sink.messages, QStringList{QStringLiteral("plain")});
}
