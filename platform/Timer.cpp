#include "platform/Timer.h"

#include "platform/Errors.h"
#include "platform/EventGuard.h"

#include <algorithm>
#include <climits>

namespace atalaya {

Timer::Timer(QObject* parent, const QString& name, std::uint32_t intervalMs, bool enabled)
    : QObject(parent), intervalMs_(intervalMs), enabled_(enabled) {
    setObjectName(name);
    timer_.setTimerType(Qt::PreciseTimer);
    // Qt delivers one timeout for a period that ended while the thread was busy and
    // schedules the next one from then on: firings do not accumulate.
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
    if (!enabled_ || intervalMs_ == 0) return;
    remainingMs_ = intervalMs_;
    timer_.start(static_cast<int>(std::min<std::int64_t>(remainingMs_, INT_MAX)));
}

void Timer::fire() {
    if (remainingMs_ > INT_MAX) {  // a period longer than QTimer can hold: wait out the rest
        remainingMs_ -= INT_MAX;
        timer_.start(static_cast<int>(std::min<std::int64_t>(remainingMs_, INT_MAX)));
        return;
    }
    if (intervalMs_ > static_cast<std::uint32_t>(INT_MAX)) {
        remainingMs_ = intervalMs_;
        timer_.start(INT_MAX);
    }
    ++firings_;
    if (onTimer) dispatch(onTimer);
}

}  // namespace atalaya
