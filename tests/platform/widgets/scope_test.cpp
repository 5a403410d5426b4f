// The scope: its four lines, where a step draws them, and its own timer.
#include "platform/core/Errors.h"
#include "platform/widgets/Scope.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace atalaya;

TEST(Scope, StartsWithFourNamedLinesAndFollowsItsSize) {
    Scope scope;
    scope.resize(1010, 102);
    EXPECT_EQ(scope.minimum(), 0);
    EXPECT_EQ(scope.maximum(), 102);
    EXPECT_EQ(scope.totalTimeSteps(), 1010);
    EXPECT_TRUE(scope.active());
    EXPECT_EQ(scope.interval(), 1000);
    ASSERT_EQ(scope.lineCount(), 4);

    struct Line {
        const char* name;
        QColor color;
        int position;
    };
    const Line start[] = {{"DNS", Qt::green, 50}, {"TO", Qt::red, 10}, {"PROM", Qt::yellow, 60}, {"GW", Qt::blue, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(scope.lineName(i), QString::fromLatin1(start[i].name));
        EXPECT_EQ(scope.lineColor(i), start[i].color);
        EXPECT_EQ(scope.position(i), start[i].position);
    }
    EXPECT_THROW(scope.position(4), ERangeError);
    EXPECT_THROW(scope.setPosition(-1, 0), ERangeError);
}

TEST(Scope, StepDrawsEachLineAtMaximumMinusPositionAndScrollsTwoPixels) {
    Scope scope;
    scope.resize(1010, 102);
    const int right = scope.totalTimeSteps() - 1;

    struct Case {
        int line;
        std::int32_t position;
        int row;  // -1: does not show
    };
    const std::vector<Case> cases = {
        {0, 102, 0},   // the top edge
        {1, 51, 51},
        {2, 103, -1},  // above the strip
        {3, -1, -1},   // below it
    };
    for (const Case& c : cases) scope.setPosition(c.line, c.position);
    scope.step();
    EXPECT_EQ(scope.steps(), 1u);

    const QImage& picture = scope.picture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QColor color = scope.lineColor(c.line);
        bool inColumn = false;
        for (int y = 0; y < picture.height(); ++y) inColumn = inColumn || picture.pixelColor(right, y) == color;
        EXPECT_EQ(inColumn, c.row >= 0);
        if (c.row >= 0) {
            EXPECT_EQ(picture.pixelColor(right, c.row), color);
        }
    }

    // A step draws each line over the 2 px that it adds at the right.
    EXPECT_EQ(picture.pixelColor(right - 1, 51), scope.lineColor(1));
    EXPECT_NE(picture.pixelColor(right - 2, 51), scope.lineColor(1));

    // The line holds its position until set again; the picture moves 2 px left per step.
    scope.setPosition(1, 20);
    scope.step();
    EXPECT_EQ(scope.picture().pixelColor(right - 3, 51), scope.lineColor(1));
    EXPECT_NE(scope.picture().pixelColor(right - 4, 51), scope.lineColor(1));
    EXPECT_EQ(scope.picture().pixelColor(right - 2, 51), scope.lineColor(1));
    EXPECT_EQ(scope.picture().pixelColor(right, 102 - 20), scope.lineColor(1));
    EXPECT_EQ(scope.picture().pixelColor(right, 0), scope.lineColor(0));
    EXPECT_EQ(scope.maximum(), 102);  // positions never change the scale
}

TEST(Scope, StepsOnItsOwnTimerWhileActive) {
    Scope scope;
    scope.resize(1010, 102);
    scope.setActive(true);  // already on: changes nothing
    EXPECT_TRUE(scope.active());
    scope.setInterval(1);   // one step every 10 ms
    EXPECT_EQ(scope.interval(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope.steps() > 1; }));

    scope.setActive(false);
    EXPECT_FALSE(scope.active());
    const std::uint64_t stopped = scope.steps();
    QApplication::processEvents();
    EXPECT_EQ(scope.steps(), stopped);
}
