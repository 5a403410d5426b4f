/*
 * Drives the main window's three threshold sliders (power-off, power-on, resume) with real mouse
 * and key events and checks the values, the minute:second labels, the Timer1 interval and the
 * Scope interval that follow. Every case starts from a shown window with all three at 600 s.
 * Labels are first set to a marker text, so that afterwards any label still showing it was not
 * written. Drags press on the thumb of a slider widened to one pixel per second, move and release.
 * The expected numbers show that the interval follows the dragged value at each step, while the
 * other sliders are moved only when the interaction ends.
 */
#include "platform/core/Timer.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/Scope.h"
#include "platform/widgets/Slider.h"
#include "tests/support/WindowFixture.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <optional>

// Failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using atalaya::Slider;

namespace {

constexpr int kStartSeconds = 600;
constexpr int kSliderHeight = 30;
const QString kUntouched = QStringLiteral("--:--");  // a label text no handler writes

// Indices into the arrays that slider(), values() and labels() return, in that order.
enum Which { kApagar, kEncender, kIniciar };
enum class Input { Drag, Home, End };

// The real main window; its threshold sliders are driven with real mouse and key events.
class ThresholdWindow : public ::testing::Test {
protected:
    void SetUp() override { window = atalaya::test::makeShownWindow(); }

    Slider* slider(Which w) const {
        return std::array<Slider*, 3>{window->form().slApagar, window->form().SlEncender, window->form().Sliniciar}[w];
    }
    std::array<int, 3> values() const {
        return {window->form().slApagar->value(), window->form().SlEncender->value(),
                window->form().Sliniciar->value()};
    }
    std::array<QString, 3> labels() const {
        return {window->form().ltapagar->text(), window->form().ltencender->text(), window->form().ltiniciar->text()};
    }
    // After this, a label that still shows kUntouched was not written by any handler during the
    // interaction.
    void markLabels() const {
        for (QLabel* l : {window->form().ltapagar, window->form().ltencender, window->form().ltiniciar})
            l->setText(kUntouched);
    }
    // Counts lines of the window's RTE memo that carry an OnException entry; each check expects
    // zero.
    int loggedFailures() const {
        int n = 0;
        for (const QString& line : window->form().RTE->lines())
            n += line.contains(QStringLiteral(" Event OnException: "));
        return n;
    }

    // One second per pixel, so that every value has a thumb position of its own.
    static void widen(Slider* s) { s->resize(1800 + Slider::kThumbWidthPx, kSliderHeight); }
    // The middle of the thumb drawn for value, halfway down the 30 px slider.
    static QPoint thumbPoint(Slider* s, int value) {
        return QPoint(s->thumbLeftFor(value) + Slider::kThumbWidthPx / 2, kSliderHeight / 2);
    }
    // The press lands on the thumb's current place, so it grabs the thumb rather than stepping
    // along the ruler.
    static void press(Slider* s) { QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, thumbPoint(s, s->value())); }
    static void moveTo(Slider* s, int value) { QTest::mouseMove(s, thumbPoint(s, value)); }
    static void release(Slider* s, int value) {
        QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, thumbPoint(s, value));
    }

    atalaya::test::TestProgramDir dir;
    std::unique_ptr<TFMainAtalayaTCP> window;
};

// One interaction and its expected outcome: the other two sliders are set from before, the moved
// one is driven to its own before entry, and after, labels and intervalMs are checked.
struct OutcomeRow {
    const char* name;
    std::array<int, 3> before;  // the moved slider's entry is where the user ends on it
    Which moved;
    Input input;
    std::array<int, 3> after;
    std::array<const char*, 3> labels;        // nullptr: not written during the interaction
    std::optional<std::int64_t> intervalMs;   // nothing: the probe interval is not written
};

}  // namespace

// 600 s is where each slider starts; the labels still read 00:00, Timer1 is not at the 600 s
// ceiling and Scope is at 1000.
TEST_F(ThresholdWindow, StartsAt600WithLabelsUnwrittenAndNoCeilingSet) {
    EXPECT_EQ(values(), (std::array<int, 3>{kStartSeconds, kStartSeconds, kStartSeconds}));
    EXPECT_EQ(labels(), (std::array<QString, 3>{"00:00", "00:00", "00:00"}));
    EXPECT_NE(window->form().Timer1->interval(), 59900u);  // the ceiling of 600 s
    EXPECT_EQ(window->form().Scope->interval(), 1000);
}

