// The display components of the main window: memo line counting and cutting, LED
// colours, scope positions, tray and animator frames, radio group input, wave player,
// and the pictures and sounds they carry.
#include "platform/widgets/BmpAnimator.h"
#include "platform/core/Errors.h"
#include "platform/core/EventGuard.h"
#include "platform/widgets/FrameImages.h"
#include "platform/widgets/Led.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/Scope.h"
#include "platform/widgets/TrayIcon.h"
#include "platform/sound/WavePlayer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace atalaya;

namespace {

// The size the window gives its log memos; wrapping depends on the width.
constexpr int kMemoWidthPx = 300;
constexpr int kMemoHeightPx = 145;
// Number of display lines each trim keeps.
constexpr int kMemoCut = 9;

// A memo as the window has it: shown, fixed width, word wrap on.
struct ShownMemo {
    // Showing the memo and processing events gives it a real viewport width, so lines wrap and
    // lineCount counts display rows rather than paragraphs.
    Memo memo;
    ShownMemo() {
        memo.setFixedSize(kMemoWidthPx, kMemoHeightPx);
        memo.show();
        QApplication::processEvents();
    }
    // A paragraph of short words about two and a half times the width the memo writes
    // in, so it shows as exactly three lines whatever the font.
    QString threeLineParagraph(const QString& word = QStringLiteral("enlace")) const {
        // writable is the viewport width less the document margin on both sides. Words are
        // appended until the text measures at least 2.5 times that, so with 280 px writable the
        // loop stops at the first length of 700 px or more. trimmed drops the final space.
        const QFontMetrics metrics(memo.font());
        const int writable = memo.viewport()->width() - 2 * static_cast<int>(memo.document()->documentMargin());
        QString text;
        while (metrics.horizontalAdvance(text) < writable * 5 / 2) text += word + QLatin1Char(' ');
        return text.trimmed();
    }
};

// Builds prefix1 to prefixN, for example "x 1", "x 2", "x 3"; a count of 0 gives an empty list.
QStringList numbered(const QString& prefix, int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i) lines << prefix + QString::number(i);
    return lines;
}

// Collects each message given to the exception sink while it lives. Its destructor restores the
// previous sink, so no sink is left pointing at a destroyed capture.
struct SinkCapture {
    QStringList messages;
    ExceptionSink previous;
    SinkCapture() { previous = setExceptionSink([this](const QString& m) { messages << m; }); }
    ~SinkCapture() { setExceptionSink(previous); }
};

}  // namespace

// ---- Memo ------------------------------------------------------------------------

