#include "platform/widgets/TrayIcon.h"

#include "platform/widgets/FrameImages.h"

#include <QSystemTrayIcon>

#include <algorithm>
#include <limits>

namespace atalaya {

namespace {
const QString kBalloonHint = QStringLiteral("Monitor de conexión a internet");
const QString kBalloonTitle = QStringLiteral("VQT");
constexpr std::uint32_t kLongestTimerMs = static_cast<std::uint32_t>(std::numeric_limits<int>::max());

int timerMs(std::uint32_t ms) { return static_cast<int>(std::min(ms, kLongestTimerMs)); }
}  // namespace

TrayIcon::TrayIcon(const QString& tip, QObject* parent)
    : QObject(parent), tip_(tip), frames_(frameImages()) {
    timer_.setInterval(timerMs(animateIntervalMs_));
    connect(&timer_, &QTimer::timeout, this, &TrayIcon::nextFrame);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        icon_->setToolTip(tip_);
        showFrame();
        icon_->show();
    }
}

TrayIcon::~TrayIcon() = default;  // the icon leaves the notification area with its object

QString TrayIcon::tip() const { return tip_; }

bool TrayIcon::animate() const { return animate_; }

void TrayIcon::setAnimate(bool on) {
    if (on == animate_) return;
    animate_ = on;
    if (animate_) {
        timer_.start();
    } else {
        timer_.stop();  // the frame shown stays
    }
}

std::uint32_t TrayIcon::animateInterval() const { return animateIntervalMs_; }

void TrayIcon::setAnimateInterval(std::uint32_t ms) {
    if (ms == animateIntervalMs_) return;
    animateIntervalMs_ = ms;
    timer_.setInterval(timerMs(animateIntervalMs_));  // a running animation starts a fresh period
}

int TrayIcon::imageIndex() const { return imageIndex_; }
int TrayIcon::frameCount() const { return static_cast<int>(frames_.size()); }

QString TrayIcon::balloonHint() const { return kBalloonHint; }
QString TrayIcon::balloonTitle() const { return kBalloonTitle; }

void TrayIcon::hide() {
    hidden_ = true;
    if (icon_) icon_->hide();
}

bool TrayIcon::shown() const { return icon_ != nullptr && !hidden_; }

void TrayIcon::nextFrame() {
    if (frames_.isEmpty()) return;
    imageIndex_ = (imageIndex_ + 1) % static_cast<int>(frames_.size());
    showFrame();
}

void TrayIcon::showFrame() {
    if (!icon_ || frames_.isEmpty()) return;
    icon_->setIcon(QIcon(frames_.at(imageIndex_)));
}

}  // namespace atalaya
