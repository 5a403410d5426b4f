// The threshold sliders: each change shows the value as minutes and seconds (the power-off
// threshold also sets the probe interval ceiling and the scope's step time), and each
// interaction the user ends moves the other thresholds back into order (orderThresholds).
// Every write runs the written slider's change handler before it returns, when it changes
// the slider's value.
#include "platform/core/Timer.h"
#include "platform/widgets/Scope.h"
#include "platform/widgets/Slider.h"
#include "watchdog/MainWindow.h"
#include "watchdog/ThresholdOrder.h"
#include "watchdog/Thresholds.h"

#include <QLabel>

// The rules order the thresholds within the range that the sliders hold them to.
static_assert(atalaya::Slider::kMinValue == atalaya::kThresholdMinSeconds &&
                  atalaya::Slider::kMaxValue == atalaya::kThresholdMaxSeconds,
              "the threshold sliders' range is the thresholds' range");

namespace {

// Puts the thresholds in order after the user let go of the slider of `moved`, writing the
// sliders in the order the rules move them: power-on, resume, then power-off, whose write
// also sets the probe interval. A write that leaves a value as it stands runs no handler.
void orderSliders(MainForm& f, atalaya::Threshold moved) {
    const atalaya::ThresholdValues after =
        atalaya::orderThresholds({f.slApagar->value(), f.SlEncender->value(), f.Sliniciar->value()}, moved);
    f.SlEncender->setValue(after.encender);
    f.Sliniciar->setValue(after.iniciar);
    f.slApagar->setValue(after.apagar);
}

}  // namespace

void TFMainAtalayaTCP::slApagarChange() {
    form_.Timer1->setInterval(probeIntervalCeilingMs(form_.slApagar->value()));
    form_.Scope->setInterval(static_cast<int>(form_.Timer1->interval() / kScopeStepsDivisor));
    form_.ltapagar->setText(minutosSegundos(form_.slApagar->value()));
}

void TFMainAtalayaTCP::SlEncenderChange() {
    form_.ltencender->setText(minutosSegundos(form_.SlEncender->value()));
}

void TFMainAtalayaTCP::SliniciarChange() {
    form_.ltiniciar->setText(minutosSegundos(form_.Sliniciar->value()));
}

void TFMainAtalayaTCP::SlEncenderChanged() { orderSliders(form_, atalaya::Threshold::Encender); }

void TFMainAtalayaTCP::slApagarChanged() { orderSliders(form_, atalaya::Threshold::Apagar); }

void TFMainAtalayaTCP::SliniciarChanged() { orderSliders(form_, atalaya::Threshold::Iniciar); }
