// Long run of the real main window, watched from inside: the program writes no log file,
// and what a soak has to prove (the memos held to their last lines, no handler ended by an
// exception, the probe cycle still alive, memory flat) can only be seen in the window's
// own controls. This program builds the window exactly as main() does, shows it, runs the
// event loop and samples the window between handlers. bench/soak.sh starts it in network
// namespaces of its own, with a DNS host whose echoes it drops and restores in turn. Each
// report also gives the edits that the two memos keep for undo: a history that grows with
// every line is memory that grows with the run.
//
//     bench_soak <program-folder> <seconds> [power-off power-on resume]
//
// The settings file and the COMn links are those of <program-folder>; sounds are looked up
// in the current folder. The thresholds (whole seconds, default 10 20 30) are moved with
// the arrow keys as a user would, so that each outage runs the whole power cycle. One line
// per report period goes to stdout; the last line says PASS or FAIL, and so does the exit
// code (0 or 1).
#include "bench/ResidentMemory.h"
#include "platform/core/AppPaths.h"
#include "platform/core/EventGuard.h"
#include "platform/core/TerminationSignals.h"
#include "platform/core/Timer.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/Slider.h"
#include "watchdog/LogLine.h"
#include "watchdog/MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using atalaya::Slider;

constexpr auto kStyleName = "Metropolis UI Blue";
constexpr auto kStartTitle = "Detector de comunicaciones para cámaras conectadas via TCP";

constexpr int kSampleIntervalMs = 100;
constexpr int kReportIntervalMs = 30000;
// The longest a healthy probe cycle can stay silent: the largest probe interval (59900 ms)
// plus two reply waits of 5000 ms, with room to spare.
constexpr int kProbeSilenceLimitMs = 75000;
// Memory taken after the warm-up beyond which the run counts as growing.
constexpr long kRssGrowthLimitKb = 4096;
constexpr double kWarmUpShare = 0.1;
constexpr int kMaxWarmUpMs = 300000;
const int kDefaultThresholds[3] = {10, 20, 30};

void pressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

// Steps the slider with the arrow keys until it shows the target (a multiple of ten); each
// key ends one interaction, so the slider rules run as they do for a user.
void moveWithKeys(Slider* slider, int target) {
    for (int guard = 0; slider->value() != target && guard < Slider::kMaxValue; ++guard) {
        pressKey(slider, slider->value() < target ? Qt::Key_Right : Qt::Key_Left);
    }
}

struct Watch {
    int maxEchoLines = 0;
    int maxEventLines = 0;
    long probes = 0;  // changes of the echo memo's last line
    QString lastEchoLine;
    Clock::time_point lastProbe = Clock::now();
    long longestSilenceMs = 0;
    std::vector<QString> exceptions;
    std::vector<std::pair<long, long>> rss;  // (elapsed ms, kB)
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <program-folder> <seconds> [power-off power-on resume]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    atalaya::Application::initResources();
    atalaya::Application::trySetStyle(QString::fromUtf8(kStyleName));
    atalaya::Application::setTitle(QString::fromUtf8(kStartTitle));
    atalaya::setProgramDir(QString::fromLocal8Bit(argv[1]));
    const long runMs = std::atol(argv[2]) * 1000L;
    int thresholds[3] = {kDefaultThresholds[0], kDefaultThresholds[1], kDefaultThresholds[2]};
    if (argc >= 6) {
        for (int i = 0; i < 3; ++i) thresholds[i] = std::atoi(argv[3 + i]);
    }

    auto window = std::make_unique<TFMainAtalayaTCP>();
    window->show();

    Watch watch;
    // Every message that reaches the window's failure path passes here first.
    atalaya::ExceptionSink windowSink = atalaya::setExceptionSink({});
    atalaya::setExceptionSink([&watch, &windowSink](const QString& message) {
        watch.exceptions.push_back(message);
        if (windowSink) windowSink(message);
    });