TEST(Memo, CountsLinesAsShown) {
    struct Case {
        const char* name;
        int shortLines;         // lines that fit the width
        int wrappedParagraphs;  // paragraphs showing three lines
        const char* extra;      // one more added text, may hold line breaks
        int expected;
    };
    // A CR LF, LF or CR inside an added text splits it, an empty added line still counts, and a
    // wrapped paragraph counts as three. The last case is 2 short lines plus 2 × 3 wrapped rows
    // plus "a" and "b", which makes 10.
    const std::vector<Case> cases = {
        {"empty", 0, 0, nullptr, 0},
        {"short lines", 4, 0, nullptr, 4},
        {"an empty line counts", 1, 0, "", 2},
        {"CR LF inside a line", 1, 0, "uno\r\ndos", 3},
        {"LF and CR inside a line", 0, 0, "uno\ndos\rtres", 3},
        {"wrapped paragraph", 0, 1, nullptr, 3},
        {"wrapped and short", 2, 2, "a\r\nb", 2 + 6 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh shown memo for every case, so counts do not carry over.
        ShownMemo m;
        for (const QString& line : numbered(QStringLiteral("línea "), c.shortLines)) m.memo.addLine(line);
        for (int i = 0; i < c.wrappedParagraphs; ++i) m.memo.addLine(m.threeLineParagraph());
        if (c.extra != nullptr) m.memo.addLine(QString::fromUtf8(c.extra));
        EXPECT_EQ(m.memo.lineCount(), c.expected);
    }
}

// With no layout, each paragraph counts once however long it is, and the added CR LF still splits
// "a" from "b". lines() returns the paragraphs without their breaks.
TEST(Memo, NeverShownCountsParagraphs) {
    Memo memo;
    memo.addLine(QString(500, QLatin1Char('x')));
    memo.addLine(QStringLiteral("a\r\nb"));
    EXPECT_EQ(memo.lineCount(), 3);
    EXPECT_EQ(memo.lines(), (QStringList{QString(500, QLatin1Char('x')), "a", "b"}));
}

// On a shown memo, deleteFirstLine removes one display row. For a wrapped paragraph it removes
// only the first row and keeps the rest, starting at a word, as a paragraph of its own. The start
// is 3 rows plus "último", which makes 4.
TEST(Memo, DeletingTheFirstLineOfAWrappedParagraphKeepsTheRest) {
    ShownMemo m;
    const QString paragraph = m.threeLineParagraph(QStringLiteral("cámara"));
    m.memo.addLine(paragraph);
    m.memo.addLine(QStringLiteral("último"));
    ASSERT_EQ(m.memo.lineCount(), 4);

    m.memo.deleteFirstLine();
    EXPECT_EQ(m.memo.lineCount(), 3);
    const QStringList afterOne = m.memo.lines();
    ASSERT_EQ(afterOne.size(), 2);
    EXPECT_TRUE(paragraph.endsWith(afterOne.at(0)));
    EXPECT_LT(afterOne.at(0).size(), paragraph.size());
    EXPECT_TRUE(afterOne.at(0).startsWith(QStringLiteral("cámara")));  // cut at a word boundary

    // Two more deletes remove the two rows left of the paragraph.
    m.memo.deleteFirstLine();
    m.memo.deleteFirstLine();
    EXPECT_EQ(m.memo.lines(), QStringList{"último"});
    m.memo.deleteFirstLine();
    EXPECT_EQ(m.memo.lineCount(), 0);
    m.memo.deleteFirstLine();  // nothing left: nothing happens
    EXPECT_EQ(m.memo.lineCount(), 0);
}

// Nine lines that fit, three exception lines raise the memo to 12, a time-out line to 13,
// and the cut leaves the last 9 with the time-out line last.
TEST(Memo, TwelveLinesThenTrimKeepsTheLastNine) {
    ShownMemo m;
    const QStringList nine = numbered(QStringLiteral("línea "), 9);
    for (const QString& line : nine) m.memo.addLine(line);
    const QStringList exceptions = numbered(QStringLiteral(" Event OnException: "), 3);
    for (const QString& line : exceptions) m.memo.addLine(line);
    EXPECT_EQ(m.memo.lineCount(), 12);
    m.memo.addLine(QStringLiteral(" Ping timeout "));
    EXPECT_EQ(m.memo.lineCount(), 13);

    // 13 lines cut to 9 drop línea 1 to 4, keeping línea 5 to 9, the three exception lines and the
    // time-out line; all.mid(4) is that tail.
    m.memo.trimToLastLines(kMemoCut);

    const QStringList all = nine + exceptions + QStringList{" Ping timeout "};
    EXPECT_EQ(m.memo.lines(), all.mid(all.size() - kMemoCut));
}

TEST(Memo, TrimCountsWrappedLines) {
    struct Case {
        const char* name;
        bool wrappedFirst;  // the three-line paragraph comes first, else last
        int shortLines;
        int shortKept;      // the last short lines that remain whole
        bool partLeft;      // the first paragraph left is the tail of the wrapped one
    };
    // With the paragraph last, 8 short lines plus 3 rows make 11, so 2 short lines go. With it
    // first, the 2 dropped rows leave its one-row tail. With 9 short lines the total is 12, and
    // the whole paragraph goes.
    const std::vector<Case> cases = {
        {"wrapped last: two short lines go", false, 8, 6, false},
        {"wrapped first: two of its lines go", true, 8, 8, true},
        {"wrapped first: all of it goes", true, 9, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownMemo m;
        const QString paragraph = m.threeLineParagraph();
        const QStringList shortLines = numbered(QStringLiteral("corta "), c.shortLines);
        if (c.wrappedFirst) m.memo.addLine(paragraph);
        for (const QString& line : shortLines) m.memo.addLine(line);
        if (!c.wrappedFirst) m.memo.addLine(paragraph);

        m.memo.trimToLastLines(kMemoCut);

        EXPECT_EQ(m.memo.lineCount(), kMemoCut);
        // The last shortKept short lines, which the trim leaves whole.
        QStringList expected = shortLines.mid(c.shortLines - c.shortKept);
        if (!c.wrappedFirst) expected << paragraph;
        QStringList left = m.memo.lines();
        if (c.partLeft) {
            ASSERT_FALSE(left.isEmpty());
            const QString part = left.takeFirst();
            EXPECT_TRUE(paragraph.endsWith(part));
            // The tail is the last row of about two and a half, so it holds well under half the
            // paragraph's text.
            EXPECT_LT(part.size(), paragraph.size() / 2);
        }
        EXPECT_EQ(left, expected);
    }
}

// An empty memo gives an empty text. Otherwise every line, including an empty one and the last,
// ends with CR LF.
TEST(Memo, LinesTextEndsEveryLineWithCrLf) {
    Memo memo;
    EXPECT_EQ(memo.linesText(), QString());
    memo.setLines({"uno", "", "tres"});
    memo.addLine(QStringLiteral("cuatro"));
    EXPECT_EQ(memo.linesText(), QStringLiteral("uno\r\n\r\ntres\r\ncuatro\r\n"));
}

// Typed text has no final break, yet an added line still becomes a new line instead of joining
// "escrito".
TEST(Memo, AddingAfterTypedTextStartsANewLine) {
    Memo memo;
    memo.setPlainText(QStringLiteral("escrito"));  // as the user types it, no final break
    memo.addLine(QStringLiteral("añadido"));
    EXPECT_EQ(memo.lines(), (QStringList{"escrito", "añadido"}));
    EXPECT_EQ(memo.lineCount(), 2);
}

// ---- LED -------------------------------------------------------------------------

TEST(Led, UnlitShowsAThirdOfEachColourWithAlphaKept) {
    // Unlit shows each of red, green and blue divided by 3 with the remainder dropped, and alpha
    // unchanged. For 0xFF102032 that gives 16/3 = 5, 32/3 = 10 and 50/3 = 16. Channels below 3
    // become 0, and 0xFF becomes 0x55. Lit shows the colour as set.
    struct Case {
        std::uint32_t argb;
        QRgb unlit;
    };
    const std::vector<Case> cases = {
        {0x7FFFFFFF, qRgba(0x55, 0x55, 0x55, 0x7F)},  // start colour: white at half opacity
        {0x0000FF00, qRgba(0x00, 0x55, 0x00, 0x00)},
        {0x00FF0000, qRgba(0x55, 0x00, 0x00, 0x00)},
        {0xFF102032, qRgba(0x05, 0x0A, 0x10, 0xFF)},  // whole-number division
        {0x80020100, qRgba(0x00, 0x00, 0x00, 0x80)},
    };
    // Starts unlit with white at half opacity.
    Led led;
    EXPECT_EQ(led.color(), 0x7FFFFFFFu);
    EXPECT_FALSE(led.value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argb);
        led.setColor(c.argb);
        led.setValue(false);
        EXPECT_EQ(led.shownColor().rgba(), c.unlit);
        led.setValue(true);
        EXPECT_EQ(led.shownColor().rgba(), c.argb);
        EXPECT_EQ(led.color(), c.argb);
    }
}

TEST(Led, PaintsARoundDiscOnATransparentBackground) {
    Led led;
    led.resize(23, 23);
    led.setColor(0xFF00FF00);
    int centreGreen[2] = {0, 0};
    for (bool lit : {false, true}) {
        SCOPED_TRACE(lit);
        led.setValue(lit);
        QImage picture(led.size(), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        // Passing only DrawChildren leaves out the window background, so pixels the disc does not
        // paint keep the transparent fill.
        led.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(picture.pixel(22, 22)), 0);
        const QColor centre = picture.pixelColor(11, 11);
        EXPECT_EQ(centre.alpha(), 255);
        centreGreen[lit ? 1 : 0] = centre.green();
    }
    // The full green of 255 lit against about a third unlit.
    EXPECT_GT(centreGreen[1], 2 * centreGreen[0]);  // lit is bright, unlit a third of it
}

// The drawn disc is kept between blinks: a new colour, state or size is drawn anew.
TEST(Led, EachChangeShowsInTheNextPaint) {
    Led led;
    auto pixel = [&led](int x, int y) {
        QImage picture(led.size(), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        led.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        return picture.pixelColor(x, y);
    };
    auto centre = [&] { return pixel(led.width() / 2, led.height() / 2); };
    led.resize(23, 23);
    led.setValue(true);
    led.setColor(0xFF00FF00);
    const QColor green = centre();
    EXPECT_GT(green.green(), 200);
    led.setColor(0xFFFF0000);
    const QColor red = centre();
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 100);
    led.setValue(false);
    // Unlit red is about 255 / 3, below half the lit value.
    EXPECT_LT(centre().red(), red.red() / 2);
    led.setValue(true);
    // Lighting again gives exactly the colour painted before.
    EXPECT_EQ(centre(), red);
    led.resize(41, 41);
    // 16 px right of centre lies inside a disc drawn for 41 px; it would stay transparent if the
    // disc were still drawn at 23 px.
    EXPECT_EQ(pixel(36, 20).alpha(), 255);  // the disc follows the size
    EXPECT_EQ(centre().red(), red.red());
}

// The right click is ignored. The left click runs onClick, whose ERangeError is caught and its
// text sent to the sink instead of escaping mouseClick.
TEST(Led, LeftClickRunsTheHandlerThroughTheGuard) {
    SinkCapture sink;
    Led led;
    led.show();
    int clicks = 0;
    led.onClick = [&] {
        ++clicks;
        throw ERangeError();
    };
    QTest::mouseClick(&led, Qt::RightButton);
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&led, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sink.messages, QStringList{"Range check error"});
}

