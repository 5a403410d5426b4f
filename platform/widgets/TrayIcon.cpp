#include "platform/widgets/TrayIcon.h"

#include "platform/widgets/FrameImages.h"

#include <QPainter>
#include <QSystemTrayIcon>

#include <algorithm>

namespace atalaya {

namespace {
const QString kBalloonHint = QStringLiteral("Monitor de conexión a internet");
const QString kBalloonTitle = QStringLiteral("VQT");
constexpr std::uint32_t kLongestTimerMs = 0x7FFFFFFF;

// The frame as the notification area would draw it in a slot of the given size: centred
// at its own size, scaled down only when it does not fit.
QPixmap frameAtSize(const QPixmap& frame, QSize size) {
    if (size.isEmpty() || frame.size() == size) return frame;
    const QPixmap fitted = (frame.width() > size.width() || frame.height() > size.height())
                               ? frame.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               : frame;
    QPixmap slot(size);
    slot.fill(Qt::transparent);
    QPainter painter(&slot);
    painter.drawPixmap((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2, fitted);
    return slot;
}
}  // namespace

TrayIcon::TrayIcon(const QString& tip, QObject* parent)
    : QObject(parent), tip_(tip), frames_(frameImages()) {
    rebase(0);
    buildIcons(QSize());
    connect(&timer_, &QTimer::timeout, this, &TrayIcon::nextFrame);

    // The icon is always handed to the platform: it docks as soon as a notification
    // area exists, and again when one starts anew.
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setToolTip(tip_);
    showFrame();
    icon_->show();

    // Qt docks the icon by itself but tells nobody: a slow check tells whether frames
    // can be seen at all (one query to the display every few seconds).
    hostCheck_.setTimerType(Qt::VeryCoarseTimer);
    connect(&hostCheck_, &QTimer::timeout, this, &TrayIcon::checkNotificationArea);
    hostCheck_.start(kHostCheckMs);
    checkNotificationArea();
}

TrayIcon::~TrayIcon() = default;  // the icon leaves the notification area with its object

QString TrayIcon::tip() const { return tip_; }

bool TrayIcon::animate() const { return animate_; }

void TrayIcon::setAnimate(bool on) {
    if (on == animate_) return;
    const int index = imageIndex();
    animate_ = on;
    timer_.stop();
    rebase(index);  // on: the next frame is one period away; off: the frame shown stays
    showFrame();
    runTimer();
}

std::uint32_t TrayIcon::animateInterval() const { return animateIntervalMs_; }

void TrayIcon::setAnimateInterval(std::uint32_t ms) {
    if (ms == animateIntervalMs_) return;
    const int index = imageIndex();
    animateIntervalMs_ = ms;
    rebase(index);  // a running animation starts a fresh period
    if (timer_.isActive()) timer_.start(framePeriodMs());
}

int TrayIcon::framePeriodMs() const {
    return static_cast<int>(std::clamp<std::uint32_t>(animateIntervalMs_, kShortestFramePeriodMs, kLongestTimerMs));
}

// While the timer runs the frame is the one it showed last; otherwise it follows the clock.
int TrayIcon::imageIndex() const {
    if (animate_ && !timer_.isActive()) return clockIndex();
    return baseIndex_;
}

int TrayIcon::clockIndex() const {
    const int count = frameCount();
    if (count == 0) return 0;
    const qint64 steps = since_.elapsed() / framePeriodMs();
    return static_cast<int>((baseIndex_ + steps % count) % count);
}

void TrayIcon::rebase(int index) {
    baseIndex_ = index;
    since_.start();
}

int TrayIcon::frameCount() const { return static_cast<int>(frames_.size()); }

QString TrayIcon::balloonHint() const { return kBalloonHint; }
QString TrayIcon::balloonTitle() const { return kBalloonTitle; }

void TrayIcon::hide() {
    hidden_ = true;
    hostCheck_.stop();
    icon_->hide();
    inArea_ = false;
    runTimer();
}

bool TrayIcon::shown() const { return !hidden_ && inArea_; }

bool TrayIcon::inNotificationArea() const { return inArea_; }

bool TrayIcon::animationTimerActive() const { return timer_.isActive(); }

int TrayIcon::animationTimerIntervalMs() const { return timer_.isActive() ? timer_.interval() : 0; }

QRect TrayIcon::geometry() const { return icon_->geometry(); }

QIcon TrayIcon::shownIcon() const { return icon_->icon(); }

int TrayIcon::iconSetsMade() const { return iconSetsMade_; }

void TrayIcon::checkNotificationArea() {
    const bool present = !hidden_ && QSystemTrayIcon::isSystemTrayAvailable();
    if (present) {
        // The frames are made once at the size of the slot the notification area gives.
        const QSize size = icon_->geometry().size();
        if (!size.isEmpty() && size != iconSize_) {
            buildIcons(size);
            shownIndex_ = -1;
            showIndex(imageIndex());
        }
    }
    if (present == inArea_) return;
    inArea_ = present;
    runTimer();
}

// The animation timer runs only while its frames can be seen.
void TrayIcon::runTimer() {
    const bool run = animate_ && inArea_ && !hidden_ && !frames_.isEmpty();
    if (run == timer_.isActive()) return;
    const int index = imageIndex();
    if (run) {
        rebase(index);
        showFrame();
        timer_.start(framePeriodMs());
    } else {
        timer_.stop();
        rebase(index);  // from here the clock carries the frame on
    }
}

void TrayIcon::nextFrame() {
    if (frames_.isEmpty()) return;
    rebase((imageIndex() + 1) % frameCount());
    showFrame();
}

void TrayIcon::buildIcons(QSize size) {
    icons_.clear();
    icons_.reserve(frames_.size());
    for (const QPixmap& frame : frames_) icons_.append(QIcon(frameAtSize(frame, size)));
    iconSize_ = size;
    ++iconSetsMade_;
}

// Hands the frame's ready-made icon over, and only when the frame changed.
void TrayIcon::showFrame() { showIndex(baseIndex_); }

void TrayIcon::showIndex(int index) {
    if (index < 0 || index >= icons_.size() || index == shownIndex_) return;
    shownIndex_ = index;
    icon_->setIcon(icons_.at(index));
}

}  // namespace atalaya