TEST_F(ThresholdWindow, OutcomesOfSingleInteractions) {
    // Rules seen here: power-off 900 pushes power-on to 901 and resume to 902; power-on 300 pulls
    // power-off down to 299; values stop at 1800, as with power-on 1800 lifting resume only to
    // 1800.
    const OutcomeRow rows[] = {
        {"power-off at 900", {900, 600, 600}, kApagar, Input::Drag, {900, 901, 902}, {"15:00", "15:01", "15:02"}, 89900},
        {"power-on at 700", {600, 700, 600}, kEncender, Input::Drag, {600, 700, 701}, {nullptr, "11:40", "11:41"}, {}},
        {"power-on at 300", {600, 300, 600}, kEncender, Input::Drag, {299, 300, 600}, {"04:59", "05:00", nullptr}, 28900},
        {"resume at 500", {600, 600, 500}, kIniciar, Input::Drag, {498, 499, 500}, {"08:18", "08:19", "08:20"}, 48900},
        {"resume on the power-on value", {300, 600, 600}, kIniciar, Input::Drag, {300, 600, 601}, {nullptr, nullptr, "10:01"}, {}},
        {"power-on at 1800", {600, 1800, 900}, kEncender, Input::Drag, {600, 1800, 1800}, {nullptr, "30:00", "30:00"}, {}},
        {"power-off at 1800 by End", {1800, 600, 600}, kApagar, Input::End, {1800, 1800, 1800}, {"30:00", "30:00", "30:00"}, 179900},
        // Under 10 s the ceiling stays at 900 ms: no range error, and the label follows.
        {"resume at 0 by Home", {600, 600, 0}, kIniciar, Input::Home, {0, 0, 1}, {"00:00", "00:00", "00:01"}, 900},
        // The power-on slider is asked for 1801, stays at 1800 and is not rewritten.
        {"power-off at 1800 onto power-on 1800", {1800, 1800, 600}, kApagar, Input::Drag, {1800, 1800, 1800}, {"30:00", nullptr, "30:00"}, 179900},
        // Let go of the power-on slider on the power-off value: A = E stays.
        {"power-on on the power-off value", {600, 600, 600}, kEncender, Input::Drag, {600, 600, 601}, {nullptr, nullptr, "10:01"}, {}},
    };
    for (const OutcomeRow& row : rows) {
        SCOPED_TRACE(row.name);
        window.reset();  // the old window lets go of the failure path before the new one takes it
        window = atalaya::test::makeShownWindow();
        for (Which w : {kApagar, kEncender, kIniciar})
            if (w != row.moved) slider(w)->setValue(row.before[w]);
        markLabels();
        // Kept so that rows with no intervalMs can expect both intervals unchanged.
        const std::uint32_t intervalBefore = window->form().Timer1->interval();
        const int scopeBefore = window->form().Scope->interval();

        Slider* s = slider(row.moved);
        switch (row.input) {
        case Input::Drag:
            widen(s);
            press(s);
            // The move ends on the row's before value, which is also where the release happens.
            moveTo(s, row.before[row.moved]);
            release(s, row.before[row.moved]);
            break;
        // In these rows Home takes the slider to 0 and End to 1800.
        case Input::Home: QTest::keyClick(s, Qt::Key_Home); break;
        case Input::End: QTest::keyClick(s, Qt::Key_End); break;
        }

        EXPECT_EQ(values(), row.after);
        const std::array<QString, 3> shown = labels();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(shown[i], row.labels[i] ? QString::fromUtf8(row.labels[i]) : kUntouched) << "label " << i;
        const std::int64_t interval = row.intervalMs.value_or(intervalBefore);
        EXPECT_EQ(window->form().Timer1->interval(), interval);
        // The Scope interval is the Timer1 interval divided by 100: 89900 gives 899.
        EXPECT_EQ(window->form().Scope->interval(), row.intervalMs ? interval / 100 : scopeBefore);
        EXPECT_EQ(loggedFailures(), 0);
    }
}