// ---- Scope -----------------------------------------------------------------------

TEST(Scope, StartsWithFourNamedLinesAndFollowsItsSize) {
    // The range follows the height, so maximum is 102. The time steps follow the width, giving
    // 1010. It starts active at interval 1000, with four preset lines.
    Scope scope;
    scope.resize(1010, 102);
    EXPECT_EQ(scope.minimum(), 0);
    EXPECT_EQ(scope.maximum(), 102);
    EXPECT_EQ(scope.totalTimeSteps(), 1010);
    EXPECT_TRUE(scope.active());
    EXPECT_EQ(scope.interval(), 1000);
    ASSERT_EQ(scope.lineCount(), 4);

    struct Line {
        const char* name;
        QColor color;
        int position;
    };
    const Line start[] = {{"DNS", Qt::green, 50}, {"TO", Qt::red, 10}, {"PROM", Qt::yellow, 60}, {"GW", Qt::blue, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(scope.lineName(i), QString::fromLatin1(start[i].name));
        EXPECT_EQ(scope.lineColor(i), start[i].color);
        EXPECT_EQ(scope.position(i), start[i].position);
    }
    // Line indexes outside 0..3 raise ERangeError both when read and when written.
    EXPECT_THROW(scope.position(4), ERangeError);
    EXPECT_THROW(scope.setPosition(-1, 0), ERangeError);
}

TEST(Scope, StepDrawsEachLineAtMaximumMinusPositionAndScrollsTwoPixels) {
    Scope scope;
    scope.resize(1010, 102);
    const int right = scope.totalTimeSteps() - 1;

    struct Case {
        int line;
        std::int32_t position;
        int row;  // -1: does not show
    };
    // Each line is drawn in the rightmost column at row maximum − position: 102 goes to row 0 and
    // 51 to row 51. Position 103 gives row -1 and position -1 gives row 103, and neither is drawn.
    const std::vector<Case> cases = {
        {0, 102, 0},   // the top edge
        {1, 51, 51},
        {2, 103, -1},  // above the strip
        {3, -1, -1},   // below it
    };
    for (const Case& c : cases) scope.setPosition(c.line, c.position);
    scope.step();
    EXPECT_EQ(scope.steps(), 1u);

    const QImage& picture = scope.picture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QColor color = scope.lineColor(c.line);
        bool inColumn = false;
        // The whole right column is scanned so that an out-of-range line is shown to be drawn
        // nowhere, not just missing from one row.
        for (int y = 0; y < picture.height(); ++y) inColumn = inColumn || picture.pixelColor(right, y) == color;
        EXPECT_EQ(inColumn, c.row >= 0);
        if (c.row >= 0) {
            EXPECT_EQ(picture.pixelColor(right, c.row), color);
        }
    }

    // The line holds its position until set again; the picture moves 2 px left per step.
    scope.setPosition(1, 20);
    scope.step();
    EXPECT_EQ(scope.picture().pixelColor(right - Scope::kStepPixels, 51), scope.lineColor(1));
    EXPECT_EQ(scope.picture().pixelColor(right, 102 - 20), scope.lineColor(1));
    EXPECT_EQ(scope.picture().pixelColor(right, 0), scope.lineColor(0));
    EXPECT_EQ(scope.maximum(), 102);  // positions never change the scale
}

