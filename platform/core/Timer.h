#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

namespace atalaya {

// A window timer with the rules the watchdog relies on:
// - writing Enabled or Interval with the value in force changes nothing;
// - switching on, or writing a different interval while on, starts a fresh period;
// - an interval of 0, or switching off, stops the firings;
// - firings never pile up: while the thread is busy at most one waits;
// - it keeps firing while its own handler runs: a handler that opens a modal box, or
//   otherwise lets window messages run, sees the next firing nested inside it when the
//   period ends;
// - the handler is entered through the event guard, so an escaped exception is logged
//   and the timer keeps its state;
// - a handler that must not nest in itself says so through holdFirings: a firing that
//   falls due while it answers true is held, not run; at most one waits, and it runs as
//   one firing once releaseHeld() has been called and the thread next dispatches (if it
//   is still not held then). Switching the timer off, or a fresh period, drops it.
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

    // Whether a firing that falls due now is to be held (see above); empty: never.
    std::function<bool()> holdFirings;
    // Holds one firing as if it had fallen due now (one already held stands for it).
    void holdFiring() { held_ = true; }
    // Lets a held firing run at the next dispatch of the thread.
    void releaseHeld();
    bool firingHeld() const { return held_; }

    // Number of firings delivered so far (for tests and diagnostics).
    std::uint64_t firings() const { return firings_; }
    // How many runs of the handler are under way, nested ones included.
    int handlerDepth() const { return depth_; }

private:
    using Clock = std::chrono::steady_clock;

    void restart();
    void arm();
    void fire();
    void deliverHeld();
    void run();

    // One single-shot Qt timer, started anew for every period. Qt holds back a timer's
    // next timeout while that timer's own timeout is being handled, even in a nested
    // event loop; a timer started afresh before the handler runs is a new one, so its
    // timeout can reach a nested loop.
    QTimer timer_;
    std::uint32_t intervalMs_;
    bool enabled_;
    Clock::time_point due_;  // end of the period under way
    std::uint64_t firings_ = 0;
    int depth_ = 0;
    bool held_ = false;            // a firing waits for its handler to be free
    bool deliveryPosted_ = false;  // releaseHeld() has posted its delivery
};

}  // namespace atalaya
