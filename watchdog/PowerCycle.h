#pragma once

#include "watchdog/PowerCycleHost.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace atalaya {

// The power cycle's run state, kept by the window between ticks.
struct PowerCycleState {
    std::int32_t reinicios = 0;        // restarts counted; never reset
    bool reinicios_aumentado = false;  // the restart latch
    bool transmitido = false;          // a power-on phase found a companion monitor since the last resume
    bool modem_encendido = false;      // state of the last modem log line: true = on
    QString fv;                        // state letter of the last fault-lamp command
    // The alert of the power-on phase under way has been started: once per phase, even
    // when ticks run nested inside its send.
    bool alerta_fase = false;
};

// One tick of the outage clock and the power cycle, over the window's controls as the
// host offers them and the run state it keeps. The steps, in this order:
//   1 advance the clock when the LED was lit      5 power-off phase   A < t < E
//   2 blink the LED                                6 power-on phase    E < t < I
//   3 show the clock as minutes and seconds        7 resume step       t > I
//   4 close the port while t < A                   8 fault-lamp toggle A < t < I
// Every comparison is strict, and every step reads the clock and the thresholds afresh.
// A failure of the host (the port cannot be opened, the alert raises) ends the tick where
// it happens; what came before stays done.
class PowerCycle {
public:
    static constexpr std::int64_t kPowerOffProbeIntervalMs = 60000;
    static constexpr int kPatternWrites = 2;        // writes of the pattern per power-off tick
    static constexpr std::int32_t kAlertAfterRestarts = 2;  // the alert needs more than this

    // The 60 bytes written to the modem's switch line, byte for byte.
    static const QByteArray& serialPattern();

    PowerCycle(PowerCycleHost& host, PowerCycleState& state);

    void tick();

private:
    void advance();
    void powerOff();
    void powerOn();
    void resume();
    void toggleFaultLamp();
    void writePattern();
    void logModemLine(const QString& eventText, bool enterInMemo);

    PowerCycleHost& host_;
    PowerCycleState& s_;
};

}  // namespace atalaya
