/*
 * Tests the Slider widget's value rules through key presses, code writes, the constructor, mouse
 * drags, ruler clicks and geometry mapping. The fixture builds each slider at one second per
 * pixel, so a pixel position equals a value. It records the value seen by every onChange and
 * onChanged call, and it swaps in an exception sink so that failures caught and logged by the
 * slider can be checked. Across the tests, onChange reports each stored change, and onChanged
 * marks the end of a user interaction even when the value did not move. Ruler repeats are driven
 * by sending a timer event straight to the slider's named timer instead of waiting for it.
 */
#include "platform/core/Errors.h"
#include "platform/core/EventGuard.h"
#include "platform/widgets/Slider.h"

#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <gtest/gtest.h>

#include <vector>

// Failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using atalaya::Slider;

namespace {

// One second per pixel: the thumb's left edge stands at the value's own pixel.
constexpr int kOneSecondPerPixelWidth = 1800 + Slider::kThumbWidthPx;
constexpr int kHeight = 24;
// Adding this to a value gives the x of the thumb's middle at that value, so a press lands on the
// thumb; at value 600 the press goes to 600 + kThumbMiddle.
constexpr int kThumbMiddle = Slider::kThumbWidthPx / 2;

// A bare slider whose handlers record what ran, and a sink that records logged failures.
class SliderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this, so TearDown must put the previous sink back before the fixture
        // and its logged vector are destroyed.
        previousSink_ = atalaya::setExceptionSink([this](const QString& m) { logged.push_back(m); });
    }
    void TearDown() override { atalaya::setExceptionSink(previousSink_); }

    // Replaces any earlier slider, so a test loop can call it once per case. Both handlers read
    // slider->value() when they run, so they record the value already stored at that moment.
    // onChange appends before it raises, so a raising change is still recorded in changes.
    void make(int value) {
        slider = std::make_unique<Slider>(nullptr, value);
        slider->resize(kOneSecondPerPixelWidth, kHeight);
        slider->onChange = [this] {
            changes.push_back(slider->value());
            if (throwOnChange) throw atalaya::ERangeError();
        };
        slider->onChanged = [this] { changedAt.push_back(slider->value()); };
    }

    // Vertical middle of the widget, so every press, move and release lands inside its height.
    QPoint at(int x) const { return QPoint(x, kHeight / 2); }
    // Found by object name; the result is null if the slider has no child timer with that name,
    // which fireRulerTimer asserts against.
    QTimer* rulerTimer() const { return slider->findChild<QTimer*>(QStringLiteral("rulerRepeat")); }
    // Sending a QTimerEvent with the timer's own id makes the QTimer emit timeout at once, so one
    // call is one ruler repeat with no real wait. An ASSERT failure here returns from this helper
    // only, not from the calling test.
    void fireRulerTimer() {
        QTimer* t = rulerTimer();
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(t->isActive());
        QTimerEvent ev(t->timerId());
        QCoreApplication::sendEvent(t, &ev);
    }

    std::unique_ptr<Slider> slider;
    std::vector<int> changes;    // value seen by each onChange
    std::vector<int> changedAt;  // value seen by each onChanged
    std::vector<QString> logged;
    // When set, onChange raises ERangeError after it has recorded the value.
    bool throwOnChange = false;

private:
    atalaya::ExceptionSink previousSink_;
};

// expected is the value after the key; changedRuns says whether the key ends an interaction, that
// is whether onChanged must run.
struct KeyCase {
    int start;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int expected;
    bool changedRuns;
};

}  // namespace

