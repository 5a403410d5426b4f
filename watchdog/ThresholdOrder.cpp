#include "watchdog/ThresholdOrder.h"

#include <algorithm>

namespace atalaya {

namespace {

// A threshold that a rule moves lands this far from the one that moved it.
constexpr int kThresholdGapSeconds = 1;

// A threshold's slider keeps a written value within the range.
int sliderValue(int seconds) { return std::clamp(seconds, kThresholdMinSeconds, kThresholdMaxSeconds); }

}  // namespace

ThresholdValues orderThresholds(ThresholdValues t, Threshold moved) {
    if (moved == Threshold::Apagar && t.encender < t.apagar + kThresholdGapSeconds)
        t.encender = sliderValue(t.apagar + kThresholdGapSeconds);
    if (moved == Threshold::Iniciar && t.encender > t.iniciar) t.encender = sliderValue(t.iniciar - kThresholdGapSeconds);

    // The power-on slider's own rules, which the other two end with.
    if (t.iniciar < t.encender + kThresholdGapSeconds) t.iniciar = sliderValue(t.encender + kThresholdGapSeconds);
    if (t.apagar > t.encender) t.apagar = sliderValue(t.encender - kThresholdGapSeconds);
    return t;
}

}  // namespace atalaya
