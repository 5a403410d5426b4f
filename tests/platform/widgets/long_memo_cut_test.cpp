// The event memo's cut back to its last lines, after a long run of exception lines added
// without a cut: it ends in a time that follows the memo's length, and it leaves exactly
// what deleting the first shown line, one at a time, would leave.
#include "platform/widgets/Memo.h"
#include "tests/platform/widgets/FirstShownLine.h"
#include "tests/platform/widgets/ShownMemo.h"

#include <QElapsedTimer>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

using atalaya::Memo;

constexpr int kMemoWidthPx = 510;
constexpr int kMemoHeightPx = 160;
constexpr qint64 kCutBoundMs = 10000;  // a hang or a quadratic cost only: the cut takes milliseconds

// A memo about the size of the window's event memo.
struct ShownMemo : atalaya::test::ShownMemo {
    ShownMemo() : atalaya::test::ShownMemo(kMemoWidthPx, kMemoHeightPx) {}
};

// The i-th line of an unattended day: mostly short exception lines, some that hold a line
// break, some long enough to wrap, an empty one now and then.
QString exceptionLine(int i, const Memo& memo) {
    const QString stamp = QStringLiteral("12/12/2026 15:%1:%2")
                              .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(i % 60, 2, 10, QLatin1Char('0'));
    switch (i % 7) {
    case 3: return stamp + QStringLiteral(" Event OnException: Socket Error # 11001\r\nHost not found.");
    case 5: {
        QString text = stamp + QStringLiteral(" Event OnException:");
        const QFontMetrics metrics(memo.font());
        while (metrics.horizontalAdvance(text) < memo.viewport()->width() * 2)
            text += QStringLiteral(" resolver") + QString::number(i);
        return text;
    }
    case 6: return i % 3 == 0 ? QString() : stamp + QStringLiteral(" Ping timeout ");
    default: return stamp + QStringLiteral(" Event OnException: Host not found.");
    }
}

// The cut as deleting the first shown line, one at a time, while more than n remain.
void cutOneByOne(Memo& memo, int n) {
    while (memo.lineCount() > n) atalaya::test::deleteFirstShownLine(memo);
}

TEST(LongMemoCut, EndsWithinABoundAndKeepsTheLastLinesAsShown) {
    constexpr int kLines = 30000;
    constexpr int kTail = 40;  // more paragraphs than the cut keeps
    ShownMemo big;
    for (int i = 0; i < kLines; ++i) big.memo.addLine(exceptionLine(i, big.memo));
    ASSERT_GT(big.memo.lineCount(), kLines);

    QElapsedTimer t;
    t.start();
    big.memo.trimToLastLines(9);
    EXPECT_LT(t.elapsed(), kCutBoundMs);

    // What only the last paragraphs give, cut the slow way, is what the long memo kept.
    ShownMemo tail;
    for (int i = kLines - kTail; i < kLines; ++i) tail.memo.addLine(exceptionLine(i, tail.memo));
    cutOneByOne(tail.memo, 9);
    EXPECT_EQ(big.memo.lineCount(), 9);
    EXPECT_EQ(big.memo.toPlainText(), tail.memo.toPlainText());
}

TEST(LongMemoCut, LeavesWhatDeletingTheFirstLineOneAtATimeLeaves) {
    for (const int keep : {0, 1, 2, 5, 9, 30}) {
        for (const int start : {0, 3, 5}) {  // the first paragraph: short, two lines, wrapped
            SCOPED_TRACE(testing::Message() << "keep " << keep << ", start " << start);
            ShownMemo oneStep, oneByOne;
            for (int i = start; i < start + 20; ++i) {
                oneStep.memo.addLine(exceptionLine(i, oneStep.memo));
                oneByOne.memo.addLine(exceptionLine(i, oneByOne.memo));
            }
            oneStep.memo.trimToLastLines(keep);
            cutOneByOne(oneByOne.memo, keep);
            EXPECT_EQ(oneStep.memo.toPlainText(), oneByOne.memo.toPlainText());
            EXPECT_EQ(oneStep.memo.lineCount(), oneByOne.memo.lineCount());
        }
    }
}

}  // namespace