TEST_F(SliderFixture, KeysSetTheValueAndEndTheInteraction) {
    // Left and Right move to the next multiple of ten in their direction (605 goes to 610 or 600,
    // 600 goes to 610 or 590) and clamp to 0..1800 (1795 goes to 1800, 3 goes to 0). Home and End
    // reach the ends. The keypad modifier is accepted, while Shift, Control, Alt, Up and PageUp
    // are ignored and end nothing.
    const KeyCase cases[] = {
        {600, Qt::Key_Home, Qt::NoModifier, 0, true},
        {0, Qt::Key_Home, Qt::NoModifier, 0, true},  // no change, still an ended interaction
        {600, Qt::Key_End, Qt::NoModifier, 1800, true},
        {1800, Qt::Key_End, Qt::NoModifier, 1800, true},
        {600, Qt::Key_Right, Qt::NoModifier, 610, true},
        {605, Qt::Key_Right, Qt::NoModifier, 610, true},
        {605, Qt::Key_Left, Qt::NoModifier, 600, true},
        {600, Qt::Key_Left, Qt::NoModifier, 590, true},
        {1795, Qt::Key_Right, Qt::NoModifier, 1800, true},
        {1800, Qt::Key_Right, Qt::NoModifier, 1800, true},
        {3, Qt::Key_Left, Qt::NoModifier, 0, true},
        {0, Qt::Key_Left, Qt::NoModifier, 0, true},
        {600, Qt::Key_Right, Qt::KeypadModifier, 610, true},
        {600, Qt::Key_Right, Qt::ShiftModifier, 600, false},
        {600, Qt::Key_Home, Qt::ControlModifier, 600, false},
        {600, Qt::Key_End, Qt::AltModifier, 600, false},
        {600, Qt::Key_Up, Qt::NoModifier, 600, false},
        {600, Qt::Key_PageUp, Qt::NoModifier, 600, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " key " << c.key << " modifiers " << c.modifiers);
        changes.clear();
        changedAt.clear();
        make(c.start);
        QTest::keyClick(slider.get(), c.key, c.modifiers);
        EXPECT_EQ(slider->value(), c.expected);
        // onChange runs only when the value moved; onChanged follows changedRuns even when it did
        // not, as with Home at 0.
        EXPECT_EQ(changes, c.expected == c.start ? std::vector<int>{} : std::vector<int>{c.expected});
        EXPECT_EQ(changedAt, c.changedRuns ? std::vector<int>{c.expected} : std::vector<int>{});
    }
    // Checked once after the loop because no handler raises in these cases.
    EXPECT_TRUE(logged.empty());
}

// With a raising onChange, the value is stored before the handler runs, and the error is caught
// and logged. The interaction then ends without onChanged.
TEST_F(SliderFixture, KeyWhoseChangeRaisesSkipsChangedAndIsLogged) {
    make(600);
    throwOnChange = true;
    QTest::keyClick(slider.get(), Qt::Key_Right);
    EXPECT_EQ(slider->value(), 610);  // the value stays stored
    EXPECT_EQ(changes, std::vector<int>{610});
    EXPECT_TRUE(changedAt.empty());
    EXPECT_EQ(logged, std::vector<QString>{atalaya::ERangeError::text()});

    // A key that changes nothing raises nothing, so its onChanged runs.
    QTest::keyClick(slider.get(), Qt::Key_End);
    // The first End moved 610 to 1800 and raised, which gave the second log entry and no
    // onChanged. This End changes nothing, so onChange does not run.
    QTest::keyClick(slider.get(), Qt::Key_End);
    EXPECT_EQ(changedAt, std::vector<int>{1800});
    EXPECT_EQ(logged.size(), 2u);
}

struct WriteCase {
    int start;
    int written;
    int stored;
};

// setValue clamps to 0..1800 and runs onChange only when the stored value differs from the old
// one; 1800 <- 1801 stores 1800 with no call. onChanged never runs for a write from code.
TEST_F(SliderFixture, CodeWritesClampAndRunOnChangeOnlyOnAChange) {
    const WriteCase cases[] = {
        {600, 600, 600}, {600, 601, 601}, {600, -5, 0}, {0, -5, 0},
        {600, 2000, 1800}, {1800, 1801, 1800}, {0, 1800, 1800}, {1800, 0, 0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " <- " << c.written);
        changes.clear();
        changedAt.clear();
        make(c.start);
        slider->setValue(c.written);
        EXPECT_EQ(slider->value(), c.stored);
        EXPECT_EQ(changes, c.stored == c.start ? std::vector<int>{} : std::vector<int>{c.stored});
        EXPECT_TRUE(changedAt.empty());
    }
}

