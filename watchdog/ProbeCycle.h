#pragma once

#include "platform/core/Units.h"
#include "platform/net/IcmpClient.h"
#include "watchdog/LinkFigures.h"
#include "watchdog/ProbeSurface.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <memory>

namespace atalaya {

// The probe cycle's run state, kept by the window between probes. FormCreate sets
// factorT1 to 10 and FormShow sets promping to 0.
struct ProbeState {
    bool pingdns = false;            // host of the probe under way: true = DNS (edDNS), false = router
    bool conectado = false;          // link state: false after a time-out, true after any other DNS outcome
    std::int32_t ecos = 0;           // good echoes, both hosts
    std::int32_t rechazos = 0;       // time-outs, both hosts
    std::int32_t factorT1 = 0;       // divisor of a time-out's first interval write, 10 to 20
    double promping = 0.0;           // running average of the round trip, ms
};

// The probe cycle: every firing of the probe timer echoes the router and then the DNS
// server, and each probe reacts to its outcome (a good echo, a time-out, or any other
// status) on the window through a ProbeSurface.
class ProbeCycle {
public:
    // The LED shows a probe in progress in green and a probe ended in blue.
    static constexpr std::uint32_t kProbingColor = 0xFF00FF00;
    static constexpr std::uint32_t kIdleColor = 0xFF0000FF;

    static constexpr int kPacketSize = 1024;
    static constexpr std::uint16_t kSequenceNumber = 0;  // keeps the client's own
    static constexpr int kReplyStampBytes = 4;           // the reply data start with the send stamp
    static constexpr std::int64_t kIntervalStepMs = 10000;
    static constexpr std::int64_t kTimeoutIntervalMs = 10000;
    static constexpr std::int64_t kTransientIntervalOffsetMs = 100;
    static constexpr std::int32_t kEchoCountLimit = 1000;  // both counters restart past it
    static constexpr double kRoundTripAverageCeilingMs = 1000.0;
    static constexpr std::int32_t kFactorT1First = 10;
    static constexpr std::int32_t kFactorT1Last = 20;

    ProbeCycle(ProbeState& state, LinkFigureState& figures, ProbeSurface& surface, const QLocale& locale = QLocale());

    // One firing of the probe timer: router, then DNS, then the pending window messages.
    // An exception of a probe ends the cycle there.
    void Timer1Timer();

    // One probe of the host that the state's pingdns names. Whatever ends it, the client is freed,
    // the LED shows the idle colour and the probe timer runs again.
    void probar();

    // The 33-character payload of every echo request.
    static const QByteArray& payload();
    // The reply-status caption ("Eco", "Timeout", "Inalcanzable", ...).
    static const QString& replyStatusCaption(ReplyStatusType status);

    static const QString& sinInternetFile();  // "sininternet.wav", played at a time-out
    static const QString& conInternetFile();  // "coninternet.wav", played when the link returns

private:
    void probeSteps(std::unique_ptr<IIcmpClient>& client);
    void growInterval();
    void timeoutIntervalWrites();
    void advanceFactorT1();
    void lossSound();
    void returnSound();
    void countEcho();
    void averageRoundTrip(std::uint32_t rttMs);
    void showResponse();
    void finalSteps(std::unique_ptr<IIcmpClient>& client);

    ProbeState& s_;
    LinkFigureState& figures_;
    ProbeSurface& surface_;
    QLocale locale_;
};

}  // namespace atalaya
