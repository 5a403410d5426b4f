// The tray icon: its texts and the frames of its animation.
#include "platform/widgets/TrayIcon.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace atalaya;

// nextFrame wraps after the sixteenth frame, so 17 calls from frame 0 read 1 to 15, then 0, then
// 1. Hiding clears shown() but keeps the tip.
TEST(TrayIcon, KeepsItsTipAndCyclesSixteenFrames) {
    const QString tip = QStringLiteral("Detector de comunicaciones para cámaras conectadas via TCP");
    TrayIcon tray(tip);
    EXPECT_EQ(tray.tip(), tip);
    EXPECT_EQ(tray.balloonHint(), QStringLiteral("Monitor de conexión a internet"));
    EXPECT_EQ(tray.balloonTitle(), QStringLiteral("VQT"));
    EXPECT_FALSE(tray.animate());
    EXPECT_EQ(tray.animateInterval(), 100u);
    EXPECT_EQ(tray.imageIndex(), 0);
    ASSERT_EQ(tray.frameCount(), 16);

    std::vector<int> seen;
    for (int i = 0; i < 17; ++i) {
        tray.nextFrame();
        seen.push_back(tray.imageIndex());
    }
    std::vector<int> expected;
    for (int i = 1; i <= 17; ++i) expected.push_back(i % 16);
    EXPECT_EQ(seen, expected);

    tray.setAnimateInterval(10000000);
    EXPECT_EQ(tray.animateInterval(), 10000000u);
    tray.hide();
    EXPECT_FALSE(tray.shown());
    EXPECT_EQ(tray.tip(), tip);
}

// A frame time of 1 lets the frame move on its own within qWaitFor's default wait. Once animation
// is off, processing pending events leaves the frame where it stopped.
TEST(TrayIcon, AnimationMovesTheFramesAndStopsOnTheFrameShown) {
    TrayIcon tray(QStringLiteral("tip"));
    tray.setAnimateInterval(1);
    tray.setAnimate(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.imageIndex() != 0; }));
    tray.setAnimate(false);
    const int stopped = tray.imageIndex();
    QApplication::processEvents();
    EXPECT_EQ(tray.imageIndex(), stopped);
    EXPECT_NE(stopped, 0);
}
