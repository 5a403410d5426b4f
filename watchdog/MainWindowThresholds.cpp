// The threshold sliders: each change shows the value as minutes and seconds (the power-off
// threshold also sets the probe interval ceiling and the scope's step time), and each
// interaction the user ends moves the other thresholds back into order:
//   power-off <= power-on, and resume >= power-on + 1 (or all at 1800).
// Each rule re-reads the sliders, so a value written by one step is what the next compares;
// every write runs the written slider's change handler before it returns.
#include "platform/Scope.h"
#include "platform/Slider.h"
#include "platform/Timer.h"
#include "watchdog/MainWindow.h"
#include "watchdog/Thresholds.h"

#include <QLabel>

namespace {

// A threshold that a rule moves lands this far from the one that moved it.
constexpr int kThresholdGapSeconds = 1;

}  // namespace

void TFMainAtalayaTCP::slApagarChange() {
    Timer1->setInterval(probeIntervalCeilingMs(slApagar->value()));
    Scope->setInterval(static_cast<int>(Timer1->interval() / kScopeStepsDivisor));
    ltapagar->setText(minutosSegundos(slApagar->value()));
}

void TFMainAtalayaTCP::SlEncenderChange() {
    ltencender->setText(minutosSegundos(SlEncender->value()));
}

void TFMainAtalayaTCP::SliniciarChange() {
    ltiniciar->setText(minutosSegundos(Sliniciar->value()));
}

void TFMainAtalayaTCP::SlEncenderChanged() {
    if (Sliniciar->value() < SlEncender->value() + kThresholdGapSeconds)
        Sliniciar->setValue(SlEncender->value() + kThresholdGapSeconds);
    if (slApagar->value() > SlEncender->value()) slApagar->setValue(SlEncender->value() - kThresholdGapSeconds);
}

void TFMainAtalayaTCP::slApagarChanged() {
    if (SlEncender->value() < slApagar->value() + kThresholdGapSeconds)
        SlEncender->setValue(slApagar->value() + kThresholdGapSeconds);
    SlEncenderChanged();
}

void TFMainAtalayaTCP::SliniciarChanged() {
    if (SlEncender->value() > Sliniciar->value()) SlEncender->setValue(Sliniciar->value() - kThresholdGapSeconds);
    SlEncenderChanged();
}
