#pragma once

#include "platform/core/Units.h"
#include "watchdog/ProbeSurface.h"

#include <QLocale>

#include <cstdint>

namespace atalaya {

// The link figures' run state, kept by the window between probes. FormShow sets both
// maxima to 1.0 before the first probe.
struct LinkFigureState {
    double velocidad = 0.0;            // throughput figure of the probe just made, bit/s
    double velocidad1 = 0.0;           // the last good DNS echo's figure
    double maxbaud = 0.0;              // DNS maximum
    double maxbaudlocal = 0.0;         // router maximum
    std::int32_t maxbaud_counter = 0;  // figures above the DNS maximum since its last re-base
    double porcentaje = 0.0;           // the percentage a trace position is computed from
};

// The link figures of one probe: a throughput estimate from the echo's round trip, the two
// maxima with their re-base counter, the average captions, the scope trace positions, the
// tray frame time and the bitmap animator, for the DNS host (dns) or the router.
// Arithmetic runs in 80-bit extended precision (long double) and lands in the double
// variables of the run state.
class LinkFigures {
public:
    static constexpr int kBitsPerByte = 8;
    static constexpr long double kHalfTripAtZeroRttS = 0.0005L;  // a round trip of 0 counts as 1 ms
    static constexpr double kThroughputCap = 10'000'000.0;       // bit/s
    static constexpr std::int32_t kRebaseCount = 20;              // re-base once the counter exceeds it
    static constexpr long double kTrayFrameDividend = 50'000'000.0L;
    static constexpr long double kTrayFrameDividendTimeout = 10'000'000.0L;
    static constexpr std::int32_t kTimeoutTracePosition = 90;
    static constexpr double kAverageTraceGuard = 10.0;  // the DNS maximum must exceed it
    static constexpr double kTimeoutFigure = 1.0;
    static constexpr double kFullScalePercent = 100.0;
    static constexpr long double kBitsPerKilobit = 1000.0L;

    LinkFigures(LinkFigureState& f, bool dns, ProbeSurface& surface, const QLocale& locale);

    // At a time-out status, either host, right after the interval drops to 10 s.
    void timeoutStatus();
    // At a good echo, either host: the throughput figure from the round trip.
    void throughput(std::uint32_t rttMs, int packetSize);
    // At a good echo, either host, after the outage clock reset.
    void goodEcho();
    // At a time-out, either host, after the loss sound.
    void timeout();

    // "Max.  baud=" and "Prom. baud=" captions, and the " kbps." unit.
    static const QString& maxBaudPrefix();
    static const QString& averageBaudPrefix();
    static const QString& kbpsSuffix();

private:
    double& probedMaximum();
    QString figureText(long double value) const;
    void setTrace(ScopeTrace trace, long double position);

    LinkFigureState& f_;
    bool dns_;
    ProbeSurface& surface_;
    QLocale locale_;
};

}  // namespace atalaya
