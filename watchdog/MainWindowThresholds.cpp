// The threshold sliders: each change shows the value as minutes and seconds (the power-off
// threshold also sets the probe interval ceiling and the scope's step time), and each
// interaction the user ends moves the other thresholds back into order (orderThresholds).
// Every write runs the written slider's change handler before it returns, when it changes
// the slider's value.
#include "platform/Scope.h"
#include "platform/Slider.h"
#include "platform/Timer.h"
#include "watchdog/MainWindow.h"
#include "watchdog/ThresholdOrder.h"
#include "watchdog/Thresholds.h"

#include <QLabel>

namespace {

// Puts the thresholds in order after the user let go of the slider of `moved`, writing the
// sliders in the order the rules move them: power-on, resume, then power-off, whose write
// also sets the probe interval. A write that leaves a value as it stands runs no handler.
void orderSliders(TFMainAtalayaTCP& w, atalaya::Threshold moved) {
    const atalaya::ThresholdValues after =
        atalaya::orderThresholds({w.slApagar->value(), w.SlEncender->value(), w.Sliniciar->value()}, moved);
    w.SlEncender->setValue(after.encender);
    w.Sliniciar->setValue(after.iniciar);
    w.slApagar->setValue(after.apagar);
}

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

void TFMainAtalayaTCP::SlEncenderChanged() { orderSliders(*this, atalaya::Threshold::Encender); }

void TFMainAtalayaTCP::slApagarChanged() { orderSliders(*this, atalaya::Threshold::Apagar); }

void TFMainAtalayaTCP::SliniciarChanged() { orderSliders(*this, atalaya::Threshold::Iniciar); }
