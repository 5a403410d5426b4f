#pragma once

// Units of time and measure, for the arithmetic that turns one into another.

namespace atalaya {

inline constexpr int kMsPerSecond = 1000;
inline constexpr int kSecondsPerMinute = 60;
inline constexpr int kMinutesPerHour = 60;
inline constexpr int kPercentScale = 100;  // a share of 1 in per cent

}  // namespace atalaya
