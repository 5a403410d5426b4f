#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace atalaya {

// What the power cycle needs of the main window, one operation per control it reads or
// writes. The window implements it over its controls; tests implement it with plain data.
// Every read is made at the moment the cycle asks, so a step sees what an earlier step
// (or a tick nested inside the alert) changed.
class PowerCycleHost {
public:
    enum class Module { Power, FaultLamp };  // the two relay IO modules
    enum class Switch { SerialPort, PowerIo, FaultLampIo, Email };

    virtual ~PowerCycleHost() = default;

    // The outage clock `ttrack`; a write is clamped to 0..1800.
    virtual int clock() const = 0;
    virtual void setClock(int seconds) = 0;

    // The thresholds `slApagar`, `SlEncender`, `Sliniciar`, in seconds.
    virtual int apagar() const = 0;
    virtual int encender() const = 0;
    virtual int iniciar() const = 0;

    // The track LED's lit state.
    virtual bool ledLit() const = 0;
    virtual void setLedLit(bool lit) = 0;

    // The clock label `ltiempo`.
    virtual void setClockLabel(const QString& text) = 0;

    virtual bool switchOn(Switch which) const = 0;

    // The companion monitor's address `edNODR`.
    virtual QString nodr() const = 0;

    // Builds the module's relay command with the given state from its address and relay
    // fields as they stand, and puts it in the command list (replacing what it held).
    virtual void putRelayCommand(Module module, const QString& state) = 0;
    virtual void procesarComandos() = 0;

    // The serial port `ComPort`.
    virtual bool portOpen() const = 0;
    virtual void setPortOpen(bool open) = 0;
    virtual void putString(const QByteArray& bytes) = 0;
    virtual std::int64_t queuedBytes() const = 0;

    // The probe timer's interval.
    virtual void setProbeIntervalMs(std::int64_t ms) = 0;

    // Shows a log line of the event text on the status line and returns that line.
    virtual QString showLogLine(const QString& eventText) = 0;
    // The event memo `RTE`.
    virtual void addEventLine(const QString& line) = 0;
    virtual void trimEventLines(int lastLines) = 0;

    // The alert e-mail trigger.
    virtual void btEnviarClick() = 0;
};

}  // namespace atalaya
