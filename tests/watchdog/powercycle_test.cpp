// The outage clock and the power cycle, driven tick by tick over plain data.
#include "tests/watchdog/FakeCycleHost.h"

#include "platform/core/EventGuard.h"

#include <gtest/gtest.h>

namespace {

using Module = atalaya::PowerCycleHost::Module;
using Switch = atalaya::PowerCycleHost::Switch;

// Status and memo texts. rig.shown counts how often a text was shown, and the memo entries are
// expected as kNow followed by one of these texts.
const QString kApagando = QStringLiteral(" Apagando modem ");
const QString kEncendiendo = QStringLiteral(" Encendiendo modem ");
const QString kNow = QStringLiteral("<now>");
// Command states. stepsRun reads a V command to the power module as step 5 and an F command as
// step 6.
const QString kV = QStringLiteral("V");
const QString kF = QStringLiteral("F");

// Which of the steps after the clock ran on one tick, as the digits 4 to 8.
QString stepsRun(const CycleRig& rig) {
    // Each digit is added only when its counter is nonzero, so the text lists the steps in the
    // fixed order 4 to 8, not the order they ran. The counters accumulate, so the text describes
    // one tick only on a fresh rig.
    QString steps;
    if (rig.host.closeCalls > 0) steps += QLatin1Char('4');
    if (rig.host.count(Module::Power, kV) > 0) steps += QLatin1Char('5');
    if (rig.host.count(Module::Power, kF) > 0) steps += QLatin1Char('6');
    if (rig.shown(kEncendiendo) > 0) steps += QLatin1Char('7');
    if (rig.host.count(Module::FaultLamp) > 0) steps += QLatin1Char('8');
    return steps;
}

// By the cases of StepsThatRunByClockValue, a clock value t closes the port for t < a. It puts the
// power V command for a < t < e, the F command for e < t < i, and the fault-lamp command for a < t
// < i. It runs the resume step for t > i. Every bound is strict.
void setThresholds(CycleRig& rig, int a, int e, int i) {
    rig.host.a = a;
    rig.host.e = e;
    rig.host.i = i;
}

}  // namespace

TEST(SerialPattern, IsSixtyBytesOfPairsWithTheirFourOddOnes) {
    const QByteArray& p = atalaya::PowerCycle::serialPattern();
    ASSERT_EQ(p.size(), 60);
    EXPECT_EQ(p, QByteArray("A5A5A5A5A5A5A5A5A5A5a5A5A5A%A5A5A5A5A5A5A5A5A5A5A5A5A%A%A%A5"));
    EXPECT_EQ(p.count('A'), 29);
    EXPECT_EQ(p.count('a'), 1);
    EXPECT_EQ(p.count('5'), 26);
    EXPECT_EQ(p.count('%'), 4);
    for (int pair = 1; pair <= 30; ++pair) {
        SCOPED_TRACE(pair);
        // Pair k starts at byte 2(k-1), so pair 14 fills bytes 26 and 27, and its second byte is
        // the percent sign.
        const int first = (pair - 1) * 2;
        const bool percent = pair == 14 || (pair >= 27 && pair <= 29);
        EXPECT_EQ(p.at(first), pair == 11 ? 'a' : 'A');
        EXPECT_EQ(p.at(first + 1), percent ? '%' : '5');
    }
}

