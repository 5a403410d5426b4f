// The tick, the readings timer and the one-shot timer on the real main window, with the
// serial port pointed at ptys that the tests make.
#include "platform/core/EventGuard.h"
#include "platform/core/Timer.h"
#include "platform/serial/SerialPort.h"
#include "platform/widgets/Led.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/Slider.h"
#include "tests/support/Pty.h"
#include "tests/support/WindowFixture.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {


// A bound against hanging on a fault; no result depends on it.
constexpr int kWaitBoundMs = 30000;

// Builds the real main window with all four of its timers stopped, so each test calls the handler
// it checks. It also records in put every command row the window adds to lcomandos.
class TickWindow : public ::testing::Test {
protected:
    void SetUp() override {
        w = atalaya::test::makeShownWindow();
        // Nothing runs behind the test's back: each test drives the handler it is about.
        for (atalaya::Timer* t : {w->form().Timer1, w->form().Tick, w->form().TLecturas, w->form().Tout})
            t->setEnabled(false);
        // Each row inserted into the list is appended to put, so put keeps every command a tick
        // issued. commandList() only shows what the list holds afterwards, and after a tick that
        // puts commands the list holds only the last one.
        QObject::connect(w->form().lcomandos->model(), &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) put << w->form().lcomandos->item(row)->text();
                         });
    }

    // The three sliders act as clock thresholds. Every test passes them in non-decreasing order.
    // With 10, 15, 20, a clock of 11 is in the power-off phase, and 20 is the resume step.
    void setThresholds(int a, int e, int i) {
        w->form().slApagar->setValue(a);
        w->form().SlEncender->setValue(e);
        w->form().Sliniciar->setValue(i);
    }
    // Loops until the clock reaches seconds. The target must come before the resume threshold,
    // because the resume step sets the clock back to 0 and the loop would then never end.
    void tickUntilClock(int seconds) {
        while (w->form().ttrack->value() < seconds) w->TickTimer();
    }
    QStringList commandList() const {
        QStringList items;
        for (int row = 0; row < w->form().lcomandos->count(); ++row) items << w->form().lcomandos->item(row)->text();
        return items;
    }

    // Declared before w, so the window is destroyed before dir.
    atalaya::test::TestProgramDir dir;
    std::unique_ptr<TFMainAtalayaTCP> w;
    QStringList put;  // every command put, in order
};

// The block is 60 bytes long. Tests compare what the far end read against count copies of it
// written back to back.
QByteArray patterns(qint64 count) { return QByteArray("A5A5A5A5A5A5A5A5A5A5a5A5A5A%A5A5A5A5A5A5A5A5A5A5A5A5A%A%A%A5").repeated(count); }

}  // namespace

// The clock starts at 295 and crosses 300 and 320, so the loop covers the whole power-off phase
// with the port open on a real pty pair.
TEST_F(TickWindow, PowerOffPhaseWritesReachTheFarEndOfTheLine) {
    atalaya::test::SocatPtyPair line;
    dir.linkCom(1, line.endA());
    w->form().edIPZ2->setText(QStringLiteral("10.1.1.2"));
    setThresholds(300, 320, 340);
    w->form().ckpuertoserial->setChecked(true);
    w->form().ttrack->setValue(295);
    tickUntilClock(321);

    EXPECT_EQ(put.count(QStringLiteral("APLCMB;10.1.1.2;1;V")), 38);
    // 76 patterns match two per tick across the 38 ticks that put the power relay's "V" command.
    EXPECT_EQ(line.readB(76 * 60), patterns(76));
    EXPECT_TRUE(w->form().ComPort->open());
    EXPECT_EQ(w->form().Timer1->interval(), 60000u);
    EXPECT_EQ(w->state().cycle.reinicios, 1);

    // The port stays open through the resume step; the next tick, below the power-off
    // time, closes it.
    while (!w->form().LZ1->text().endsWith(QStringLiteral(" Encendiendo modem "))) w->TickTimer();
    // The clock reads 0 here because the resume step just reset it.
    EXPECT_TRUE(w->form().ComPort->open());
    EXPECT_EQ(w->form().ttrack->value(), 0);
    w->TickTimer();
    EXPECT_FALSE(w->form().ComPort->open());
}

