// The bitmap animator: starting, stopping and wrapping round its frames.
#include "platform/widgets/BmpAnimator.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace atalaya;

TEST(BmpAnimator, RunStates) {
    BmpAnimator animator;
    EXPECT_FALSE(animator.active());
    EXPECT_EQ(animator.speed(), 1);
    EXPECT_EQ(animator.frameIndex(), 0);
    ASSERT_EQ(animator.frameCount(), 16);

    animator.setActive(true);
    EXPECT_EQ(animator.frameIndex(), 0);
    for (int i = 0; i < 5; ++i) animator.nextFrame();
    EXPECT_EQ(animator.frameIndex(), 5);
    animator.setActive(true);  // already running: goes on from where it is
    EXPECT_EQ(animator.frameIndex(), 5);
    for (int i = 0; i < 11; ++i) animator.nextFrame();
    EXPECT_EQ(animator.frameIndex(), 0);  // from 15 back to 0
    animator.nextFrame();
    animator.setActive(false);
    EXPECT_FALSE(animator.active());
    EXPECT_EQ(animator.frameIndex(), 0);

    animator.setSpeed(1000);
    animator.setActive(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return animator.frameIndex() != 0; }));
}
