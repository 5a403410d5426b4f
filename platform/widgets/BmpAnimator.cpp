#include "platform/widgets/BmpAnimator.h"

#include "platform/widgets/FrameImages.h"

#include <QPainter>

#include <algorithm>

namespace atalaya {

BmpAnimator::BmpAnimator(QWidget* parent) : QWidget(parent), frames_(frameImages()) {
    setAttribute(Qt::WA_TranslucentBackground);
    resize(kFrameSize, kFrameSize);
    connect(&timer_, &QTimer::timeout, this, &BmpAnimator::nextFrame);
}

bool BmpAnimator::active() const { return active_; }

void BmpAnimator::setActive(bool on) {
    if (on == active_) return;  // a running animation goes on undisturbed
    active_ = on;
    frameIndex_ = 0;
    runTimer();
    update();
}

int BmpAnimator::speed() const { return speed_; }

void BmpAnimator::setSpeed(int framesPerSecond) {
    if (framesPerSecond == speed_) return;
    speed_ = framesPerSecond;
    runTimer();
}

// Runs while active with a speed above 0; a new period starts at each change.
void BmpAnimator::runTimer() {
    const int ms = frameIntervalMs();
    if (active_ && ms > 0) {
        timer_.start(ms);
    } else {
        timer_.stop();
    }
}

// The next frame comes every 1000 div speed ms; a speed of 0 or less holds the frame.
int BmpAnimator::frameIntervalMs() const {
    if (speed_ <= 0) return 0;
    return std::max(1, kMsPerSecond / speed_);
}

int BmpAnimator::frameIndex() const { return frameIndex_; }
int BmpAnimator::frameCount() const { return static_cast<int>(frames_.size()); }

void BmpAnimator::nextFrame() {
    if (frames_.isEmpty()) return;
    frameIndex_ = (frameIndex_ + 1) % static_cast<int>(frames_.size());
    update();
}

QSize BmpAnimator::sizeHint() const { return QSize(kFrameSize, kFrameSize); }

void BmpAnimator::paintEvent(QPaintEvent*) {
    if (frames_.isEmpty()) return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, frames_.at(frameIndex_));
}

}  // namespace atalaya