// No handlers are set here; the clamp applies to the value passed to the constructor.
TEST(SliderValue, ConstructorClampsTheValue) {
    Slider high(nullptr, 5000);
    Slider low(nullptr, -1);
    EXPECT_EQ(high.value(), 1800);
    EXPECT_EQ(low.value(), 0);
}

// For a write from code the exception is not logged: it reaches the caller, after 5 has already
// been stored.
TEST_F(SliderFixture, CodeWriteLetsTheChangeExceptionOutAfterStoring) {
    make(600);
    throwOnChange = true;
    EXPECT_THROW(slider->setValue(5), atalaya::ERangeError);
    EXPECT_EQ(slider->value(), 5);
    EXPECT_TRUE(logged.empty());
}

// The press on the thumb changes nothing. Each move then puts the thumb's left edge at the cursor
// minus the grab offset, at single-second precision. 2500 clamps to 1800, -300 clamps to 0, and
// the repeated 777 adds no onChange. onChanged runs once, at release.
TEST_F(SliderFixture, DragFollowsTheThumbSmoothlyAndEndsAtRelease) {
    make(600);
    const int grab = 600 + kThumbMiddle;
    QTest::mousePress(slider.get(), Qt::LeftButton, Qt::NoModifier, at(grab));
    EXPECT_TRUE(changes.empty());
    // Each point keeps the kThumbMiddle grab offset, so the thumb's left edge equals target.
    for (int target : {603, 777, 777, 2500, -300, 900}) QTest::mouseMove(slider.get(), at(target + kThumbMiddle));
    EXPECT_TRUE(changedAt.empty());
    QTest::mouseRelease(slider.get(), Qt::LeftButton, Qt::NoModifier, at(900 + kThumbMiddle));
    EXPECT_EQ(changes, (std::vector<int>{603, 777, 1800, 0, 900}));
    EXPECT_EQ(changedAt, std::vector<int>{900});
    EXPECT_EQ(slider->value(), 900);
}

// Each of the three moves raises and is logged, and the release still runs onChanged with the last
// value, 0.
TEST_F(SliderFixture, DragRaisingAtEveryChangeStillEndsWithChanged) {
    make(600);
    throwOnChange = true;
    QTest::mousePress(slider.get(), Qt::LeftButton, Qt::NoModifier, at(600 + kThumbMiddle));
    for (int target : {9, 5, 0}) QTest::mouseMove(slider.get(), at(target + kThumbMiddle));
    QTest::mouseRelease(slider.get(), Qt::LeftButton, Qt::NoModifier, at(0 + kThumbMiddle));
    EXPECT_EQ(changes, (std::vector<int>{9, 5, 0}));
    EXPECT_EQ(logged.size(), 3u);
    EXPECT_EQ(changedAt, std::vector<int>{0});
}

// A click on the thumb is a press and a release with no move, which is still a whole interaction.
TEST_F(SliderFixture, ReleaseWithoutMoveStillRunsChanged) {
    make(600);
    QTest::mouseClick(slider.get(), Qt::LeftButton, Qt::NoModifier, at(600 + kThumbMiddle));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(changedAt, std::vector<int>{600});
}

