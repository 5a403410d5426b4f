// Cost of cutting a log memo back to its last 9 lines when it has grown long, as the event
// memo does after a day of exception lines that are added without a cut. Run by hand:
//
//     build/bench/bench_memo_cut [largest] [line-by-line-up-to]    (default 100000, 4000)
//
// For memos of 100 lines up to the largest (every third line wraps to two or three shown
// lines, every fifth holds a line break), prints the shown lines, the time of one cut
// (laying the text out included), and the time per thousand shown lines, which stays flat
// when the cost follows the length.
// Up to the second figure the same memo is also cut the old way, one first line at a time
// with a recount after each, for comparison.
#include "platform/widgets/Memo.h"
#include "tests/platform/widgets/FirstShownLine.h"
#include "watchdog/LogLine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDefaultLargest = 100000;
constexpr int kDefaultLineByLine = 4000;
constexpr int kMemoWidthPx = 510;
constexpr int kMemoHeightPx = 160;

// A text about twice the width the memo writes in.
QString wideText(const atalaya::Memo& memo) {
    const QFontMetrics metrics(memo.font());
    QString text = QStringLiteral("12/12/2026 15:00:00 Event OnException: Host not found.");
    while (metrics.horizontalAdvance(text) < memo.viewport()->width() * 2) text += QStringLiteral(" resolver");
    return text;
}

void fill(atalaya::Memo& memo, int paragraphs) {
    const QString wide = wideText(memo);
    QString text;
    for (int i = 0; i < paragraphs; ++i) {
        const QString stamp = QStringLiteral("12/12/2026 15:00:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
        if (i % 3 == 0) text += wide;
        else if (i % 5 == 0) text += stamp + QStringLiteral(" Event OnException: Socket Error # 11001\r\nHost not found.");
        else text += stamp + QStringLiteral(" Event OnException: Host not found.");
        text += QLatin1Char('\n');
    }
    memo.setPlainText(text);
}

void cutLineByLine(atalaya::Memo& memo, int n) {
    for (int count = memo.lineCount(); count > n;) {
        atalaya::test::deleteFirstShownLine(memo);
        const int left = memo.lineCount();
        if (left >= count) break;
        count = left;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int largest = argc > 1 ? std::max(100, std::atoi(argv[1])) : kDefaultLargest;
    const int lineByLineUpTo = argc > 2 ? std::atoi(argv[2]) : kDefaultLineByLine;

    std::printf("%10s %12s %12s %14s %16s\n", "lines", "shown lines", "cut ms", "ms per 1000", "line by line ms");
    for (int lines = 100; lines <= largest; lines *= 10) {
        for (const int size : {lines, lines * 2, lines * 5}) {
            if (size > largest) break;
            atalaya::Memo memo;
            memo.setFixedSize(kMemoWidthPx, kMemoHeightPx);
            memo.show();
            QCoreApplication::processEvents();
            fill(memo, size);
            QElapsedTimer t;
            t.start();  // the cut lays the text out itself, as it does after lines were added
            memo.trimToLastLines(atalaya::kMemoLines);
            const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
            if (memo.lineCount() != atalaya::kMemoLines) std::printf("wrong cut: %d lines left\n", memo.lineCount());
            fill(memo, size);
            const int shown = memo.lineCount();

            double oldMs = -1.0;
            if (size <= lineByLineUpTo) {
                fill(memo, size);
                t.restart();
                cutLineByLine(memo, atalaya::kMemoLines);
                oldMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
            }
            std::printf("%10d %12d %12.1f %14.2f", size, shown, ms, ms * 1000.0 / shown);
            if (oldMs >= 0) std::printf(" %16.1f", oldMs);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
