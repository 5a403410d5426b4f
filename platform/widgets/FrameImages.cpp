/*
 * Builds pixmaps from Qt resource paths: the numbered image-list frames in order, and the logo
 * picture.
 */
#include "platform/widgets/FrameImages.h"

#include <QString>

namespace atalaya {

QList<QPixmap> frameImages() {
    QList<QPixmap> frames;
    frames.reserve(kFrameImageCount);
    for (int i = 0; i < kFrameImageCount; ++i) {
        // The index is padded to two digits, so 3 gives frame03.png.
        frames.append(QPixmap(QStringLiteral(":/frames/frame%1.png").arg(i, 2, 10, QLatin1Char('0'))));
    }
    return frames;
}

QPixmap logoPicture() { return QPixmap(QStringLiteral(":/images/logo.jpg")); }

}  // namespace atalaya
