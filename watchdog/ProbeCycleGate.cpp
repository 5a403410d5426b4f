/*
 * Tracks probe cycles by the message-loop level each began in: a Cycle pushes that level when
 * built and pops it when destroyed. holds() is true while the innermost cycle's level is at or
 * above the running loop's.
 */
#include "watchdog/ProbeCycleGate.h"

#include <QThread>

#include <algorithm>
#include <utility>

namespace atalaya {

int ProbeCycleGate::currentLoopLevel() { return QThread::currentThread()->loopLevel(); }

ProbeCycleGate::ProbeCycleGate(LoopLevel loopLevel) : loopLevel_(std::move(loopLevel)) {}

bool ProbeCycleGate::holds() const { return !levels_.empty() && levels_.back() >= loopLevel_(); }

ProbeCycleGate::Cycle::Cycle(ProbeCycleGate& gate) : gate_(gate) {
    gate_.levels_.push_back(gate_.loopLevel_());
    gate_.deepest_ = std::max(gate_.deepest_, gate_.depth());
}

ProbeCycleGate::Cycle::~Cycle() {
    gate_.levels_.pop_back();
    if (gate_.onCycleEnded) gate_.onCycleEnded();
}

}  // namespace atalaya