    // Power-off first (moving it down drags nothing), then power-on and resume upwards.
    moveWithKeys(window->form().slApagar, thresholds[0]);
    moveWithKeys(window->form().SlEncender, thresholds[1]);
    moveWithKeys(window->form().Sliniciar, thresholds[2]);
    std::printf("thresholds %d %d %d\n", window->form().slApagar->value(),
                window->form().SlEncender->value(), window->form().Sliniciar->value());
    std::fflush(stdout);

    const auto start = Clock::now();
    auto elapsedMs = [&start] {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    };

    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!window) return;
        watch.maxEchoLines = std::max(watch.maxEchoLines, window->form().RT->lineCount());
        watch.maxEventLines = std::max(watch.maxEventLines, window->form().RTE->lineCount());
        const QStringList echo = window->form().RT->lines();
        const QString last = echo.isEmpty() ? QString() : echo.last();
        const auto now = Clock::now();
        if (last != watch.lastEchoLine) {
            watch.lastEchoLine = last;
            ++watch.probes;
            watch.lastProbe = now;
        }
        watch.longestSilenceMs = std::max<long>(
            watch.longestSilenceMs,
            std::chrono::duration_cast<std::chrono::milliseconds>(now - watch.lastProbe).count());
    });
    sampler.start(kSampleIntervalMs);

    auto report = [&] {
        const long kb = residentKb();
        watch.rss.emplace_back(elapsedMs(), kb);
        std::printf("t=%lds rss=%ldkB ecos=%d rechazos=%d reinicios=%d probes=%ld echo-lines=%d event-lines=%d "
                    "max-echo=%d max-event=%d undo-steps=%d exceptions=%zu interval=%ums status=\"%s\"\n",
                    elapsedMs() / 1000, kb, window->state().probe.ecos, window->state().probe.rechazos,
                    window->state().cycle.reinicios, watch.probes, window->form().RT->lineCount(),
                    window->form().RTE->lineCount(), watch.maxEchoLines, watch.maxEventLines,
                    window->form().RT->document()->availableUndoSteps() +
                        window->form().RTE->document()->availableUndoSteps(),
                    watch.exceptions.size(), static_cast<unsigned>(window->form().Timer1->interval()),
                    window->form().LZ1->text().toLocal8Bit().constData());
        std::fflush(stdout);
    };
    QTimer reporter;
    QObject::connect(&reporter, &QTimer::timeout, report);
    reporter.start(kReportIntervalMs);
    report();

    atalaya::TerminationSignals terminationSignals([&window] {
        if (window) window->close();
    });
    QTimer::singleShot(runMs, [&] {
        report();
        window->close();  // the accepted close of the window button, as SIGTERM gives
    });
    app.exec();
    sampler.stop();
    reporter.stop();
    window.reset();

    // Memory after the warm-up: the largest sample against the first one past it.
    const long warmUpMs = std::min<long>(kMaxWarmUpMs, static_cast<long>(runMs * kWarmUpShare));
    long baseKb = -1, peakKb = -1;
    for (const auto& [ms, kb] : watch.rss) {
        if (ms < warmUpMs) continue;
        if (baseKb < 0) baseKb = kb;
        peakKb = std::max(peakKb, kb);
    }
    const long growthKb = baseKb < 0 ? 0 : peakKb - baseKb;

    for (const QString& e : watch.exceptions) std::printf("exception: %s\n", e.toLocal8Bit().constData());
    const bool memosHeld = watch.maxEchoLines <= atalaya::kMemoLines && watch.maxEventLines <= atalaya::kMemoLines;
    const bool probing = watch.longestSilenceMs <= kProbeSilenceLimitMs && watch.probes > 0;
    const bool flat = growthKb <= kRssGrowthLimitKb;
    const bool pass = memosHeld && probing && flat && watch.exceptions.empty();
    std::printf("summary: probes=%ld longest-silence=%ldms max-echo-lines=%d max-event-lines=%d exceptions=%zu "
                "rss-after-warm-up=%ldkB rss-peak=%ldkB growth=%ldkB -> %s\n",
                watch.probes, watch.longestSilenceMs, watch.maxEchoLines, watch.maxEventLines,
                watch.exceptions.size(), baseKb, peakKb, growthKb, pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
