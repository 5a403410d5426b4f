// The log memo: lines counted as shown, cut back to its last lines, no history of the
// lines that have gone, and Tab that moves on to the next control.
#include "platform/widgets/Memo.h"
#include "tests/platform/widgets/ShownMemo.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace atalaya;

namespace {

constexpr int kMemoWidthPx = 300;
constexpr int kMemoHeightPx = 145;
constexpr int kMemoCut = 9;

// The memo of the tests below: about as wide as the window's log memos.
struct ShownMemo : test::ShownMemo {
    ShownMemo() : test::ShownMemo(kMemoWidthPx, kMemoHeightPx) {}
};

QStringList numbered(const QString& prefix, int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i) lines << prefix + QString::number(i);
    return lines;
}

}  // namespace

TEST(Memo, CountsLinesAsShown) {
    struct Case {
        const char* name;
        int shortLines;         // lines that fit the width
        int wrappedParagraphs;  // paragraphs showing three lines
        const char* extra;      // one more added text, may hold line breaks
        int expected;
    };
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
        ShownMemo m;
        for (const QString& line : numbered(QStringLiteral("línea "), c.shortLines)) m.memo.addLine(line);
        for (int i = 0; i < c.wrappedParagraphs; ++i) m.memo.addLine(m.threeLineParagraph());
        if (c.extra != nullptr) m.memo.addLine(QString::fromUtf8(c.extra));
        EXPECT_EQ(m.memo.lineCount(), c.expected);
    }
}

TEST(Memo, NeverShownCountsParagraphs) {
    Memo memo;
    memo.addLine(QString(500, QLatin1Char('x')));
    memo.addLine(QStringLiteral("a\r\nb"));
    EXPECT_EQ(memo.lineCount(), 3);
    EXPECT_EQ(memo.lines(), (QStringList{QString(500, QLatin1Char('x')), "a", "b"}));
}

// Cuts that end inside a wrapped paragraph keep the rest of it from a word on; cuts to
// nothing leave an empty memo, and a cut of an empty memo does nothing.
TEST(Memo, TrimIntoAWrappedParagraphKeepsTheRestFromAWord) {
    ShownMemo m;
    const QString paragraph = m.threeLineParagraph(QStringLiteral("cámara"));
    m.memo.addLine(paragraph);
    m.memo.addLine(QStringLiteral("último"));
    ASSERT_EQ(m.memo.lineCount(), 4);

    m.memo.trimToLastLines(3);
    EXPECT_EQ(m.memo.lineCount(), 3);
    const QStringList afterOne = m.memo.lines();
    ASSERT_EQ(afterOne.size(), 2);
    EXPECT_TRUE(paragraph.endsWith(afterOne.at(0)));
    EXPECT_LT(afterOne.at(0).size(), paragraph.size());
    EXPECT_TRUE(afterOne.at(0).startsWith(QStringLiteral("cámara")));  // cut at a word boundary

    m.memo.trimToLastLines(1);
    EXPECT_EQ(m.memo.lines(), QStringList{"último"});
    m.memo.trimToLastLines(0);
    EXPECT_EQ(m.memo.lineCount(), 0);
    m.memo.trimToLastLines(0);  // nothing left: nothing happens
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
        QStringList expected = shortLines.mid(c.shortLines - c.shortKept);
        if (!c.wrappedFirst) expected << paragraph;
        QStringList left = m.memo.lines();
        if (c.partLeft) {
            ASSERT_FALSE(left.isEmpty());
            const QString part = left.takeFirst();
            EXPECT_TRUE(paragraph.endsWith(part));
            EXPECT_LT(part.size(), paragraph.size() / 2);
        }
        EXPECT_EQ(left, expected);
    }
}

TEST(Memo, LinesTextEndsEveryLineWithCrLf) {
    Memo memo;
    EXPECT_EQ(memo.linesText(), QString());
    memo.setLines({"uno", "", "tres"});
    memo.addLine(QStringLiteral("cuatro"));
    EXPECT_EQ(memo.linesText(), QStringLiteral("uno\r\n\r\ntres\r\ncuatro\r\n"));
}

TEST(Memo, AddingAfterTypedTextStartsANewLine) {
    Memo memo;
    memo.setPlainText(QStringLiteral("escrito"));  // as the user types it, no final break
    memo.addLine(QStringLiteral("añadido"));
    EXPECT_EQ(memo.lines(), (QStringList{"escrito", "añadido"}));
    EXPECT_EQ(memo.lineCount(), 2);
}

TEST(MemoMemory, AddingAndCuttingKeepsNoHistoryOfPastLines) {
    // The log memos take a line and are cut back to 9 lines for months on end: nothing
    // of the lines that have gone may stay behind, not even as undo steps.
    atalaya::Memo memo;
    memo.resize(kMemoWidthPx, kMemoHeightPx);
    memo.show();
    for (int i = 0; i < 500; ++i) {
        memo.addLine(QStringLiteral("12/12/2026 10:00:%1 127.0.0.1 Ping ok 0 ms.").arg(i));
        memo.trimToLastLines(kMemoCut);
    }
    EXPECT_EQ(memo.lineCount(), kMemoCut);
    EXPECT_EQ(memo.document()->availableUndoSteps(), 0);
    EXPECT_EQ(memo.document()->blockCount(), kMemoCut + 1);  // the lines and the empty one after the last break
}

// Tab and Shift+Tab take the focus to the next and the previous control; the text keeps
// no tab.
TEST(Memo, TabMovesTheFocusOnAndTypesNothing) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* before = new QLineEdit(&form);
    auto* memo = new Memo(&form);
    auto* after = new QLineEdit(&form);
    layout->addWidget(before);
    layout->addWidget(memo);
    layout->addWidget(after);
    form.show();
    QApplication::setActiveWindow(&form);
    EXPECT_TRUE(memo->tabChangesFocus());

    const struct {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        QWidget* next;
    } keys[] = {
        {"Tab", Qt::NoModifier, after},
        {"Shift+Tab", Qt::ShiftModifier, before},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        memo->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), memo);
        QTest::keyClick(memo, Qt::Key_Tab, key.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), key.next);
        EXPECT_EQ(memo->toPlainText(), QString());
    }
}