TEST(Scope, StepsOnItsOwnTimerWhileActive) {
    Scope scope;
    scope.resize(1010, 102);
    scope.setActive(true);  // already on: changes nothing
    EXPECT_TRUE(scope.active());
    // Waiting for more than one step shows the timer repeats, not just fires once.
    scope.setInterval(1);   // one step every 10 ms
    EXPECT_EQ(scope.interval(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope.steps() > 1; }));

    scope.setActive(false);
    EXPECT_FALSE(scope.active());
    const std::uint64_t stopped = scope.steps();
    // Once inactive, pending events add no step.
    QApplication::processEvents();
    EXPECT_EQ(scope.steps(), stopped);
}

// ---- Tray icon and bitmap animator --------------------------------------------------

TEST(TrayIcon, KeepsItsTipAndCyclesSixteenFrames) {
    const QString tip = QStringLiteral("Detector de comunicaciones para cámaras conectadas via TCP");
    TrayIcon tray(tip);
    EXPECT_EQ(tray.tip(), tip);
    EXPECT_EQ(tray.balloonHint(), QStringLiteral("Monitor de conexión a internet"));
    EXPECT_EQ(tray.balloonTitle(), QStringLiteral("VQT"));
    EXPECT_FALSE(tray.animate());
    EXPECT_EQ(tray.animateInterval(), 100u);
    EXPECT_EQ(tray.imageIndex(), 0);
    ASSERT_EQ(tray.frameCount(), 16);

    std::vector<int> seen;
    for (int i = 0; i < 17; ++i) {
        tray.nextFrame();
        seen.push_back(tray.imageIndex());
    }
    std::vector<int> expected;
    for (int i = 1; i <= 17; ++i) expected.push_back(i % 16);
    EXPECT_EQ(seen, expected);

    // A very large frame time is stored as given.
    tray.setAnimateInterval(10000000);
    EXPECT_EQ(tray.animateInterval(), 10000000u);
    tray.hide();
    EXPECT_FALSE(tray.shown());
    EXPECT_EQ(tray.tip(), tip);
}

