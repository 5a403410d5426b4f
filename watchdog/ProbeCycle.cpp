#include "watchdog/ProbeCycle.h"

#include "platform/core/Errors.h"
#include "watchdog/LogLine.h"
#include "watchdog/Thresholds.h"

#include <array>
#include <cmath>
#include <limits>

namespace atalaya {

namespace {

const QString kEjecutandoPing = QStringLiteral(" Ejecutando  Ping ");
const QString kPingOk = QStringLiteral(" Ping ok ");
const QString kPingTimeout = QStringLiteral(" Ping timeout ");
const QString kMs = QStringLiteral(" ms.");
const QString kMsAverage = QStringLiteral("ms.");
const QString kPercent = QStringLiteral("%");

}  // namespace

ProbeCycle::ProbeCycle(ProbeState& state, LinkFigureState& figures, ProbeSurface& surface, const QLocale& locale)
    : s_(state), figures_(figures), surface_(surface), locale_(locale) {}

const QByteArray& ProbeCycle::payload() {
    static const QByteArray data = QByteArrayLiteral("123456789123456789123456789123456");
    return data;
}

const QString& ProbeCycle::replyStatusCaption(ReplyStatusType status) {
    static const std::array<QString, 20> captions = {
        QStringLiteral("Eco"),
        QStringLiteral("Error"),
        QStringLiteral("Timeout"),
        QStringLiteral("Inalcanzable"),
        QStringLiteral("TTL Excedido"),
        QStringLiteral("Paquete muy grande"),
        QStringLiteral("Error de paráametros"),
        QStringLiteral("Error de datagrama"),
        QStringLiteral("Falla de seguridad"),
        QStringLiteral("Source Quench"),
        QStringLiteral("Desviado"),
        QStringLiteral("Marca de tiempo"),
        QStringLiteral("Solicitud de información"),
        QStringLiteral("Solicitud de mascara"),
        QStringLiteral("Enrutado"),
        QStringLiteral("Movil"),
        QStringLiteral("Redireccionado"),
        QStringLiteral("¿Donde etas?"),
        QStringLiteral("Soy ipv6"),
        QStringLiteral("Saltar"),
    };
    const auto index = static_cast<std::size_t>(status);
    if (index >= captions.size()) throw ERangeError();
    return captions[index];
}

const QString& ProbeCycle::sinInternetFile() {
    static const QString name = QStringLiteral("sininternet.wav");
    return name;
}

const QString& ProbeCycle::conInternetFile() {
    static const QString name = QStringLiteral("coninternet.wav");
    return name;
}

void ProbeCycle::Timer1Timer() {
    surface_.setProbeTimerEnabled(false);
    surface_.setScopeActive(true);
    s_.pingdns = false;
    probar();
    s_.pingdns = true;
    probar();
    // The pending window messages run here: ticks, repaints, clicks. A probe timer firing
    // that fell due during the DNS probe waits until this cycle has ended.
    surface_.processMessages();
}

void ProbeCycle::probar() {
    std::unique_ptr<IIcmpClient> client;
    try {
        probeSteps(client);
    } catch (...) {
        // The final steps run whatever ends the probe; the failure goes on to the guard.
        finalSteps(client);
        throw;
    }
    finalSteps(client);
}

void ProbeCycle::finalSteps(std::unique_ptr<IIcmpClient>& client) {
    client.reset();
    surface_.setLedColor(kIdleColor);
    surface_.setProbeTimerEnabled(true);
}

void ProbeCycle::probeSteps(std::unique_ptr<IIcmpClient>& client) {
    const bool dns = s_.pingdns;
    LinkFigures figures(figures_, dns, surface_, locale_);

    surface_.setLedColor(kProbingColor);
    surface_.showLogLine(kEjecutandoPing);
    client = surface_.makeIcmpClient();
    client->setPacketSize(kPacketSize);
    client->setHost(surface_.hostText(dns));
    client->ping(payload(), kSequenceNumber);

    const ReplyStatusType status = client->replyStatusType();
    const bool timedOut = status == ReplyStatusType::rsTimeOut;
    if (timedOut) {
        s_.conectado = false;
        surface_.setTrayAnimate(false);
        surface_.setProbeIntervalMs(kTimeoutIntervalMs);
        figures.timeoutStatus();
    }
    surface_.setReplyStatusCaption(replyStatusCaption(status));

    // A good echo carries the payload back after the send stamp.
    const bool goodEcho = status == ReplyStatusType::rsEcho &&
                          client->replyData().mid(kReplyStampBytes, client->packetSize()) == payload();
    if (goodEcho) {
        const std::uint32_t rttMs = client->msRoundTripTime();
        if (dns) growInterval();
        figures.throughput(rttMs, client->packetSize());
        if (dns) surface_.resetOutageClock();
        figures.goodEcho();
        const QString line = surface_.showLogLine(QLatin1Char(' ') + surface_.hostText(dns) + kPingOk +
                                                  QString::number(rttMs) + kMs);
        if (dns) surface_.addEchoLine(line);
        surface_.scrollEchoToEnd();
        surface_.trimEchoLines(kMemoLines);
        countEcho();
        averageRoundTrip(rttMs);
    }

    if (timedOut) {
        timeoutIntervalWrites();
        advanceFactorT1();
        lossSound();
        figures.timeout();
        const QString line = surface_.showLogLine(QLatin1Char(' ') + surface_.hostText(dns) + kPingTimeout);
        surface_.addEventLine(line);
        if (s_.rechazos == std::numeric_limits<std::int32_t>::max()) throw ERangeError();
        s_.rechazos += 1;
        surface_.trimEventLines(kMemoLines);
    } else if (dns) {
        returnSound();
        s_.conectado = true;
        surface_.setTrayAnimate(true);
    }

    showResponse();
    surface_.setStoredValues(s_.promping, s_.ecos, s_.rechazos);
}

// After a good DNS echo the interval grows by one step, up to the ceiling that the
// power-off threshold sets; the ceiling never goes below that of a 10 s threshold, so a
// short threshold neither fails here nor keeps the outage clock from its reset.
void ProbeCycle::growInterval() {
    surface_.setProbeIntervalMs(static_cast<std::int64_t>(surface_.probeIntervalMs()) + kIntervalStepMs);
    const std::int64_t ceilingMs = probeIntervalCeilingMs(surface_.apagar());
    if (surface_.probeIntervalMs() > ceilingMs) surface_.setProbeIntervalMs(ceilingMs);
}

// A time-out writes a transient interval from the threshold and factorT1, then 10 s. The
// transient value is negative while the threshold is below factorT1 seconds: that write
// is then left out, so the time-out is still counted, sounded and logged.
void ProbeCycle::timeoutIntervalWrites() {
    if (s_.factorT1 > 0) {
        const std::int64_t transientMs =
            static_cast<std::int64_t>(surface_.apagar() / s_.factorT1) * kMsPerSecond -
            kTransientIntervalOffsetMs;
        if (transientMs >= 0) surface_.setProbeIntervalMs(transientMs);
    }
    surface_.setProbeIntervalMs(kTimeoutIntervalMs);
}

void ProbeCycle::advanceFactorT1() {
    s_.factorT1 += 1;
    if (s_.factorT1 > kFactorT1Last) s_.factorT1 = kFactorT1First;
}

// Plays the file the player names, if it exists; "sininternet.wav" first becomes that
// name when it exists in the current folder.
void ProbeCycle::lossSound() {
    if (surface_.fileExists(sinInternetFile())) surface_.setPlayerFileName(sinInternetFile());
    if (surface_.fileExists(surface_.playerFileName())) surface_.playSound();
}

// Plays only when the link was down; "coninternet.wav" becomes the player's file when it
// exists, otherwise the player keeps the name it holds.
void ProbeCycle::returnSound() {
    if (surface_.fileExists(conInternetFile())) surface_.setPlayerFileName(conInternetFile());
    if (surface_.fileExists(surface_.playerFileName()) && !s_.conectado) surface_.playSound();
}

void ProbeCycle::countEcho() {
    s_.ecos += 1;
    if (s_.ecos > kEchoCountLimit) {
        s_.ecos = 0;
        s_.rechazos = 0;
    }
}

void ProbeCycle::averageRoundTrip(std::uint32_t rttMs) {
    if (s_.promping == 0) {
        s_.promping = rttMs;
    } else {
        s_.promping = static_cast<double>((static_cast<long double>(rttMs) + s_.promping) / 2);
    }
    if (s_.promping > kRoundTripAverageCeilingMs) s_.promping = kRoundTripAverageCeilingMs;
}

// The response percentage is cut, not rounded; with no good echo counted it keeps its text.
void ProbeCycle::showResponse() {
    if (s_.ecos > 0) {
        const long double share = static_cast<long double>(static_cast<std::int64_t>(s_.ecos) * kPercentScale) /
                                  (static_cast<std::int64_t>(s_.rechazos) + s_.ecos);
        surface_.setResponseCaption(QString::number(static_cast<qint64>(std::trunc(share))) + kPercent);
    }
    surface_.setRoundTripAverageCaption(QString::number(static_cast<qint64>(std::trunc(s_.promping))) + kMsAverage);
}

}  // namespace atalaya