TEST(PowerCycle, StepsThatRunByClockValue) {
    struct Case {
        int a, e, i, t;
        const char* steps;
    };
    // With a=10, e=20, i=30, t=15 lies inside both (10,20) and (10,30), which gives "58", and t=25
    // gives "68". t=10 and t=30 fall on a bound and run nothing. t=31 passes i and resumes.
    const Case cases[] = {
        {10, 20, 30, 0, "4"},   {10, 20, 30, 9, "4"},   {10, 20, 30, 10, ""},  {10, 20, 30, 15, "58"},
        {10, 20, 30, 20, "8"},  {10, 20, 30, 25, "68"}, {10, 20, 30, 30, ""},  {10, 20, 30, 31, "7"},
        {600, 600, 600, 599, "4"}, {600, 600, 600, 600, ""}, {600, 600, 600, 601, "7"},
        {10, 10, 20, 10, ""},   {10, 10, 20, 15, "68"}, {10, 11, 20, 11, "8"}, {10, 15, 16, 16, ""},
        {0, 5, 10, 0, ""},      {0, 5, 10, 3, "58"},    {10, 20, 1800, 1800, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("A=%1 E=%2 I=%3 t=%4").arg(c.a).arg(c.e).arg(c.i).arg(c.t).toStdString());
        CycleRig rig;
        setThresholds(rig, c.a, c.e, c.i);
        rig.host.t = c.t;  // the LED is unlit: this tick does not advance the clock
        rig.tick();
        EXPECT_EQ(stepsRun(rig), QString::fromLatin1(c.steps));
        // Only the resume step resets the clock. Every other row leaves t as it was set, because
        // this single tick finds the LED unlit.
        EXPECT_EQ(rig.host.t, QString::fromLatin1(c.steps).contains(QLatin1Char('7')) ? 0 : c.t);
    }
}

