#pragma once

#include <QString>

#include <cstdint>

// The texts and numbers behind the threshold sliders: plain functions, no widgets.

// Puts "0" before a text shorter than two characters; longer texts come back unchanged.
// It pads once only: an empty text gives "0".
QString completar(const QString& dato);

// Whole seconds as minutes and seconds, each padded by completar: 61 gives "01:01",
// 1800 gives "30:00".
QString minutosSegundos(int seconds);

// The probe interval ceiling for a power-off threshold: (seconds div 10) x 1000 - 100 ms,
// never below kMinProbeIntervalCeilingMs, so thresholds under 10 s share the ceiling of 10 s.
constexpr std::int64_t kMinProbeIntervalCeilingMs = 900;
std::int64_t probeIntervalCeilingMs(int powerOffSeconds);

// The scope takes about ten steps per probe interval: its step time, in units of 10 ms,
// is the interval divided by this.
constexpr std::int64_t kScopeStepsDivisor = 100;