TEST(TrayIcon, AnimationRunsOnItsTimerAndStopsOnTheFrameShown) {
    TrayIcon tray(QStringLiteral("tip"));
    tray.setAnimateInterval(1);
    tray.setAnimate(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.imageIndex() != 0; }));
    tray.setAnimate(false);
    const int stopped = tray.imageIndex();
    QApplication::processEvents();
    EXPECT_EQ(tray.imageIndex(), stopped);
    EXPECT_NE(stopped, 0);
}

// Starts inactive at speed 1 on frame 0 of 16. nextFrame advances by hand here. Setting active
// again while running keeps the frame, 5 plus 11 steps wrap to 0, and stopping returns to frame 0
// from frame 1.
TEST(BmpAnimator, RunStates) {
    BmpAnimator animator;
    EXPECT_FALSE(animator.active());
    EXPECT_EQ(animator.speed(), 1);
    EXPECT_EQ(animator.frameIndex(), 0);
    ASSERT_EQ(animator.frameCount(), 16);

    animator.setActive(true);
    EXPECT_EQ(animator.frameIndex(), 0);
    for (int i = 0; i < 5; ++i) animator.nextFrame();
    EXPECT_EQ(animator.frameIndex(), 5);
    animator.setActive(true);  // already running: goes on from where it is
    EXPECT_EQ(animator.frameIndex(), 5);
    for (int i = 0; i < 11; ++i) animator.nextFrame();
    EXPECT_EQ(animator.frameIndex(), 0);  // from 15 back to 0
    animator.nextFrame();
    animator.setActive(false);
    EXPECT_FALSE(animator.active());
    EXPECT_EQ(animator.frameIndex(), 0);

    // At speed 1000 the animator's own timer moves the frame within qWaitFor's default wait.
    animator.setSpeed(1000);
    animator.setActive(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return animator.frameIndex() != 0; }));
}