TEST(PowerCycle, ClockAdvancesOnTicksThatFindTheLedLit) {
    CycleRig rig;
    std::vector<int> clock;
    std::vector<bool> lit;
    // The LED toggles on every tick, and the clock advances only on a tick that finds it lit, so
    // each new value is held for two ticks. The clock ends at 63 seconds, which shows as "01:03".
    for (int k = 0; k < 6; ++k) {
        rig.tick();
        clock.push_back(rig.host.t);
        lit.push_back(rig.host.led);
    }
    EXPECT_EQ(clock, (std::vector<int>{60, 61, 61, 62, 62, 63}));
    EXPECT_EQ(lit, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_EQ(rig.host.label, QStringLiteral("01:03"));
}

TEST(PowerCycle, StartValuesRunOnlyTheResumeStepAt601) {
    CycleRig rig;
    // Even with every switch on, the start values behave like the 600, 600, 600 row: only closes
    // below 600, then the resume step at 601.
    for (Switch s : {Switch::SerialPort, Switch::PowerIo, Switch::FaultLampIo, Switch::Email}) rig.host.set(s, true);
    int ticks = 0;
    while (rig.shown(kEncendiendo) == 0) {
        const int closesBefore = rig.host.closeCalls;
        rig.tick();
        ++ticks;
        if (rig.shown(kEncendiendo) == 0) ASSERT_EQ(rig.host.closeCalls - closesBefore, rig.host.t < 600 ? 1 : 0);
        else EXPECT_EQ(rig.host.closeCalls, closesBefore);  // the clock stood at 601
    }
    // From the start value 60, each of the 541 advances up to 601 takes two ticks, which makes
    // 1082 ticks.
    EXPECT_EQ(ticks, 2 * (601 - 60));
    EXPECT_EQ(rig.host.label, QStringLiteral("10:01"));
    EXPECT_EQ(rig.host.t, 0);
    EXPECT_EQ(rig.host.memo, QStringList{kNow + kEncendiendo});
    EXPECT_TRUE(rig.host.commands.empty());
    EXPECT_EQ(rig.host.opens, 0);
    EXPECT_EQ(rig.host.writes, 0);
    EXPECT_EQ(rig.host.procesar, 0);
    EXPECT_EQ(rig.host.sends, 0);
    EXPECT_TRUE(rig.host.intervalsMs.empty());
    EXPECT_EQ(rig.state.reinicios, 0);

    // After the resume tick, one tick sees the clock at 0 before the next one advances it to 1.
    rig.tick();
    EXPECT_EQ(rig.host.label, QStringLiteral("00:00"));
    rig.tick();
    EXPECT_EQ(rig.host.t, 1);
}

TEST(PowerCycle, PowerOffPhaseWritesThePatternTwicePerTick) {
    CycleRig rig;
    setThresholds(rig, 300, 320, 340);
    rig.host.set(Switch::SerialPort, true);
    rig.host.t = 295;
    while (rig.host.t < 321) rig.tick();
    // Values 301 to 319 lie strictly between a=300 and e=320, and two ticks see each one: 19 × 2 =
    // 38 ticks. Each tick makes two 60-byte writes, for 76 writes and 4560 bytes. The port is
    // opened once and stays open, and the phase counts one restart.
    const int powerOffTicks = rig.host.count(Module::Power, kV);
    EXPECT_EQ(powerOffTicks, 38);
    EXPECT_EQ(rig.host.writes, 76);
    EXPECT_EQ(rig.host.queued, 76 * 60);
    EXPECT_EQ(rig.host.opens, 1);
    EXPECT_EQ(rig.host.intervalsMs, std::vector<std::int64_t>(38, 60000));
    EXPECT_EQ(rig.shown(kApagando), 38);
    EXPECT_EQ(rig.state.reinicios, 1);
    EXPECT_TRUE(rig.host.isOpen);
}

TEST(PowerCycle, ThresholdsShapeEachCycle) {
    struct Case {
        int a, e, i;
        int powerOn, powerOff, faultLamp, restarts, opens, closeCalls, closesWhileOpen;
    };
    // Three cycles from a clock at 0, then the tick after the last resume step. A clock
    // value reached by an advance is seen by two ticks, the start value by one.
    const Case cases[] = {
        {10, 15, 20, 24, 24, 54, 3, 3, 58, 3},
        {10, 10, 20, 0, 54, 54, 0, 0, 58, 0},  // E = A: no power-off phase
        {10, 11, 20, 0, 48, 54, 0, 0, 58, 0},  // E = A + 1: none either
        {10, 15, 16, 24, 0, 30, 1, 3, 58, 3},  // I = E + 1: no power-on phase, the latch stays set
        {0, 5, 10, 24, 24, 54, 3, 1, 0, 0},    // A = 0: the port is never closed
    };
    // Worked for 10, 15, 20. The V command runs at 11 to 14, 8 ticks a cycle, so 24 over three
    // cycles. The F command runs at 16 to 19, also 24. The lamp runs at 11 to 19, 18 a cycle, so
    // 54. Closes run at 0 to 9, 19 ticks a cycle because one tick sees 0: that makes 57, and the
    // final tick at 0 makes 58. With E = A + 1 the F phase is 12 to 19, 16 ticks a cycle, 48 in
    // all.
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("A=%1 E=%2 I=%3").arg(c.a).arg(c.e).arg(c.i).toStdString());
        CycleRig rig;
        setThresholds(rig, c.a, c.e, c.i);
        rig.host.set(Switch::SerialPort, true);
        rig.host.t = 0;
        rig.runCycles(3);
        rig.tick();
        EXPECT_EQ(rig.host.count(Module::Power, kV), c.powerOn);
        EXPECT_EQ(rig.host.count(Module::Power, kF), c.powerOff);
        EXPECT_EQ(rig.host.count(Module::FaultLamp), c.faultLamp);
        EXPECT_EQ(rig.state.reinicios, c.restarts);
        EXPECT_EQ(rig.host.opens, c.opens);
        EXPECT_EQ(rig.host.closeCalls, c.closeCalls);
        EXPECT_EQ(rig.host.closesWhileOpen, c.closesWhileOpen);
        // The port is left open at the end only when A = 0, because then no tick ever closes it.
        EXPECT_EQ(rig.host.isOpen, c.a == 0 && c.opens > 0);
    }
}

TEST(PowerCycle, ClockStopsAt1800AndTheResumeStepNeverRuns) {
    CycleRig rig;
    setThresholds(rig, 10, 20, 1800);
    rig.host.set(Switch::SerialPort, true);
    rig.host.isOpen = true;
    rig.host.t = 1795;
    // From 1795 the clock climbs to 1800 and stops there. With i = 1800 the resume step needs t >
    // 1800, so it never runs, and since t stays above a no close runs either.
    rig.ticks(40);
    EXPECT_EQ(rig.host.t, 1800);
    EXPECT_EQ(rig.host.label, QStringLiteral("30:00"));
    EXPECT_EQ(rig.shown(kEncendiendo), 0);
    EXPECT_TRUE(rig.host.isOpen);
    EXPECT_EQ(rig.host.closeCalls, 0);
    const auto commandsAt1800 = rig.host.commands.size();
    rig.ticks(4);
    EXPECT_EQ(rig.host.commands.size(), commandsAt1800);  // at 1800 = I nothing but the blink runs
}

