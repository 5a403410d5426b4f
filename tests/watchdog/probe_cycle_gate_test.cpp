// A probe cycle never starts inside another in the same message loop: a firing of the
// probe timer that falls due during a cycle is held and runs once, as one firing, when the
// cycle has ended; inside a modal loop that a cycle opened the probe goes on, one level
// deeper and no deeper.
#include "platform/core/Timer.h"
#include "watchdog/ProbeCycleGate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using atalaya::ProbeCycleGate;
using atalaya::Timer;

namespace {

constexpr int kWaitBoundMs = 10000;  // a bound against hanging on a fault; no result depends on it

void holdThread(int ms) {  // as a probe that waits for its echo does
    QDeadlineTimer due(ms);
    while (!due.hasExpired()) {
    }
}

TEST(ProbeCycleGate, HoldsOnlyInTheMessageLoopOfACycleUnderWay) {
    int level = 0;
    ProbeCycleGate gate([&level] { return level; });
    int ended = 0;
    gate.onCycleEnded = [&ended] { ++ended; };
    EXPECT_FALSE(gate.holds());
    {
        const ProbeCycleGate::Cycle outer(gate);
        EXPECT_TRUE(gate.holds());  // its closing message processing runs in the same loop
        level = 1;                  // a modal box opened inside it
        EXPECT_FALSE(gate.holds());
        {
            const ProbeCycleGate::Cycle inBox(gate);
            EXPECT_TRUE(gate.holds());
            EXPECT_EQ(gate.depth(), 2);
        }
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(gate.holds());
        level = 0;  // the box closed
        EXPECT_TRUE(gate.holds());
    }
    EXPECT_FALSE(gate.holds());
    EXPECT_EQ(gate.depth(), 0);
    EXPECT_EQ(gate.deepest(), 2);
    EXPECT_EQ(ended, 2);
}

// The probe timer as the window binds it: its handler is a cycle that holds the thread
// for some periods and then runs the pending messages.
class GatedTimer : public ::testing::Test {
protected:
    static constexpr int kIntervalMs = 100;

    void SetUp() override {
        t.holdFirings = [this] { return gate.holds(); };
        gate.onCycleEnded = [this] { t.releaseHeld(); };
        t.onTimer = [this] {
            const ProbeCycleGate::Cycle underWay(gate);
            deepest = std::max(deepest, gate.depth());
            startedAt << sinceStart.elapsed();
            if (cycle) cycle(static_cast<int>(startedAt.size()));
            endedAt << sinceStart.elapsed();
        };
        sinceStart.start();
    }

    ProbeCycleGate gate;
    Timer t{nullptr, QStringLiteral("Timer1"), kIntervalMs};
    std::function<void(int)> cycle;  // the n-th cycle's body
    QElapsedTimer sinceStart;
    QList<qint64> startedAt, endedAt;
    int deepest = 0;
};

TEST_F(GatedTimer, AFiringDueDuringACycleRunsOnceRightAfterIt) {
    cycle = [this](int n) {
        if (n != 1) return;
        holdThread(3 * kIntervalMs + kIntervalMs / 2);  // three periods end meanwhile
        QCoreApplication::processEvents();           // the closing message processing
        EXPECT_TRUE(t.firingHeld());
        EXPECT_EQ(t.handlerDepth(), 1);
    };
    ASSERT_TRUE(QTest::qWaitFor([this] { return startedAt.size() >= 2; }, kWaitBoundMs));
    // The held firing came at once, not a period later, as one firing for the three periods.
    EXPECT_LT(startedAt[1] - endedAt[0], kIntervalMs / 2);
    EXPECT_EQ(t.firings(), 2u);
    EXPECT_EQ(deepest, 1);
    EXPECT_FALSE(t.firingHeld());
    // Then the timer runs on period by period.
    ASSERT_TRUE(QTest::qWaitFor([this] { return startedAt.size() >= 4; }, kWaitBoundMs));
    EXPECT_EQ(deepest, 1);
}

TEST_F(GatedTimer, AFreshPeriodDropsAHeldFiring) {
    constexpr int kNewIntervalMs = 400;
    cycle = [this](int n) {
        if (n != 1) return;
        holdThread(kIntervalMs + kIntervalMs / 2);
        QCoreApplication::processEvents();
        ASSERT_TRUE(t.firingHeld());
        t.setInterval(kNewIntervalMs);  // as the power-off phase's tick does in the closing processing
        EXPECT_FALSE(t.firingHeld());
    };
    ASSERT_TRUE(QTest::qWaitFor([this] { return startedAt.size() >= 2; }, kWaitBoundMs));
    EXPECT_GE(startedAt[1] - endedAt[0], kNewIntervalMs - 20);
    EXPECT_EQ(deepest, 1);
}

// A modal box opened in a cycle's closing processing (here a plain event loop that the test
// ends after a while): the timer fires on inside it, each such cycle holds the firings that
// fall due in its own closing processing, and none goes deeper than the one inside the box.
TEST_F(GatedTimer, InsideAModalLoopTheCyclesRunOneLevelDeeperAndNoDeeper) {
    constexpr int kBoxOpenMs = 1500;
    int inBox = 0;
    bool boxClosed = false;
    cycle = [&](int n) {
        if (n == 1) {
            QCoreApplication::processEvents();
            QEventLoop box;
            QTimer::singleShot(kBoxOpenMs, &box, &QEventLoop::quit);
            box.exec();
            boxClosed = true;
            return;
        }
        if (gate.depth() == 2) ++inBox;
        holdThread(kIntervalMs + kIntervalMs / 2);  // a period ends in every cycle
        QCoreApplication::processEvents();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxClosed; }, kWaitBoundMs));
    EXPECT_GE(inBox, kBoxOpenMs / (2 * kIntervalMs) / 2);
    EXPECT_EQ(deepest, 2);
    EXPECT_LE(t.handlerDepth(), 1);
}

}  // namespace
