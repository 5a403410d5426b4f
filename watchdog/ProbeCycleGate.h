#pragma once

#include <functional>
#include <vector>

namespace atalaya {

// Keeps probe cycles from nesting in each other. A cycle is under way from its first step
// to the end of its closing message processing; no cycle starts while one is under way in
// the message loop that runs now, so a probe timer firing that falls due during a cycle
// waits until it has ended (the timer holds it: one firing, however many periods ended).
//
// A modal box that opens inside a cycle (the alert's "Problemas para conectar", opened by a
// tick that ran in the cycle's closing message processing) runs a message loop of its own,
// which may stay open for as long as nobody is at the site: the probe goes on inside it, so
// that a box left open never stops the watchdog. There a cycle runs inside the one that
// opened the box, one level deeper; its own closing message processing starts no further
// cycle, and no further box opens while one is open, so cycles never nest deeper than two.
class ProbeCycleGate {
public:
    using LoopLevel = std::function<int()>;

    // The depth of the running message loop: 0 outside any, one more inside each loop that
    // a handler runs (a modal box); a handler's own message processing adds none.
    static int currentLoopLevel();

    explicit ProbeCycleGate(LoopLevel loopLevel = &ProbeCycleGate::currentLoopLevel);

    // Whether a cycle is under way in the message loop that runs now.
    bool holds() const;
    // Cycles under way now, nested ones included, and the most that ever were at once.
    int depth() const { return static_cast<int>(levels_.size()); }
    int deepest() const { return deepest_; }

    // Runs when a cycle has ended: a firing held meanwhile may run now.
    std::function<void()> onCycleEnded;

    // One cycle under way, for the scope of this object. Start one only when holds() is false.
    class Cycle {
    public:
        explicit Cycle(ProbeCycleGate& gate);
        ~Cycle();
        Cycle(const Cycle&) = delete;
        Cycle& operator=(const Cycle&) = delete;

    private:
        ProbeCycleGate& gate_;
    };

private:
    LoopLevel loopLevel_;
    std::vector<int> levels_;  // the loop level of each cycle under way, outermost first
    int deepest_ = 0;
};

}  // namespace atalaya