// ---- Radio group -----------------------------------------------------------------

TEST(RadioGroup, FiresOnUserInputOnly) {
    RadioGroup group(QStringLiteral("Puerto serial"), {"1", "2", "3", "4", "5"});
    group.show();
    QApplication::setActiveWindow(&group);
    int clicks = 0;
    group.onClick = [&] { ++clicks; };
    EXPECT_EQ(group.title(), QStringLiteral("Puerto serial"));
    EXPECT_EQ(group.count(), 5);
    EXPECT_EQ(group.itemIndex(), -1);

    struct Step {
        const char* name;
        std::function<void()> act;
        int index;
        int clicks;
    };
    // Writes from code set the index silently. An arrow with nothing selected changes nothing. A
    // click selects and fires, an arrow moves to the next item and fires, and a click on the item
    // already selected fires again.
    const std::vector<Step> steps = {
        {"code write", [&] { group.setItemIndex(3); }, 3, 0},
        {"code clear", [&] { group.setItemIndex(-1); }, -1, 0},
        {"arrow with nothing selected", [&] {
             group.item(0)->setFocus();
             QTest::keyClick(group.item(0), Qt::Key_Down);
         }, -1, 0},
        {"mouse click", [&] { QTest::mouseClick(group.item(1), Qt::LeftButton); }, 1, 1},
        {"arrow moves the selection", [&] { QTest::keyClick(group.item(1), Qt::Key_Down); }, 2, 2},
        {"click on the selected item", [&] { QTest::mouseClick(group.item(2), Qt::LeftButton); }, 2, 3},
        {"code write after input", [&] { group.setItemIndex(0); }, 0, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(group.itemIndex(), step.index);
        EXPECT_EQ(clicks, step.clicks);
    }
}

// The click still selects item 1 though onClick raises; the error is caught and its text reaches
// the sink.
TEST(RadioGroup, HandlerExceptionGoesThroughTheGuard) {
    SinkCapture sink;
    RadioGroup group(QStringLiteral("Puerto serial"), {"1", "2"});
    group.show();
    group.onClick = [] { throw ERangeError(); };
    QTest::mouseClick(group.item(1), Qt::LeftButton);
    EXPECT_EQ(group.itemIndex(), 1);
    EXPECT_EQ(sink.messages, QStringList{"Range check error"});
}

// ---- Wave player -----------------------------------------------------------------

TEST(WavePlayer, PlaysTheFileItNamesFromTheCurrentFolder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // Only coninternet.wav exists in the current folder, so the default sininternet.wav cannot be
    // found there.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ATALAYA_SOURCE_DIR "/coninternet.wav"), "coninternet.wav"));

    WavePlayer player;
    EXPECT_EQ(player.fileName(), QStringLiteral("sininternet.wav"));
    EXPECT_EQ(player.playCount(), 0);

    struct Case {
        const char* fileName;  // empty: keep the name in force
        int count;
        const char* played;
        bool playing;
    };
    // Each play counts and records the name and its absolute path in the current folder, whether
    // or not the file is there. A missing file just does not play.
    const std::vector<Case> cases = {
        {"", 1, "sininternet.wav", false},  // no such file here: played as given, silently
        {"coninternet.wav", 2, "coninternet.wav", true},
        {"", 3, "coninternet.wav", true},  // again, replacing the sound still playing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // An empty name leaves the name in force unchanged.
        if (*c.fileName != '\0') player.setFileName(QString::fromLatin1(c.fileName));
        player.play();
        EXPECT_EQ(player.playCount(), c.count);
        EXPECT_EQ(player.lastPlayed(), QString::fromLatin1(c.played));
        EXPECT_EQ(player.lastPlayedPath(), QDir(folder.path()).absoluteFilePath(QString::fromLatin1(c.played)));
        EXPECT_EQ(player.isPlaying(), c.playing);
    }
    // Restores the working folder before the temporary folder is removed at scope end, so later
    // relative paths resolve as before.
    QDir::setCurrent(previous);
}

// ---- Pictures and sounds ------------------------------------------------------------

TEST(Resources, SixteenFramesAndTheLogo) {
    // Each frame is 16 by 16 with alpha and differs from the frame before it.
    const QList<QPixmap> frames = frameImages();
    ASSERT_EQ(frames.size(), kFrameImageCount);
    for (int i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames.at(i).size(), QSize(16, 16));
        EXPECT_TRUE(frames.at(i).hasAlphaChannel());
        if (i > 0) {
            EXPECT_NE(frames.at(i).toImage(), frames.at(i - 1).toImage());
        }
    }
    EXPECT_EQ(logoPicture().size(), QSize(310, 167));
}