TEST_F(TickWindow, TickShowsTheClockAndPutsEachModulesCommand) {
    w->form().edIPZ2->setText(QStringLiteral("10.1.1.2"));
    w->form().edrele->setCurrentText(QStringLiteral("3"));
    w->form().edIPZ3->setText(QStringLiteral("10.1.1.3"));
    w->form().edreleflash->setCurrentText(QStringLiteral("7"));
    setThresholds(10, 15, 20);
    const QString powerV = QStringLiteral("APLCMB;10.1.1.2;3;V"), powerF = QStringLiteral("APLCMB;10.1.1.2;3;F");
    const QString lampV = QStringLiteral("APLCMB;10.1.1.3;7;V"), lampF = QStringLiteral("APLCMB;10.1.1.3;7;F");

    // The clock and LED state are set before one tick. The remaining fields give the clock, the
    // time label and the commands expected after that tick.
    struct Step {
        int clock;
        bool lit;
        int clockAfter;
        const char* label;
        QStringList put;
    };
    // With thresholds 10, 15, 20, the LED flips on every tick and the clock advances only on ticks
    // that start lit. So 12 unlit stays at 12, and 12 lit becomes 13. The resume step at 20 shows
    // 00:21 but leaves the clock at 0 and puts nothing.
    const Step steps[] = {
        {12, false, 12, "00:12", {powerV, lampV}},
        {12, true, 13, "00:13", {powerV, lampF}},
        {15, false, 15, "00:15", {lampV}},
        {17, false, 17, "00:17", {powerF, lampF}},
        {20, true, 0, "00:21", {}},  // the resume step
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        w->form().ttrack->setValue(s.clock);
        w->form().LedTrack->setValue(s.lit);
        const QStringList before = commandList();
        put.clear();
        w->TickTimer();
        EXPECT_EQ(w->form().ttrack->value(), s.clockAfter);
        EXPECT_EQ(w->form().LedTrack->value(), !s.lit);
        EXPECT_EQ(w->form().ltiempo->text(), QString::fromLatin1(s.label));
        EXPECT_EQ(put, s.put);
        // A tick that puts nothing leaves the list as it was. Otherwise the list holds only the
        // last command put.
        EXPECT_EQ(commandList(), s.put.isEmpty() ? before : QStringList{s.put.last()});
    }
    EXPECT_TRUE(w->form().LZ1->text().endsWith(QStringLiteral(" Encendiendo modem ")));
    EXPECT_EQ(w->form().RTE->lines().last(), w->form().LZ1->text());
    EXPECT_EQ(w->state().cycle.reinicios, 1);
    EXPECT_EQ(w->state().cycle.fv, QStringLiteral("F"));
}

// Each tick runs through atalaya::dispatch. The failure it raises must then appear both as the
// memo's last line and in LZ1.
TEST_F(TickWindow, MissingPortIsLoggedOnEveryPowerOffTick) {
    // COM1 leads nowhere: the program folder links it to a path that does not exist.
    setThresholds(10, 15, 20);
    w->form().ckpuertoserial->setChecked(true);
    const QStringList startCommands = commandList();
    const QString logged = QStringLiteral(" Event OnException: ie_BadId - Specified comport doesn't exist");
    constexpr int kTicks = 12;
    int shownLinesBefore = 0;
    for (int k = 1; k <= kTicks; ++k) {
        // Resetting to 11 on each pass keeps the alternate ticks that advance the clock from ever
        // carrying it out of the 10–15 band.
        w->form().ttrack->setValue(11);  // held in the power-off phase
        shownLinesBefore = w->form().RTE->lineCount();
        atalaya::dispatch([this] { w->TickTimer(); });
        ASSERT_TRUE(w->form().RTE->lines().last().endsWith(logged)) << k;
        ASSERT_TRUE(w->form().LZ1->text().endsWith(logged)) << k;
    }
    // Each tick cuts the memo to 9 lines before its own failure line is added.
    EXPECT_EQ(w->form().RTE->lineCount(), shownLinesBefore);
    EXPECT_LE(w->form().RTE->lines().size(), 9 + 1);
    for (const QString& line : w->form().RTE->lines()) EXPECT_TRUE(line.endsWith(logged));
    EXPECT_FALSE(w->form().ComPort->open());
    EXPECT_EQ(commandList(), startCommands);
    // No command was put and no restart was counted, because the port never opened.
    EXPECT_EQ(w->state().cycle.reinicios, 0);
    EXPECT_EQ(w->form().Timer1->interval(), 60000u);
}