// During the drag only the moved slider's value, its label and the two intervals follow each step;
// the other two stay at 600 until release.
TEST_F(ThresholdWindow, DragSetsTheIntervalAtEveryValueAndTheRulesOnlyAtRelease) {
    Slider* s = window->form().slApagar;
    widen(s);
    press(s);
    for (int v = kStartSeconds + 1; v <= 900; ++v) {
        moveTo(s, v);
        ASSERT_EQ(s->value(), v);
        // The ceiling is whole tens of seconds less 100 ms: 601 gives 60*1000-100 = 59900, and 900
        // gives 89900.
        const std::int64_t ceilingMs = (v / 10) * 1000 - 100;
        ASSERT_EQ(window->form().Timer1->interval(), ceilingMs) << v;
        ASSERT_EQ(window->form().Scope->interval(), ceilingMs / 100) << v;
        // The label is minutes and seconds in two digits each: 725 gives "12:05".
        ASSERT_EQ(window->form().ltapagar->text(), QString::asprintf("%02d:%02d", v / 60, v % 60));
        ASSERT_EQ(window->form().SlEncender->value(), kStartSeconds);
        ASSERT_EQ(window->form().Sliniciar->value(), kStartSeconds);
    }
    release(s, 900);
    EXPECT_EQ(window->form().Timer1->interval(), 89900u);
    EXPECT_EQ(window->form().Scope->interval(), 899);
    EXPECT_EQ(values(), (std::array<int, 3>{900, 901, 902}));
}

// From 19 s down to 10 s the ceiling is 900 ms by the formula, and below 10 s the formula would
// give -100; the test expects 900 ms there as well, and no logged exception.
TEST_F(ThresholdWindow, DragThroughTheLowestSecondsKeepsTheFloorWithoutErrors) {
    Slider* s = window->form().slApagar;
    widen(s);
    press(s);
    for (int v = 20; v >= 0; --v) {
        moveTo(s, v);
        EXPECT_EQ(window->form().Timer1->interval(), v < 20 ? 900u : 1900u) << v;
        EXPECT_EQ(window->form().ltapagar->text(), QString::asprintf("00:%02d", v));
    }
    release(s, 0);
    // Release at 0 moves only resume, from 600 to 601, because it equals power-on; power-on at 600
    // is already above 0.
    EXPECT_EQ(values(), (std::array<int, 3>{0, kStartSeconds, kStartSeconds + 1}));
    // The 900 ms floor divided by 100.
    EXPECT_EQ(window->form().Scope->interval(), 9);
    EXPECT_EQ(loggedFailures(), 0);
}

TEST_F(ThresholdWindow, HomeOnASliderAtZeroStillAppliesTheRules) {
    window->form().slApagar->setValue(0);  // a code write: no rule runs
    EXPECT_EQ(values(), (std::array<int, 3>{0, kStartSeconds, kStartSeconds}));
    markLabels();
    QTest::keyClick(window->form().slApagar, Qt::Key_Home);
    // Home on a slider already at 0 changes no value, yet the rules still run: resume is bumped to
    // 601 and only its label is written.
    EXPECT_EQ(values(), (std::array<int, 3>{0, kStartSeconds, kStartSeconds + 1}));
    EXPECT_EQ(labels(), (std::array<QString, 3>{kUntouched, kUntouched, "10:01"}));
}

TEST_F(ThresholdWindow, RulerClickStepsAndAppliesTheRulesAtRelease) {
    Slider* s = window->form().SlEncender;
    widen(s);
    // A point at the 1500 s thumb place, right of the 600 s thumb, is on the ruler, not on the
    // thumb.
    const QPoint right = thumbPoint(s, 1500);
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, right);
    // A press on the ruler steps power-on by 10 at once, but no other slider moves until release.
    EXPECT_EQ(values(), (std::array<int, 3>{kStartSeconds, 610, kStartSeconds}));
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, right);
    // At release resume, equal to power-on's old 600, is pushed to 611, one above the new 610.
    EXPECT_EQ(values(), (std::array<int, 3>{kStartSeconds, 610, 611}));
}
