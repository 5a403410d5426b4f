#include "platform/core/Timer.h"

#include "platform/core/Errors.h"
#include "platform/core/EventGuard.h"

#include <QPointer>

#include <algorithm>
#include <climits>

namespace atalaya {

Timer::Timer(QObject* parent, const QString& name, std::uint32_t intervalMs, bool enabled)
    : QObject(parent), intervalMs_(intervalMs), enabled_(enabled) {
    setObjectName(name);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Timer::fire);
    restart();
}

void Timer::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    restart();
}

void Timer::setInterval(std::int64_t ms) {
    if (ms < 0 || ms > kMaxIntervalMs) throw ERangeError();
    const auto value = static_cast<std::uint32_t>(ms);
    if (value == intervalMs_) return;
    intervalMs_ = value;
    restart();
}

void Timer::restart() {
    timer_.stop();
    held_ = false;
    if (!enabled_ || intervalMs_ == 0) return;
    due_ = Clock::now() + std::chrono::milliseconds(intervalMs_);
    arm();
}

void Timer::arm() {
    // Whole milliseconds, rounded up, so that a timeout never comes before the period ends;
    // a period longer than Qt's timers can hold is waited out in parts.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - Clock::now()).count();
    timer_.start(static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX)));
}

void Timer::fire() {
    const Clock::time_point now = Clock::now();
    if (now < due_) {  // a part of a long period has passed
        arm();
        return;
    }
    // The next period follows on from this one; periods missed while the thread was busy
    // are lost: one firing stands for them all.
    due_ += std::chrono::milliseconds(intervalMs_);
    if (due_ <= now) due_ = now + std::chrono::milliseconds(intervalMs_);
    // Armed before the handler runs, so that a firing can fall due inside it.
    arm();
    if (holdFirings && holdFirings()) {
        held_ = true;
        return;
    }
    run();
}

void Timer::releaseHeld() {
    if (!held_ || deliveryPosted_) return;
    deliveryPosted_ = true;
    // Posted, so that it runs from the message loop once the caller has returned.
    QMetaObject::invokeMethod(this, &Timer::deliverHeld, Qt::QueuedConnection);
}

void Timer::deliverHeld() {
    deliveryPosted_ = false;
    if (!held_) return;  // dropped by a fresh period, or run by a firing meanwhile
    if (holdFirings && holdFirings()) return;  // still held: the next release brings it
    run();
}

void Timer::run() {
    held_ = false;  // this firing stands for one held
    ++firings_;
    ++depth_;
    const QPointer<Timer> self(this);  // a handler may free its own timer
    if (onTimer) dispatch(onTimer);
    if (self) --depth_;
}

}  // namespace atalaya