// The pty is never read during the loop, so the kernel buffer and the port's queue fill up.
TEST_F(TickWindow, FullOutputBufferLeavesPatternsOutAndTheTickGoesOn) {
    atalaya::test::HeldPty line;  // read only at the end
    dir.linkCom(1, line.slavePath());
    // Thresholds of 0, 1800 and 1800 keep every tick in the power-off phase. 1200 ticks move the
    // clock only from 1 to 601.
    setThresholds(0, 1800, 1800);
    w->form().ckpuertoserial->setChecked(true);
    w->form().ttrack->setValue(1);
    // Enough ticks to offer twice what the buffer and the kernel can hold.
    constexpr int kTicks = 1200;
    const qint64 pattern = 60;
    qint64 accepted = 0;
    int shortTicks = 0;
    QStringList failures;
    // The sink gathers any exception the ticks report. A full buffer must raise none, and the
    // previous sink is restored afterwards.
    const auto previous = atalaya::setExceptionSink([&](const QString& m) { failures << m; });
    for (int k = 0; k < kTicks; ++k) {
        const qint64 before = w->form().ComPort->queuedBytes();
        put.clear();
        atalaya::dispatch([this] { w->TickTimer(); });
        const qint64 taken = w->form().ComPort->queuedBytes() - before;
        ASSERT_EQ(put.size(), 2) << k;  // the power relay and fault-lamp commands still come
        // The port accepts only whole 60-byte patterns. A short tick takes 0 or 60 bytes instead
        // of 120.
        ASSERT_EQ(taken % pattern, 0) << k;
        ASSERT_LE(w->form().ComPort->queuedBytes(), 65000);
        accepted += taken;
        if (taken < 2 * pattern) ++shortTicks;
        atalaya::test::pumpEvents();  // the line takes what the kernel has room for
    }
    atalaya::setExceptionSink(previous);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(shortTicks, 0);
    EXPECT_EQ(w->state().cycle.reinicios, 1);
    EXPECT_EQ(w->form().ttrack->value(), 1 + kTicks / 2);
    // What was taken arrives whole: patterns, one after another.
    EXPECT_EQ(line.drain(accepted), patterns(accepted / pattern));
}

// The window starts with the clock at 60 and the LED off. After 11 firings, for example, the clock
// reads 60 + 5 = 65 and the LED is on.
TEST_F(TickWindow, TickTimerRunsTheTick) {
    w->form().Tick->setInterval(1);
    w->form().Tick->setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return w->form().Tick->firings() >= 10; }, kWaitBoundMs));
    w->form().Tick->setEnabled(false);
    const auto firings = static_cast<int>(w->form().Tick->firings());
    EXPECT_EQ(w->form().ttrack->value(), 60 + firings / 2);
    EXPECT_EQ(w->form().LedTrack->value(), firings % 2 == 1);
}

// One firing of the readings timer must clear only LZ1. The memo, the command list and the clock
// stay unchanged, and the timer stays enabled.
TEST_F(TickWindow, ReadingsTimerBlanksTheStatusLine) {
    w->showLogLine(QStringLiteral(" Ping ok "));
    const QStringList memo = w->form().RTE->lines();
    const QStringList commands = commandList();
    const int clock = w->form().ttrack->value();
    w->form().TLecturas->setInterval(1);
    w->form().TLecturas->setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return w->form().TLecturas->firings() >= 1; }, kWaitBoundMs));
    EXPECT_EQ(w->form().LZ1->text(), QString());
    EXPECT_TRUE(w->form().TLecturas->enabled());  // switched on again for the next period
    EXPECT_EQ(w->form().RTE->lines(), memo);
    EXPECT_EQ(commandList(), commands);
    EXPECT_EQ(w->form().ttrack->value(), clock);
}

TEST_F(TickWindow, OneShotTimerFiresOnce) {
    w->form().Tout->setInterval(1);
    w->form().Tout->setEnabled(true);
    // The witness ticks at the same 1 ms period. Twenty of its firings give Tout time to fire
    // again if it would, yet Tout must show exactly one firing.
    atalaya::Timer witness(nullptr, QStringLiteral("witness"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return witness.firings() >= 20; }, kWaitBoundMs));
    EXPECT_EQ(w->form().Tout->firings(), 1u);
    EXPECT_FALSE(w->form().Tout->enabled());
}