TEST(PowerCycle, RestartLatchHoldsAcrossACycleThatAGoodEchoCutsShort) {
    CycleRig rig;
    setThresholds(rig, 10, 15, 20);
    rig.host.t = 10;
    while (rig.host.t < 12) rig.tick();
    EXPECT_EQ(rig.state.reinicios, 1);
    EXPECT_TRUE(rig.state.reinicios_aumentado);

    // Setting the clock back to 0 skips the F phase, so the latch stays set and the next V phase,
    // at 11 to 14, adds no restart.
    rig.host.t = 0;  // a good DNS echo
    while (rig.host.t < 14) rig.tick();
    EXPECT_EQ(rig.state.reinicios, 1);  // this power-off phase counts none

    while (rig.host.t < 16) rig.tick();
    // The tick that advances the clock to 16 runs the F step, which clears the latch. After a full
    // cycle, the next V phase then counts the second restart.
    EXPECT_FALSE(rig.state.reinicios_aumentado);  // a power-on tick clears the latch
    rig.runCycles(1);
    while (rig.host.t < 11) rig.tick();
    EXPECT_EQ(rig.state.reinicios, 2);
}

TEST(PowerCycle, TransmitidoHoldsBackThePowerOnCommandUntilAResumeStep) {
    struct Case {
        const char* nodr;
        int powerOnCommandsAfterEcho;
    };
    const Case cases[] = {{"0.0.0.0", 8}, {"10.0.0.9", 0}, {"0.0.0.0 ", 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodr);
        CycleRig rig;
        setThresholds(rig, 10, 15, 20);
        rig.host.nodrText = QString::fromLatin1(c.nodr);
        rig.host.t = 15;
        while (rig.host.t < 17) rig.tick();  // into the power-on phase
        // Jumping back to 0 from inside the F phase leaves transmitido set, because no resume step
        // ran.
        rig.host.t = 0;                      // a good DNS echo
        const int before = rig.host.count(Module::Power, kV);
        while (rig.host.t < 15) rig.tick();  // the next power-off phase
        EXPECT_EQ(rig.host.count(Module::Power, kV) - before, c.powerOnCommandsAfterEcho);

        // After the resume step has cleared transmitido, the next V phase puts all 8 commands
        // whatever the text.
        rig.runCycles(1);  // the resume step clears it
        EXPECT_FALSE(rig.state.transmitido);
        const int afterResume = rig.host.count(Module::Power, kV);
        while (rig.host.t < 15) rig.tick();
        EXPECT_EQ(rig.host.count(Module::Power, kV) - afterResume, 8);
    }
}

TEST(PowerCycle, ModemLinesEnterTheEventMemoOncePerChange) {
    struct Case {
        bool serialSwitch;
        QStringList memo;
        int apagandoShown;
    };
    // With the serial switch on, the first V phase adds no memo line, because modem_encendido
    // starts false. The first resume adds Encendiendo, the second V phase adds Apagando once for
    // its 8 ticks, and the second resume adds Encendiendo again. The status line and the interval
    // follow the switch: 8 of each per V phase.
    const Case cases[] = {
        {true, {kNow + kEncendiendo, kNow + kApagando, kNow + kEncendiendo}, 16},
        {false, {kNow + kEncendiendo}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serialSwitch);
        CycleRig rig;
        setThresholds(rig, 10, 15, 20);
        rig.host.set(Switch::SerialPort, c.serialSwitch);
        rig.host.t = 0;
        rig.runCycles(2);
        EXPECT_EQ(rig.host.memo, c.memo);
        EXPECT_EQ(rig.shown(kApagando), c.apagandoShown);
        EXPECT_EQ(rig.shown(kEncendiendo), 2);
        EXPECT_EQ(static_cast<int>(rig.host.intervalsMs.size()), c.apagandoShown);
        EXPECT_EQ(rig.host.opens, c.serialSwitch ? 2 : 0);
        // The switch does not hold back the relay command or the restart.
        EXPECT_EQ(rig.host.count(Module::Power, kV), 16);
        EXPECT_EQ(rig.state.reinicios, 2);
        EXPECT_TRUE(rig.state.modem_encendido);
    }
}

