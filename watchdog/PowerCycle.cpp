/*
 * Runs the modem power cycle one tick at a time against the window through PowerCycleHost, with
 * its counters and latches kept in a PowerCycleState that outlives the object. tick() moves the
 * outage clock, then compares it with the power-off, power-on and resume thresholds. These
 * comparisons close the port, cut power and write the pattern, restore power and maybe alert,
 * resume, and blink the fault lamp. Each test rereads the clock, so later steps see the zero that
 * resume writes.
 */
#include "watchdog/PowerCycle.h"

#include "platform/serial/SerialOutBuffer.h"
#include "watchdog/LogLine.h"
#include "watchdog/RelayCommand.h"
#include "watchdog/Thresholds.h"

namespace atalaya {

namespace {
const QString kApagando = QStringLiteral(" Apagando modem ");
const QString kEncendiendo = QStringLiteral(" Encendiendo modem ");
}  // namespace

const QByteArray& PowerCycle::serialPattern() {
    static const QByteArray pattern("A5A5A5A5A5A5A5A5A5A5a5A5A5A%A5A5A5A5A5A5A5A5A5A5A5A5A%A%A%A5");
    return pattern;
}

PowerCycle::PowerCycle(PowerCycleHost& host, PowerCycleState& state) : host_(host), s_(state) {}

void PowerCycle::tick() {
    advance();

    if (host_.apagar() > host_.clock()) host_.setPortOpen(false);

    // Bounds are strict: with E = 300, a clock of exactly 300 runs neither this phase nor
    // power-on, and the else branch below clears alerta_fase.
    if (host_.apagar() < host_.clock() && host_.encender() > host_.clock()) powerOff();

    if (host_.encender() < host_.clock() && host_.iniciar() > host_.clock()) {
        powerOn();
    } else {
        s_.alerta_fase = false;  // outside the power-on phase: the next one may alert again
    }

    if (host_.iniciar() < host_.clock()) resume();

    if (host_.apagar() < host_.clock() && host_.iniciar() > host_.clock()) toggleFaultLamp();
}

void PowerCycle::advance() {
    // The clock moves on every other tick: only when the LED was lit.
    const bool lit = host_.ledLit();
    // Only lit ticks advance the clock, so one clock step takes two ticks.
    if (lit) host_.setClock(host_.clock() + 1);
    host_.setLedLit(!lit);
    host_.setClockLabel(minutosSegundos(host_.clock()));
}

void PowerCycle::powerOff() {
    if (host_.switchOn(PowerCycleHost::Switch::SerialPort)) {
        host_.setProbeIntervalMs(kPowerOffProbeIntervalMs);
        logModemLine(kApagando, s_.modem_encendido);
        s_.modem_encendido = false;
        host_.trimEventLines(kMemoLines);
        if (!host_.portOpen()) host_.setPortOpen(true);
        writePattern();
    }
    // Once powerOn has seen a companion monitor address, this command is skipped until resume
    // clears transmitido.
    if (!s_.transmitido) host_.putRelayCommand(PowerCycleHost::Module::Power, kRelayOn);
    if (host_.switchOn(PowerCycleHost::Switch::PowerIo)) host_.procesarComandos();
    // The latch counts one restart per power-off phase; powerOn clears it, so the next phase
    // counts again.
    if (!s_.reinicios_aumentado) ++s_.reinicios;
    s_.reinicios_aumentado = true;
}

void PowerCycle::writePattern() {
    // A full buffer means the line is saturated already: a pattern that it would refuse
    // is left out, and the tick goes on.
    const QByteArray& pattern = serialPattern();
    for (int i = 0; i < kPatternWrites; ++i) {
        // Each write checks the queue afresh, so the second write can still go out if the first
        // was refused and the queue has drained.
        if (host_.queuedBytes() + pattern.size() > kSerialOutBufferBytes) continue;
        host_.putString(pattern);
    }
}

void PowerCycle::powerOn() {
    if (host_.nodr() != kNoDevice) s_.transmitido = true;
    host_.putRelayCommand(PowerCycleHost::Module::Power, kRelayOff);
    if (host_.switchOn(PowerCycleHost::Switch::PowerIo)) host_.procesarComandos();
    s_.reinicios_aumentado = false;
    // With the limit at 2, the third restart is the first to alert.
    if (s_.reinicios > kAlertAfterRestarts && host_.switchOn(PowerCycleHost::Switch::Email) && !s_.alerta_fase) {
        // Marked before the send: ticks that run inside its message box find it set.
        s_.alerta_fase = true;
        host_.btEnviarClick();
    }
}

void PowerCycle::resume() {
    // The status line always shows the event; the memo gets it only when the modem state changes.
    logModemLine(kEncendiendo, !s_.modem_encendido);
    s_.modem_encendido = true;
    host_.trimEventLines(kMemoLines);
    host_.setClock(0);
    s_.transmitido = false;
}

void PowerCycle::toggleFaultLamp() {
    // An empty fv sends kRelayOn first.
    s_.fv = s_.fv == kRelayOn ? kRelayOff : kRelayOn;
    host_.putRelayCommand(PowerCycleHost::Module::FaultLamp, s_.fv);
    if (host_.switchOn(PowerCycleHost::Switch::FaultLampIo)) host_.procesarComandos();
}

void PowerCycle::logModemLine(const QString& eventText, bool enterInMemo) {
    const QString line = host_.showLogLine(eventText);
    if (enterInMemo) host_.addEventLine(line);
}

}  // namespace atalaya
