#pragma once

namespace atalaya {

// The three thresholds of a power cycle, in whole seconds of the outage clock.
struct ThresholdValues {
    int apagar = 0;    // power-off (slApagar)
    int encender = 0;  // power-on (SlEncender)
    int iniciar = 0;   // resume (Sliniciar)

    bool operator==(const ThresholdValues&) const = default;
};

enum class Threshold { Apagar, Encender, Iniciar };

// The range of every threshold, in whole seconds: what its slider offers.
constexpr int kThresholdMinSeconds = 0;
constexpr int kThresholdMaxSeconds = 1800;

// The order that the thresholds keep once the user lets go of one of their sliders:
// power-off <= power-on, and resume >= power-on + 1 (or both at the top of the range).
// Takes the three values as they stand, the moved one already at its new value, and
// returns them with the others moved into that order. Each step reads what the step before
// left: a threshold that a step moves lands one second from the one that moved it, clamped
// to the thresholds' range, so the order asked of the power-on slider runs last whichever
// slider moved. Values outside that range are not expected.
ThresholdValues orderThresholds(ThresholdValues values, Threshold moved);

}  // namespace atalaya
