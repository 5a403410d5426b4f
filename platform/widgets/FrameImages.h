#pragma once

#include <QList>
#include <QPixmap>

namespace atalaya {

inline constexpr int kFrameImageCount = 16;

// The 16 frames of the image list, from resources.
QList<QPixmap> frameImages();

// The brand panel's logo picture, from resources.
QPixmap logoPicture();

}  // namespace atalaya