// The first drag reaches 650 and is never released. The second press runs its onChanged with 650
// before the new drag records 700.
TEST_F(SliderFixture, PressAfterALostReleaseEndsTheOpenInteractionFirst) {
    make(600);
    QTest::mousePress(slider.get(), Qt::LeftButton, Qt::NoModifier, at(600 + kThumbMiddle));
    QTest::mouseMove(slider.get(), at(650 + kThumbMiddle));
    // The release went to another window; the next press ends the drag, then starts anew.
    QTest::mousePress(slider.get(), Qt::LeftButton, Qt::NoModifier, at(650 + kThumbMiddle));
    EXPECT_EQ(changedAt, std::vector<int>{650});
    QTest::mouseMove(slider.get(), at(700 + kThumbMiddle));
    QTest::mouseRelease(slider.get(), Qt::LeftButton, Qt::NoModifier, at(700 + kThumbMiddle));
    EXPECT_EQ(changes, (std::vector<int>{650, 700}));
    EXPECT_EQ(changedAt, (std::vector<int>{650, 700}));
}

// Starting at 605, the press steps at once to 610, the next multiple of ten towards the click.
// Each timer repeat adds 10, giving 620 and 630. At 630 the thumb spans the clicked x, 628 +
// kThumbMiddle, so stepping stops.
TEST_F(SliderFixture, RulerClickStepsTowardsTheClickWhileHeld) {
    make(605);
    const int clickX = 628 + kThumbMiddle;  // right of the thumb
    QTest::mousePress(slider.get(), Qt::LeftButton, Qt::NoModifier, at(clickX));
    EXPECT_EQ(changes, std::vector<int>{610});
    fireRulerTimer();
    fireRulerTimer();
    EXPECT_EQ(changes, (std::vector<int>{610, 620, 630}));
    fireRulerTimer();  // the thumb now covers the held point: no further step
    EXPECT_EQ(slider->value(), 630);
    EXPECT_TRUE(changedAt.empty());
    // The release ends the interaction with onChanged and stops the repeat timer.
    QTest::mouseRelease(slider.get(), Qt::LeftButton, Qt::NoModifier, at(clickX));
    EXPECT_EQ(changedAt, std::vector<int>{630});
    EXPECT_FALSE(rulerTimer()->isActive());
}

// x 100 lies left of the thumb at 600, so the press steps down once to 590. The immediate release
// stops the timer before any repeat.
TEST_F(SliderFixture, RulerClickLeftOfTheThumbStepsDown) {
    make(600);
    QTest::mouseClick(slider.get(), Qt::LeftButton, Qt::NoModifier, at(100));
    EXPECT_EQ(changes, std::vector<int>{590});
    EXPECT_EQ(changedAt, std::vector<int>{590});
}

// A right click on the ruler and a middle click on the thumb neither move the value nor end an
// interaction.
TEST_F(SliderFixture, OtherButtonsAreNoInteraction) {
    make(600);
    QTest::mouseClick(slider.get(), Qt::RightButton, Qt::NoModifier, at(100));
    QTest::mouseClick(slider.get(), Qt::MiddleButton, Qt::NoModifier, at(600 + kThumbMiddle));
    EXPECT_EQ(slider->value(), 600);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(changedAt.empty());
}

// thumbLeftFor and valueForThumbLeft map both ways over 0..1800. Pixels outside the track clamp:
// -10 gives 0 and 100000 gives 1800.
TEST(SliderGeometry, ThumbPositionAndValueMapBothWays) {
    Slider s(nullptr, 0);
    s.resize(kOneSecondPerPixelWidth, kHeight);
    for (int v : {0, 1, 599, 600, 1799, 1800}) {
        EXPECT_EQ(s.thumbLeftFor(v), v);
        EXPECT_EQ(s.valueForThumbLeft(v), v);
    }
    // The track is the width minus the thumb, here 900 px for 1800 s, so value 600 sits at pixel
    // 300.
    s.resize(1800 / 2 + Slider::kThumbWidthPx, kHeight);  // two seconds per pixel
    EXPECT_EQ(s.thumbLeftFor(600), 300);
    EXPECT_EQ(s.valueForThumbLeft(300), 600);
    EXPECT_EQ(s.valueForThumbLeft(-10), 0);
    EXPECT_EQ(s.valueForThumbLeft(100000), 1800);
}
