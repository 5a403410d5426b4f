// The tray icon's animation: its timer runs only while a notification area shows the icon,
// a frame never shows for less than 16 ms, and a frame change hands over an icon made
// beforehand. The notification-area cases run against a real one (trayer) on a private
// X server, in a child of this test program that talks to that server.
#include "platform/widgets/TrayIcon.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using atalaya::TrayIcon;

const QString kTip = QStringLiteral("Detector de comunicaciones para cámaras conectadas via TCP");
constexpr int kDockWaitMs = 15000;  // the slow check runs every 2 s; a loaded machine is slow

// The frame time asked for is kept; the period used is never under 16 ms.
TEST(TrayIconPeriod, NeverUnderSixteenMillisecondsWhileTheFrameTimeIsKept) {
    struct Case {
        std::uint32_t asked;
        int used;
    };
    const Case cases[] = {
        {0, 16},   {1, 16},   {5, 16},     {15, 16},          {16, 16},
        {17, 17},  {100, 100}, {3052, 3052}, {10'000'000, 10'000'000},
        {0xFFFFFFFFu, std::numeric_limits<int>::max()},
    };
    TrayIcon tray(kTip);
    for (const Case& c : cases) {
        tray.setAnimateInterval(c.asked);
        EXPECT_EQ(tray.animateInterval(), c.asked);
        EXPECT_EQ(tray.framePeriodMs(), c.used) << "frame time " << c.asked;
    }
}

// Here (offscreen) there is no notification area: the animation runs on the clock alone,
// with no timer, and stops on the frame it reached.
TEST(TrayIconWithoutNotificationArea, NoTimerRunsAndTheFrameFollowsTheClock) {
    TrayIcon tray(kTip);
    EXPECT_FALSE(tray.inNotificationArea());
    EXPECT_FALSE(tray.shown());
    tray.setAnimateInterval(5);  // a LAN-speed link's frame time
    tray.setAnimate(true);
    EXPECT_FALSE(tray.animationTimerActive());
    EXPECT_EQ(tray.imageIndex(), 0);

    // At 16 ms per frame, 100 ms bring at least six frames; at 5 ms they would be 20 or more.
    QTest::qWait(100);
    const int reached = tray.imageIndex();
    EXPECT_NE(reached, 0);
    EXPECT_FALSE(tray.animationTimerActive());

    tray.setAnimate(false);
    const int stopped = tray.imageIndex();
    QTest::qWait(50);
    EXPECT_EQ(tray.imageIndex(), stopped);
    EXPECT_TRUE(tray.shownIcon().cacheKey() != 0);
    tray.checkNotificationArea();
    EXPECT_FALSE(tray.animationTimerActive());
}

// The 16 frames are made once; going round them hands over the same 16 icons each time.
TEST(TrayIconFrames, AFrameChangeMakesNoNewImage) {
    TrayIcon tray(kTip);
    ASSERT_EQ(tray.frameCount(), 16);
    const int made = tray.iconSetsMade();
    EXPECT_EQ(made, 1);

    QList<qint64> keys;
    for (int i = 0; i < 48; ++i) {
        tray.nextFrame();
        keys.append(tray.shownIcon().cacheKey());
    }
    const QSet<qint64> firstRound(keys.begin(), keys.begin() + 16);
    EXPECT_EQ(firstRound.size(), 16);
    for (int i = 16; i < keys.size(); ++i) EXPECT_EQ(keys[i], keys[i - 16]) << "frame change " << i;
    tray.setAnimate(true);
    tray.setAnimateInterval(40);
    tray.setAnimate(false);
    EXPECT_EQ(tray.iconSetsMade(), made);
}

// A real notification area that starts after the icon, then ends and starts again.
TEST(TrayIconNotificationArea, LateAndRestartedHostGetsTheIconAndOnlyThenATimer) {
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("640x480x24"),
                                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted(5000)) << "Xvfb is not installed";
    QString display;
    for (int i = 0; i < 100 && display.isEmpty(); ++i) {
        xvfb.waitForReadyRead(100);
        display = QString::fromLatin1(xvfb.readAllStandardOutput()).trimmed();
    }
    ASSERT_FALSE(display.isEmpty()) << "Xvfb gave no display";

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DISABLED_TrayIconOnDisplay.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    xvfb.kill();
    xvfb.waitForFinished();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

class Trayer {
public:
    void start() {
        process_.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
    }
    bool started() { return process_.waitForStarted(5000); }
    void stop() {
        process_.kill();
        process_.waitForFinished();
    }
    ~Trayer() {
        if (process_.state() != QProcess::NotRunning) stop();
    }

private:
    QProcess process_;
};

// Run only by the test above, in a child on the private X server (a plain run leaves it out).
TEST(DISABLED_TrayIconOnDisplay, DocksLateAndAgainAndAnimatesOnlyThere) {
    TrayIcon tray(kTip);
    tray.setAnimateInterval(5);
    tray.setAnimate(true);
    QTest::qWait(TrayIcon::kHostCheckMs + 500);
    EXPECT_FALSE(tray.inNotificationArea());
    EXPECT_FALSE(tray.animationTimerActive());
    EXPECT_TRUE(tray.geometry().isEmpty());

    // The notification area starts after the icon: the icon docks and the timer runs at 16 ms.
    Trayer trayer;
    trayer.start();
    ASSERT_TRUE(trayer.started()) << "trayer is not installed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.inNotificationArea() && !tray.geometry().isEmpty(); },
                                kDockWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.iconSetsMade() == 2; }, kDockWaitMs));
    EXPECT_TRUE(tray.shown());
    EXPECT_EQ(tray.animationTimerIntervalMs(), 16);
    EXPECT_EQ(tray.animateInterval(), 5u);
    const QSize slot = tray.geometry().size();
    EXPECT_TRUE(tray.shownIcon().availableSizes().contains(slot)) << "frames made at the slot's size";

    // Frames change on the timer, each one of the 16 icons made at docking.
    QSet<qint64> keys;
    for (QDeadlineTimer watch(600); !watch.hasExpired(); QTest::qWait(2)) keys.insert(tray.shownIcon().cacheKey());
    EXPECT_GT(keys.size(), 4);
    EXPECT_LE(keys.size(), 16);
    EXPECT_EQ(tray.iconSetsMade(), 2);
    tray.setAnimateInterval(40);
    EXPECT_EQ(tray.animationTimerIntervalMs(), 40);

    // It ends: no timer; it starts again: the icon docks in it again and animates.
    trayer.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.inNotificationArea(); }, kDockWaitMs));
    EXPECT_FALSE(tray.animationTimerActive());
    EXPECT_TRUE(tray.animate());
    Trayer again;
    again.start();
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.inNotificationArea() && !tray.geometry().isEmpty(); },
                                kDockWaitMs));
    EXPECT_EQ(tray.animationTimerIntervalMs(), 40);
    EXPECT_EQ(tray.iconSetsMade(), 2);  // same slot, same icons

    // Animation off, or the icon hidden: no timer, though a notification area is there.
    tray.setAnimate(false);
    EXPECT_FALSE(tray.animationTimerActive());
    tray.setAnimate(true);
    EXPECT_TRUE(tray.animationTimerActive());
    tray.hide();
    EXPECT_FALSE(tray.animationTimerActive());
    EXPECT_FALSE(tray.shown());
    QTest::qWait(TrayIcon::kHostCheckMs + 500);
    EXPECT_FALSE(tray.animationTimerActive());
}

}  // namespace
