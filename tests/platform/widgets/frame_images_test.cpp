// The pictures the widgets carry: the animation frames and the logo.
#include "platform/widgets/FrameImages.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace atalaya;

// Each frame is compared only with the one before it, through QImage so that pixel data is
// compared, so frames further apart could still match.
TEST(Resources, SixteenFramesAndTheLogo) {
    const QList<QPixmap> frames = frameImages();
    ASSERT_EQ(frames.size(), 16);
    for (int i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames.at(i).size(), QSize(16, 16));
        EXPECT_TRUE(frames.at(i).hasAlphaChannel());
        if (i > 0) {
            EXPECT_NE(frames.at(i).toImage(), frames.at(i - 1).toImage());
        }
    }
    // The logo's size is checked on its own, apart from the 16 by 16 frames.
    EXPECT_EQ(logoPicture().size(), QSize(310, 167));
}
