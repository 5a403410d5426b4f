#pragma once

#include <QString>

#include <cstdint>

// The watchdog's run state: one set per run, shared by the probe cycle, the figures and
// the tick. Everything starts at zero, false or empty; FormCreate and FormShow set the
// values noted below. None of it is persisted (the probe hands three values to the
// settings file as stored values).
struct UnitState {
    // Probe cycle
    bool pingdns = false;            // host of the probe under way: true = DNS (edDNS), false = router
    bool conectado = false;          // link state: false after a time-out, true after any other DNS outcome
    std::int32_t ecos = 0;           // good echoes, both hosts
    std::int32_t rechazos = 0;       // time-outs, both hosts
    std::int32_t factorT1 = 0;       // 10 from FormCreate; divisor of a time-out's first interval write
    double promping = 0.0;           // running average of the round trip, ms; FormShow sets 0

    // Link figures
    double velocidad = 0.0;          // throughput figure of the probe just made, bit/s
    double velocidad1 = 0.0;         // the last good DNS echo's figure
    double maxbaud = 0.0;            // DNS maximum; FormShow sets 1.0
    double maxbaudlocal = 0.0;       // router maximum; FormShow sets 1.0
    std::int32_t maxbaud_counter = 0;
    double porcentaje = 0.0;

    // Tick and power cycle
    std::int32_t reinicios = 0;      // restarts counted; never reset
    bool reinicios_aumentado = false;  // the restart latch
    bool transmitido = false;
    bool modem_encendido = false;    // state of the last modem log line: true = on
    QString fv;                      // state letter of the last fault-lamp command
    bool alerta_fase = false;        // the alert of the power-on phase under way has been started

    // Minutes-and-seconds scratch values and the readings buffer (nothing fills it)
    long double minutos = 0.0L;
    long double segundos = 0.0L;
    QString texto;
};