TEST(PowerCycle, ModemLinesCutTheEventMemoToNineLines) {
    struct Case {
        int t;
        bool modemEncendido;
        QString lastLine;
    };
    // A memo of 12 lines is cut to 9 even when the tick adds nothing, and the newest line stays
    // last. Apagando is added only on a V tick with modem_encendido true, and Encendiendo only on
    // a resume step with it false.
    const Case cases[] = {
        {12, true, kNow + kApagando},   {12, false, QStringLiteral("line 12")},
        {21, false, kNow + kEncendiendo}, {21, true, QStringLiteral("line 12")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        CycleRig rig;
        setThresholds(rig, 10, 15, 20);
        rig.host.set(Switch::SerialPort, true);
        for (int n = 1; n <= 12; ++n) rig.host.memo << QStringLiteral("line %1").arg(n);
        rig.host.t = c.t;
        rig.state.modem_encendido = c.modemEncendido;
        rig.tick();
        EXPECT_EQ(rig.host.memo.size(), 9);
        EXPECT_EQ(rig.host.memo.last(), c.lastLine);
    }
}

TEST(PowerCycle, FaultLampCommandStartsWithVAndAlternates) {
    CycleRig rig;
    setThresholds(rig, 10, 15, 20);
    rig.host.t = 0;
    QStringList states;
    // The loop stops at the first resume step. Ticks that put no command are skipped, so states
    // gets one entry per lamp tick: 11 to 19, two ticks each, 18 in all.
    while (rig.shown(kEncendiendo) == 0) {
        const auto before = rig.host.commands.size();
        rig.tick();
        if (rig.host.commands.size() == before) continue;
        // The fault-lamp command comes last, so the list is left holding it.
        EXPECT_EQ(rig.host.commands.back().module, Module::FaultLamp);
        states << rig.host.commands.back().state;
    }
    ASSERT_EQ(states.size(), 18);
    for (int k = 0; k < states.size(); ++k) EXPECT_EQ(states[k], k % 2 == 0 ? kV : kF) << k;
    // After an even number of toggles that began with V, the last state, kept in fv, is F.
    EXPECT_EQ(rig.state.fv, kF);
}

TEST(PowerCycle, ProcesarComandosFollowsTheCommandsOfModulesSwitchedOn) {
    struct Case {
        bool powerIo, faultLampIo;
        int calls;
    };
    // One cycle of 10, 15, 20: 8 power-off, 8 power-on and 18 fault-lamp ticks.
    const Case cases[] = {{false, false, 0}, {true, false, 16}, {false, true, 18}, {true, true, 34}};
    // procesar counts follow the modules switched on. PowerIo gives 16 power commands (8 V and 8
    // F), FaultLampIo gives 18 lamp commands, and both give 34.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        CycleRig rig;
        setThresholds(rig, 10, 15, 20);
        rig.host.set(Switch::PowerIo, c.powerIo);
        rig.host.set(Switch::FaultLampIo, c.faultLampIo);
        rig.host.t = 0;
        rig.runCycles(1);
        EXPECT_EQ(rig.host.procesar, c.calls);
    }
}

