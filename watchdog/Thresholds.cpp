/*
 * Turns threshold seconds into padded minutes:seconds text and derives the probe interval ceiling
 * from the power-off threshold, a whole step per ten seconds.
 */
#include "watchdog/Thresholds.h"

#include "platform/core/Units.h"

#include <algorithm>

namespace {

constexpr int kPaddedWidth = 2;
using atalaya::kSecondsPerMinute;
constexpr std::int64_t kSecondsPerCeilingStep = 10;
constexpr std::int64_t kMsPerCeilingStep = atalaya::kMsPerSecond;
constexpr std::int64_t kCeilingMarginMs = 100;

}  // namespace

QString completar(const QString& dato) {
    if (dato.size() >= kPaddedWidth) return dato;
    return QStringLiteral("0") + dato;
}

QString minutosSegundos(int seconds) {
    return completar(QString::number(seconds / kSecondsPerMinute)) + QStringLiteral(":") +
           completar(QString::number(seconds % kSecondsPerMinute));
}

std::int64_t probeIntervalCeilingMs(int powerOffSeconds) {
    // Integer division drops the remainder: 35 s gives 3 x 1000 - 100 = 2900 ms, while 5 s gives
    // -100, lifted to the minimum.
    const std::int64_t ceilingMs = (powerOffSeconds / kSecondsPerCeilingStep) * kMsPerCeilingStep - kCeilingMarginMs;
    return std::max(ceilingMs, kMinProbeIntervalCeilingMs);
}
