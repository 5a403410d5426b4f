#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace atalaya {

// A window timer with the rules the watchdog relies on:
// - writing Enabled or Interval with the value in force changes nothing;
// - switching on, or writing a different interval while on, starts a fresh period;
// - an interval of 0, or switching off, stops the firings;
// - firings never pile up: while the thread is busy at most one waits;
// - the handler is entered through the event guard, so an escaped exception is logged
//   and the timer keeps its state.
// Intervals are unsigned 32-bit milliseconds: a negative or larger value raises
// "Range check error" and is not assigned.
class Timer : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kMaxIntervalMs = 0xFFFFFFFFLL;

    Timer(QObject* parent, const QString& name, std::uint32_t intervalMs, bool enabled = true);

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);

    std::uint32_t interval() const { return intervalMs_; }
    void setInterval(std::int64_t ms);

    // Bound handler, run through the event guard on each firing.
    std::function<void()> onTimer;

    // Number of firings delivered so far (for tests and diagnostics).
    std::uint64_t firings() const { return firings_; }

private:
    void restart();
    void fire();

    QTimer timer_;
    std::uint32_t intervalMs_;
    bool enabled_;
    std::uint64_t firings_ = 0;
    std::int64_t remainingMs_ = 0;  // for intervals beyond QTimer's int range
};

}  // namespace atalaya