TEST(PowerCycle, MissingPortIsLoggedEveryPowerOffTickAndEndsIt) {
    CycleRig rig;
    setThresholds(rig, 10, 15, 20);
    rig.host.set(Switch::SerialPort, true);
    const QString missing = QStringLiteral("ie_BadId - Specified comport doesn't exist");
    // Every open throws. dispatch hands the exception to the sink set next, so each tick that
    // tries to open is logged and ends there. setExceptionSink returns the earlier sink, which is
    // put back after the loop.
    rig.host.onOpen = [&] { throw atalaya::Exception(missing); };
    QStringList logged;
    const auto previous = atalaya::setExceptionSink([&](const QString& m) { logged << m; });
    // Setting modem_encendido to true lets the first V phase add its Apagando memo line.
    rig.state.modem_encendido = true;
    rig.host.t = 0;
    while (rig.shown(kEncendiendo) == 0) atalaya::dispatch([&] { rig.tick(); });
    atalaya::setExceptionSink(previous);

    EXPECT_EQ(logged, QStringList(8, missing));
    // What comes before the open is done: interval, status line, memo line and its flag.
    EXPECT_EQ(rig.shown(kApagando), 8);
    EXPECT_EQ(rig.host.intervalsMs.size(), 8u);
    EXPECT_EQ(rig.host.memo, (QStringList{kNow + kApagando, kNow + kEncendiendo}));
    EXPECT_EQ(rig.host.writes, 0);
    EXPECT_EQ(rig.host.count(Module::Power, kV), 0);
    EXPECT_EQ(rig.state.reinicios, 0);
    // 18 - 8 = 10: two ticks at 15 and two each at 16 to 19. The 8 V ticks end at the failed open,
    // before the lamp step.
    EXPECT_EQ(rig.host.count(Module::FaultLamp), 18 - 8);  // toggled only outside the power-off phase
    EXPECT_EQ(rig.host.count(Module::Power, kF), 8);
}

TEST(PowerCycle, PatternThatTheFullBufferWouldRefuseIsLeftOut) {
    struct Case {
        std::int64_t freeBytes;
        int writes;
    };
    // queued is set so that freeBytes remain below 65000, and each 60-byte write goes out only if
    // it fits. 120 free bytes take two writes, 119 and 60 take one, and 59 and 0 take none.
    const Case cases[] = {{120, 2}, {119, 1}, {60, 1}, {59, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        CycleRig rig;
        setThresholds(rig, 10, 15, 20);
        rig.host.set(Switch::SerialPort, true);
        rig.host.isOpen = true;
        rig.host.queued = 65000 - c.freeBytes;
        // t=12 is a V tick, so it writes, puts the V command, counts the restart and turns the
        // lamp to V.
        rig.host.t = 12;
        ASSERT_NO_THROW(rig.tick());
        EXPECT_EQ(rig.host.writes, c.writes);
        EXPECT_EQ(rig.host.queued, 65000 - c.freeBytes + 60 * c.writes);
        // The rest of the tick runs.
        EXPECT_EQ(rig.host.count(Module::Power, kV), 1);
        EXPECT_EQ(rig.state.reinicios, 1);
        EXPECT_EQ(rig.host.count(Module::FaultLamp, kV), 1);
    }
}

TEST(PowerCycle, AlertRunsOncePerPowerOnPhaseAfterTheThirdRestart) {
    struct Case {
        std::int32_t reiniciosAtStart;
        bool email;
        int cycles;
        int sends;
    };
    // The alert goes out on the first F tick, 16, of each phase once reinicios has reached 3.
    // Starting from 0, the V phases of cycles 1 to 3 bring it to 3, so cycles 3 and 4 send.
    // Starting from 2, the first cycle already sends.
    const Case cases[] = {
        {0, true, 4, 2},   // cycles 3 and 4
        {2, true, 1, 1},
        {3, true, 2, 2},
        {3, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.reiniciosAtStart).arg(c.email).arg(c.cycles).toStdString());
        CycleRig rig;
        setThresholds(rig, 10, 15, 20);
        rig.host.set(Switch::Email, c.email);
        rig.state.reinicios = c.reiniciosAtStart;
        std::vector<int> sentAt;
        rig.host.onSend = [&] { sentAt.push_back(rig.host.t); };
        rig.host.t = 0;
        rig.runCycles(c.cycles);
        EXPECT_EQ(rig.host.sends, c.sends);
        // Each on the first tick of its phase.
        EXPECT_EQ(sentAt, std::vector<int>(c.sends, 16));
    }
}

