// Memory of a log memo that is cut back to its last lines after every added line, as the
// probe and the tick do with the echo and event memos for months on end. Run by hand:
//
//     build/bench/bench_memo_memory [lines] [built|noundo]     (default 200000, both)
//
// Prints, every tenth of the run, the lines shown, the undo steps the memo's document keeps
// and the resident memory of the process: a memo that holds 9 lines should hold its memory
// flat too. The same run is made on a second memo whose document keeps no undo history
// (each alone in a process of its own when named on the command line).
#include "bench/ResidentMemory.h"
#include "platform/widgets/Memo.h"
#include "watchdog/LogLine.h"

#include <QApplication>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDefaultLines = 200000;
constexpr int kReports = 10;

void run(const char* title, atalaya::Memo& memo, int lines) {
    memo.resize(510, 160);
    memo.show();
    std::printf("%s\n%10s %6s %12s %10s\n", title, "added", "shown", "undo steps", "RSS kB");
    const long startKb = residentKb();
    for (int i = 1; i <= lines; ++i) {
        memo.addLine(QStringLiteral("12/12/2026 15:00:%1 198.51.100.2 Ping ok 0 ms.").arg(i % 60, 2, 10, QLatin1Char('0')));
        memo.trimToLastLines(atalaya::kMemoLines);
        QCoreApplication::processEvents();  // as the event loop runs between two handlers
        if (i % std::max(1, lines / kReports) == 0) {
            std::printf("%10d %6d %12d %10ld\n", i, memo.lineCount(), memo.document()->availableUndoSteps(),
                        residentKb());
            std::fflush(stdout);
        }
    }
    std::printf("growth: %ld kB over %d lines\n\n", residentKb() - startKb, lines);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultLines;

    const QString variant = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (variant.isEmpty() || variant == QLatin1String("built")) {
        atalaya::Memo asBuilt;
        run("the memo as the window builds it", asBuilt, lines);
    }
    if (variant.isEmpty() || variant == QLatin1String("noundo")) {
        atalaya::Memo noHistory;
        noHistory.setUndoRedoEnabled(false);
        run("the same memo with its undo history off", noHistory, lines);
    }
    return 0;
}