TEST(Resources, TwoDistinctWaveFiles) {
    QFile loss(QStringLiteral(ATALAYA_SOURCE_DIR "/sininternet.wav"));
    QFile back(QStringLiteral(ATALAYA_SOURCE_DIR "/coninternet.wav"));
    ASSERT_TRUE(loss.open(QIODevice::ReadOnly));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    const QByteArray lossData = loss.readAll();
    const QByteArray backData = back.readAll();
    for (const QByteArray* data : {&lossData, &backData}) {
        // A WAV file begins with "RIFF" and holds "WAVE" at byte 8.
        EXPECT_TRUE(data->startsWith("RIFF"));
        EXPECT_EQ(data->mid(8, 4), QByteArray("WAVE"));
    }
    EXPECT_NE(lossData, backData);
}

TEST(MemoMemory, AddingAndCuttingKeepsNoHistoryOfPastLines) {
    // The log memos take a line and are cut back to 9 lines for months on end: nothing
    // of the lines that have gone may stay behind, not even as undo steps.
    atalaya::Memo memo;
    memo.resize(kMemoWidthPx, kMemoHeightPx);
    memo.show();
    // 500 rounds of one added line and a cut back to 9.
    for (int i = 0; i < 500; ++i) {
        memo.addLine(QStringLiteral("12/12/2026 10:00:%1 127.0.0.1 Ping ok 0 ms.").arg(i));
        memo.trimToLastLines(kMemoCut);
    }
    EXPECT_EQ(memo.lineCount(), kMemoCut);
    // No undo steps may remain from the added and removed lines.
    EXPECT_EQ(memo.document()->availableUndoSteps(), 0);
    EXPECT_EQ(memo.document()->blockCount(), kMemoCut + 1);  // the lines and the empty one after the last break
}
