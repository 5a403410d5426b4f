#pragma once

#include "watchdog/LinkFigures.h"
#include "watchdog/PowerCycle.h"
#include "watchdog/ProbeCycle.h"

// The watchdog's run state, one set per run, in three parts that each have one owner: the
// probe cycle's counters and average, the link figures, and the power cycle's flags. The
// probe and the tick share none of it: they meet only in the outage clock and the probe
// interval, which are controls of the window. Everything starts at zero, false or empty;
// FormCreate and FormShow set the values their parts note. None of it is persisted (the
// probe hands three values to the settings file as stored values).
struct UnitState {
    atalaya::ProbeState probe;
    atalaya::LinkFigureState figures;
    atalaya::PowerCycleState cycle;
};
