#pragma once

#include "platform/net/IcmpClient.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace atalaya {

// The captions that the link figures write.
enum class FigureLabel {
    lVDNS,      // DNS throughput, kbps
    LvRouter,   // router throughput, kbps
    lVProm,     // DNS average, kbps
    lmaxbaud,   // DNS maximum, bit/s
    lprombaud,  // DNS average
};

// The scope's four traces, by index.
enum class ScopeTrace : int { DNS = 0, TO = 1, PROM = 2, GW = 3 };

// What the probe cycle reads and writes of the main window. The window implements it over
// its controls; tests implement it over plain fields. Every operation mirrors one control
// operation, with that control's rules (an interval write raises "Range check error" on a
// value outside 0..2^32-1 and changes nothing when the value is already in force).
class ProbeSurface {
public:
    virtual ~ProbeSurface() = default;

    // The host text of edDNS (dns) or edRouter, as it stands now.
    virtual QString hostText(bool dns) const = 0;
    // A new ICMP client for one probe.
    virtual std::unique_ptr<IIcmpClient> makeIcmpClient() = 0;

    virtual void setLedColor(std::uint32_t argb) = 0;
    // Sets the status line to a log line made of the event text and returns that line.
    virtual QString showLogLine(const QString& eventText) = 0;
    virtual void setReplyStatusCaption(const QString& caption) = 0;      // lerror
    virtual void setResponseCaption(const QString& caption) = 0;         // lpr
    virtual void setRoundTripAverageCaption(const QString& caption) = 0;  // lpromping
    virtual void setFigureCaption(FigureLabel label, const QString& caption) = 0;

    // The echo memo RT and the event memo RTE.
    virtual void addEchoLine(const QString& line) = 0;
    virtual void scrollEchoToEnd() = 0;
    virtual void trimEchoLines(int lastLines) = 0;
    virtual void addEventLine(const QString& line) = 0;
    virtual void trimEventLines(int lastLines) = 0;

    // The probe timer Timer1.
    virtual std::uint32_t probeIntervalMs() const = 0;
    virtual void setProbeIntervalMs(std::int64_t ms) = 0;
    virtual void setProbeTimerEnabled(bool on) = 0;

    virtual int apagar() const = 0;       // the power-off threshold slApagar, in seconds
    virtual void resetOutageClock() = 0;  // ttrack := 0

    // Whether a file of that name exists, relative names taken from the current folder.
    virtual bool fileExists(const QString& name) const = 0;
    // The wave player.
    virtual QString playerFileName() const = 0;
    virtual void setPlayerFileName(const QString& name) = 0;
    virtual void playSound() = 0;

    virtual void setTrayAnimate(bool on) = 0;
    virtual void setTrayAnimateIntervalMs(std::uint32_t ms) = 0;
    virtual void setBitmapAnimatorActive(bool on) = 0;

    virtual void setScopeActive(bool on) = 0;
    virtual std::int32_t scopePosition(ScopeTrace trace) const = 0;
    virtual void setScopePosition(ScopeTrace trace, std::int32_t pixelsAboveBottom) = 0;
    virtual int scopeRange() const = 0;  // R: the scope's height in pixels

    // The three stored values of the settings file: lpr (the round-trip average), ecos, rechazos.
    virtual void setStoredValues(double promping, std::int32_t ecos, std::int32_t rechazos) = 0;

    // Runs every pending window message (the end of a probe cycle).
    virtual void processMessages() = 0;
};

}  // namespace atalaya
