#pragma once

// The window's controls as plain data, for driving the power cycle without a window.
// The serial port is a plain output buffer of 65000 bytes, as the port has, or a real
// atalaya::SerialPort when a test sets `port`.

#include "platform/core/Errors.h"
#include "platform/serial/SerialPort.h"
#include "watchdog/PowerCycle.h"
#include "watchdog/PowerCycleHost.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>

struct PutCommand {
    atalaya::PowerCycleHost::Module module;
    QString state;
};

class FakeCycleHost : public atalaya::PowerCycleHost {
public:
    static constexpr int kClockMax = 1800;

    // Controls
    int t = 60;
    int a = 600, e = 600, i = 600;
    bool led = false;
    QString label;
    std::map<Switch, bool> switches;
    QString nodrText = QStringLiteral("0.0.0.0");

    // What the cycle did
    std::vector<PutCommand> commands;  // every put, in order: the list holds the last
    int procesar = 0;
    std::vector<std::int64_t> intervalsMs;
    QString status;                    // the status line
    QStringList statusLines;           // every line shown on it
    QStringList memo;                  // the event memo
    int sends = 0;
    std::function<void()> onSend;      // runs inside the alert (nested ticks, a failure)

    // Serial port: a buffer of its own, or a real port.
    atalaya::SerialPort* port = nullptr;
    bool isOpen = false;
    int opens = 0;
    int closesWhileOpen = 0;
    int closeCalls = 0;
    std::int64_t queued = 0;
    int writes = 0;
    std::function<void()> onOpen;      // may raise, as a missing device does

    int clock() const override { return t; }
    void setClock(int seconds) override { t = std::clamp(seconds, 0, kClockMax); }
    int apagar() const override { return a; }
    int encender() const override { return e; }
    int iniciar() const override { return i; }
    bool ledLit() const override { return led; }
    void setLedLit(bool lit) override { led = lit; }
    void setClockLabel(const QString& text) override { label = text; }
    bool switchOn(Switch which) const override {
        auto it = switches.find(which);
        return it != switches.end() && it->second;
    }
    QString nodr() const override { return nodrText; }
    void putRelayCommand(Module module, const QString& state) override { commands.push_back({module, state}); }
    void procesarComandos() override { ++procesar; }

    bool portOpen() const override { return port != nullptr ? port->open() : isOpen; }
    void setPortOpen(bool open) override {
        if (!open) {
            ++closeCalls;
            if (portOpen()) ++closesWhileOpen;
        } else if (!portOpen()) {
            if (onOpen) onOpen();
            ++opens;
        }
        if (port != nullptr) {
            port->setOpen(open);
            return;
        }
        if (!open) queued = 0;  // a close discards what was not sent
        isOpen = open;
    }
    void putString(const QByteArray& bytes) override {
        ++writes;
        if (port != nullptr) {
            port->putString(bytes);
            return;
        }
        if (queued + bytes.size() > 65000)
            throw atalaya::Exception(QStringLiteral("Output buffer too small for block"));
        queued += bytes.size();
    }
    std::int64_t queuedBytes() const override { return port != nullptr ? port->queuedBytes() : queued; }

    void setProbeIntervalMs(std::int64_t ms) override { intervalsMs.push_back(ms); }
    QString showLogLine(const QString& eventText) override {
        status = QStringLiteral("<now>") + eventText;
        statusLines << status;
        return status;
    }
    void addEventLine(const QString& line) override { memo << line; }
    void trimEventLines(int lastLines) override {
        while (memo.size() > lastLines) memo.removeFirst();
    }
    void btEnviarClick() override {
        ++sends;
        if (onSend) onSend();
    }

    // Helpers for the tests
    void set(Switch which, bool on) { switches[which] = on; }
    int count(Module module, const QString& state) const {
        return static_cast<int>(std::count_if(commands.begin(), commands.end(), [&](const PutCommand& c) {
            return c.module == module && c.state == state;
        }));
    }
    int count(Module module) const { return count(module, QStringLiteral("V")) + count(module, QStringLiteral("F")); }
};

// The host and the run state that the window keeps between ticks.
struct CycleRig {
    FakeCycleHost host;
    atalaya::PowerCycleState state;

    void tick() { atalaya::PowerCycle(host, state).tick(); }
    void ticks(int n) {
        for (int k = 0; k < n; ++k) tick();
    }
    // Status lines showing the event text so far.
    int shown(const QString& eventText) const {
        return static_cast<int>(std::count_if(host.statusLines.begin(), host.statusLines.end(),
                                               [&](const QString& line) { return line.endsWith(eventText); }));
    }
    // Ticks until the resume step has run `cycles` more times.
    void runCycles(int cycles) {
        const int target = shown(QStringLiteral(" Encendiendo modem ")) + cycles;
        while (shown(QStringLiteral(" Encendiendo modem ")) < target) tick();
    }
};