TEST(PowerCycle, AlertWaitsForItsConditionsWithinThePhase) {
    CycleRig rig;
    setThresholds(rig, 10, 15, 20);
    rig.state.reinicios = 3;
    rig.host.t = 0;
    while (rig.host.t < 18) rig.tick();
    EXPECT_EQ(rig.host.sends, 0);
    // Turning on the switch at 18, still inside the F phase, sends on the next tick. The phase is
    // then marked, so its later ticks send nothing.
    rig.host.set(Switch::Email, true);
    rig.tick();
    EXPECT_EQ(rig.host.sends, 1);
    while (rig.host.t < 20) rig.tick();
    EXPECT_EQ(rig.host.sends, 1);
    rig.runCycles(2);  // the rest of this cycle, and the whole next one
    EXPECT_EQ(rig.host.sends, 2);
}

TEST(PowerCycle, TicksInsideTheSendAlertOnlyInALaterPhase) {
    struct Case {
        int nestedTicks;  // ticks that run while the first send's message box is open
        int sends;
        int maxDepth;
    };
    const Case cases[] = {
        {4, 1, 1},   // still the same power-on phase
        {44, 2, 2},  // through the resume step into the next power-on phase
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nestedTicks);
        CycleRig rig;
        setThresholds(rig, 10, 15, 20);
        rig.host.set(Switch::Email, true);
        rig.state.reinicios = 3;
        int depth = 0, maxDepth = 0;
        // onSend runs more ticks from inside the send, the way an event loop under a message box
        // would. 4 ticks stay within the F phase, which is already marked. 44 ticks pass the
        // resume step into the next F phase, where a second, nested send starts.
        rig.host.onSend = [&] {
            maxDepth = std::max(maxDepth, ++depth);
            if (depth == 1 && rig.host.sends == 1) rig.ticks(c.nestedTicks);
            --depth;
        };
        rig.host.t = 15;
        rig.ticks(2);  // the first power-on tick starts the send
        EXPECT_EQ(rig.host.sends, c.sends);
        EXPECT_EQ(maxDepth, c.maxDepth);
    }
}

TEST(PowerCycle, FailedAlertEndsItsTickAndKeepsThePhaseMarked) {
    CycleRig rig;
    setThresholds(rig, 10, 15, 20);
    rig.host.set(Switch::Email, true);
    rig.state.reinicios = 3;
    // The send throws on the first F tick at 16. The F relay command is already put and the latch
    // is cleared, but the lamp step after it is skipped. The phase stays marked, so no retry
    // follows before the next cycle's F phase. That second failure goes through dispatch and is
    // logged once.
    rig.host.onSend = [] { throw atalaya::Exception(QStringLiteral("Problemas de envío")); };
    rig.host.t = 15;
    rig.tick();
    const auto lampBefore = rig.host.count(Module::FaultLamp);
    EXPECT_THROW(rig.tick(), atalaya::Exception);
    EXPECT_EQ(rig.host.count(Module::FaultLamp), lampBefore);  // its toggling was skipped
    EXPECT_EQ(rig.host.commands.back().state, kF);             // the power relay command was put
    EXPECT_FALSE(rig.state.reinicios_aumentado);
    while (rig.host.t < 20) EXPECT_NO_THROW(rig.tick());
    EXPECT_EQ(rig.host.sends, 1);
    rig.runCycles(1);
    QStringList logged;
    const auto previous = atalaya::setExceptionSink([&](const QString& m) { logged << m; });
    while (rig.host.t < 16) atalaya::dispatch([&] { rig.tick(); });
    atalaya::setExceptionSink(previous);
    EXPECT_EQ(rig.host.sends, 2);
    EXPECT_EQ(logged, QStringList{QStringLiteral("Problemas de envío")});
}
