/*
 * Turns one probe's round trip into link figures for the DNS host or the router, writing captions,
 * scope traces, the tray frame time and the animator state to a ProbeSurface. Every figure is kept
 * in a LinkFigureState that persists between calls, so the order of calls matters: throughput sets
 * velocidad before goodEcho reads it, and timeout overwrites it. The DNS path records velocidad1,
 * which the router path also averages with. A trace position or frame time outside its integer
 * range throws ERangeError.
 */
#include "watchdog/LinkFigures.h"

#include "platform/core/Errors.h"
#include "watchdog/NumberText.h"

#include <cmath>
#include <limits>

namespace atalaya {

namespace {

// Trace positions are signed 32-bit: a position outside that range is a range error.
std::int32_t truncatedPosition(long double value) {
    // Truncation goes toward zero, so -1.7 becomes -1; NaN and infinity fail isfinite and throw.
    const long double whole = std::trunc(value);
    if (!std::isfinite(whole) || whole < std::numeric_limits<std::int32_t>::min() ||
        whole > std::numeric_limits<std::int32_t>::max()) {
        throw ERangeError();
    }
    return static_cast<std::int32_t>(whole);
}

// Frame times are unsigned 32-bit milliseconds.
std::uint32_t ceiledFrameTimeMs(long double value) {
    // Rounds up, so a fraction of a millisecond counts as a whole one.
    const long double whole = std::ceil(value);
    if (!std::isfinite(whole) || whole < 0 || whole > std::numeric_limits<std::uint32_t>::max()) {
        throw ERangeError();
    }
    return static_cast<std::uint32_t>(whole);
}

}  // namespace

LinkFigures::LinkFigures(LinkFigureState& f, bool dns, ProbeSurface& surface, const QLocale& locale)
    : f_(f), dns_(dns), surface_(surface), locale_(locale) {}

const QString& LinkFigures::maxBaudPrefix() {
    static const QString text = QStringLiteral("Max.  baud=");
    return text;
}

const QString& LinkFigures::averageBaudPrefix() {
    static const QString text = QStringLiteral("Prom. baud=");
    return text;
}

const QString& LinkFigures::kbpsSuffix() {
    static const QString text = QStringLiteral(" kbps.");
    return text;
}

// Returned by reference so that callers write straight into the maximum of this host.
double& LinkFigures::probedMaximum() { return dns_ ? f_.maxbaud : f_.maxbaudlocal; }

QString LinkFigures::figureText(long double value) const { return numberText(value, locale_); }

void LinkFigures::setTrace(ScopeTrace trace, long double position) {
    surface_.setScopePosition(trace, truncatedPosition(position));
}

void LinkFigures::timeoutStatus() {
    surface_.setScopePosition(ScopeTrace::TO, kTimeoutTracePosition);
    // Integer division truncates, so a position of 45 becomes 22.
    surface_.setScopePosition(ScopeTrace::DNS, surface_.scopePosition(ScopeTrace::DNS) / 2);
    double& maximum = probedMaximum();
    maximum = maximum / 2;
}

void LinkFigures::throughput(std::uint32_t rttMs, int packetSize) {
    const long double packetBits = static_cast<long double>(packetSize) * kBitsPerByte;
    // The packet's bits over half the round trip, in seconds.
    const long double halfTripS = rttMs > 0 ? (static_cast<long double>(rttMs) / kMsPerSecond) / 2 : kHalfTripAtZeroRttS;
    f_.velocidad = static_cast<double>(packetBits / halfTripS);
}

void LinkFigures::goodEcho() {
    const long double range = surface_.scopeRange();

    if (f_.velocidad > f_.maxbaud) {  // the DNS maximum, for the router as well
        // At the cap, the caption reads 10000 kbps.
        if (f_.velocidad > kThroughputCap) f_.velocidad = kThroughputCap;
        const QString text = figureText(f_.velocidad / kBitsPerKilobit) + kbpsSuffix();
        surface_.setFigureCaption(dns_ ? FigureLabel::lVDNS : FigureLabel::LvRouter, text);
        // The counter must pass 20 before a re-base. At 21 the maximum is replaced and the counter
        // ends at 1 after the increment below.
        if (f_.maxbaud_counter > kRebaseCount) {
            probedMaximum() = f_.velocidad;
            f_.maxbaud_counter = 0;
        }
        f_.maxbaud_counter += 1;
    }

    if (dns_) {
        // Before any good DNS echo, velocidad1 is 0, so the first average equals the figure
        // itself.
        const double previous = f_.velocidad1 == 0 ? f_.velocidad : f_.velocidad1;
        const QString average = averageBaudPrefix() +
                                figureText((static_cast<long double>(f_.velocidad) + previous) / 2 / kBitsPerKilobit) +
                                kbpsSuffix();
        surface_.setFigureCaption(FigureLabel::lprombaud, average);
        surface_.setFigureCaption(FigureLabel::lVProm, average);
        f_.velocidad1 = f_.velocidad;
        // For example, 25600 bit/s gives 50000000 / 25600 = 1953.125, which rounds up to 1954 ms.
        surface_.setTrayAnimateIntervalMs(ceiledFrameTimeMs(kTrayFrameDividend / f_.velocidad));
        surface_.setBitmapAnimatorActive(true);
        // Over the maximum as it stood before this figure; a maximum halved down to 0
        // gives an infinite quotient, which counts as full scale like any other above it.
        f_.porcentaje = static_cast<double>(static_cast<long double>(f_.velocidad) * kPercentScale / f_.maxbaud);
        if (f_.velocidad > f_.maxbaud) f_.maxbaud = f_.velocidad;
        surface_.setFigureCaption(FigureLabel::lmaxbaud, maxBaudPrefix() + figureText(f_.maxbaud));
        if (f_.porcentaje > kFullScalePercent) f_.porcentaje = kFullScalePercent;
        setTrace(ScopeTrace::DNS, range * f_.porcentaje / kPercentScale);
        surface_.setScopePosition(ScopeTrace::TO, 0);
        // velocidad1 was set to the current figure above, so this mean equals it.
        const long double mean = (static_cast<long double>(f_.velocidad) + f_.velocidad1) / 2;
        surface_.setFigureCaption(FigureLabel::lprombaud, averageBaudPrefix() + figureText(mean));
        f_.porcentaje = static_cast<double>(mean * kPercentScale / f_.maxbaud);
        setTrace(ScopeTrace::PROM, f_.porcentaje);
    } else {
        if (f_.velocidad > f_.maxbaudlocal) f_.maxbaudlocal = f_.velocidad;
        // The last DNS figure counts as 0 before the first good DNS echo; no upper limit.
        const long double mean = (static_cast<long double>(f_.velocidad) + f_.velocidad1) / 2;
        // For example, a figure of 400 against a last DNS figure of 0, with the router maximum at
        // 400, gives a mean of 200, which is 50%.
        f_.porcentaje = static_cast<double>(mean * kPercentScale / f_.maxbaudlocal);
        setTrace(ScopeTrace::GW, range * f_.porcentaje / kPercentScale);
    }
}

void LinkFigures::timeout() {
    f_.velocidad = kTimeoutFigure;
    // With the figure at 1, the frame time is 10000000 ms.
    surface_.setTrayAnimateIntervalMs(ceiledFrameTimeMs(kTrayFrameDividendTimeout / f_.velocidad));
    surface_.setBitmapAnimatorActive(false);
    if (dns_) {
        surface_.setFigureCaption(FigureLabel::lmaxbaud, maxBaudPrefix() + figureText(f_.maxbaud));
        // The DNS figure is halved to 0.5 before it is averaged with the last good DNS figure.
        f_.velocidad = f_.velocidad / 2;
        const long double mean = (static_cast<long double>(f_.velocidad) + f_.velocidad1) / 2;
        surface_.setFigureCaption(FigureLabel::lprombaud, averageBaudPrefix() + figureText(mean));
    }
    f_.porcentaje = 0;
    // With a DNS maximum of 10 or less the trace stays at 0. Otherwise, a DNS figure of 0.5, a
    // last figure of 1000 and a maximum of 2000 give 500.25 / 2000 × 100 = 25.0125.
    if (f_.maxbaud > kAverageTraceGuard) {
        f_.porcentaje = static_cast<double>((static_cast<long double>(f_.velocidad) + f_.velocidad1) / 2 * kPercentScale /
                                            f_.maxbaud);
    }
    setTrace(ScopeTrace::PROM, f_.porcentaje);
}

}  // namespace atalaya
