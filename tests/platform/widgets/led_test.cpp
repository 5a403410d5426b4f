// The LED: its unlit colour, the disc it paints, and clicks on it.
#include "platform/core/Errors.h"
#include "platform/widgets/Led.h"
#include "tests/support/SinkCapture.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace atalaya;
using atalaya::test::SinkCapture;

TEST(Led, UnlitShowsAThirdOfEachColourWithAlphaKept) {
    struct Case {
        std::uint32_t argb;
        QRgb unlit;
    };
    // Unlit keeps alpha and gives each of red, green and blue divided by 3, remainder dropped:
    // 0x32 / 3 = 0x10, 0x20 / 3 = 0x0A, 0x02 / 3 = 0.
    const std::vector<Case> cases = {
        {0x7FFFFFFF, qRgba(0x55, 0x55, 0x55, 0x7F)},  // start colour: white at half opacity
        {0x0000FF00, qRgba(0x00, 0x55, 0x00, 0x00)},
        {0x00FF0000, qRgba(0x55, 0x00, 0x00, 0x00)},
        {0xFF102032, qRgba(0x05, 0x0A, 0x10, 0xFF)},  // whole-number division
        {0x80020100, qRgba(0x00, 0x00, 0x00, 0x80)},
    };
    Led led;
    EXPECT_EQ(led.color(), 0x7FFFFFFFu);
    EXPECT_FALSE(led.value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argb);
        // The colour is set while lit, then read in both states, so color() must keep the given
        // value whichever state is shown.
        led.setColor(c.argb);
        led.setValue(false);
        EXPECT_EQ(led.shownColor().rgba(), c.unlit);
        led.setValue(true);
        EXPECT_EQ(led.shownColor().rgba(), c.argb);
        EXPECT_EQ(led.color(), c.argb);
    }
}

TEST(Led, PaintsARoundDiscOnATransparentBackground) {
    Led led;
    // At 23 by 23, pixel (11, 11) is the exact centre, and the corners (0, 0) and (22, 22) fall
    // outside a round disc.
    led.resize(23, 23);
    led.setColor(0xFF00FF00);
    int centreGreen[2] = {0, 0};
    for (bool lit : {false, true}) {
        SCOPED_TRACE(lit);
        led.setValue(lit);
        QImage picture(led.size(), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        led.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(picture.pixel(22, 22)), 0);
        const QColor centre = picture.pixelColor(11, 11);
        EXPECT_EQ(centre.alpha(), 255);
        centreGreen[lit ? 1 : 0] = centre.green();
    }
    // Green is 0xFF lit and 0x55 unlit, about three times apart, so the test asks only for more
    // than twice.
    EXPECT_GT(centreGreen[1], 2 * centreGreen[0]);  // lit is bright, unlit a third of it
}

// The drawn disc is kept between blinks: a new colour, state or size is drawn anew.
TEST(Led, EachChangeShowsInTheNextPaint) {
    Led led;
    auto pixel = [&led](int x, int y) {
        QImage picture(led.size(), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        led.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        return picture.pixelColor(x, y);
    };
    // The centre is taken from the current size, so after the resize to 41 it reads (20, 20).
    auto centre = [&] { return pixel(led.width() / 2, led.height() / 2); };
    led.resize(23, 23);
    led.setValue(true);
    led.setColor(0xFF00FF00);
    const QColor green = centre();
    EXPECT_GT(green.green(), 200);
    led.setColor(0xFFFF0000);
    const QColor red = centre();
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 100);
    led.setValue(false);
    EXPECT_LT(centre().red(), red.red() / 2);
    led.setValue(true);
    EXPECT_EQ(centre(), red);
    led.resize(41, 41);
    // (36, 20) is 16 px right of the 41 px centre, beyond the 11 px radius of the 23 px disc, so
    // an opaque pixel here shows the disc grew.
    EXPECT_EQ(pixel(36, 20).alpha(), 255);  // the disc follows the size
    EXPECT_EQ(centre().red(), red.red());
}

TEST(Led, LeftClickRunsTheHandlerThroughTheGuard) {
    // The sink capture is made first, so it is in place when the handler throws.
    SinkCapture sink;
    Led led;
    led.show();
    int clicks = 0;
    led.onClick = [&] {
        ++clicks;
        throw ERangeError();
    };
    // A right click must not reach onClick.
    QTest::mouseClick(&led, Qt::RightButton);
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&led, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // The throw does not leave mouseClick; the guard turns it into its message, and the handler
    // still ran exactly once.
    EXPECT_EQ(sink.messages, QStringList{"Range check error"});
}
