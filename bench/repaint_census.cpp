// Where the cost of watching goes: paint events per widget of the real main window over a
// stretch of normal watching of loopback. Run by hand, as root (the probes go to loopback
// in a network namespace that the program makes for itself):
//
//     QT_QPA_PLATFORM=xcb DISPLAY=:99 build/bench/bench_repaint_census [seconds]   (default 30)
//
// Prints the widgets that painted, busiest first: paints per second, the share of the GUI
// thread's time spent in their paint events, and the area they painted per second; then the
// objects that take timer events and the event types, busiest first.
#include "platform/core/AppPaths.h"
#include "platform/widgets/Application.h"
#include "watchdog/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultSeconds = 30;
constexpr int kRowsShown = 15;

struct Tally {
    long paints = 0;
    double ms = 0;
    double pixels = 0;
};

QString nameOf(const QObject* o) {
    QString name = QString::fromLatin1(o->metaObject()->className());
    if (!o->objectName().isEmpty()) name += QLatin1Char(' ') + o->objectName();
    for (const QObject* p = o->parent(); p != nullptr && o->objectName().isEmpty(); p = p->parent()) {
        if (!p->objectName().isEmpty()) return name + QStringLiteral(" in ") + p->objectName();
    }
    return name;
}

// A timer named by its interval and the object that owns it.
QString timerName(const QObject* o) {
    QString name = nameOf(o);
    if (const auto* timer = qobject_cast<const QTimer*>(o)) name += QStringLiteral(" %1 ms").arg(timer->interval());
    if (o->parent() != nullptr) name += QStringLiteral(" of ") + nameOf(o->parent());
    return name;
}

// Counts the paint events of every widget, with the time the GUI thread spent on them.
class PaintCounter : public QApplication {
public:
    using QApplication::QApplication;
    QHash<QString, Tally> tallies;
    bool counting = false;

    QHash<QString, long> timers;  // timer events by receiver
    QHash<int, long> events;      // every event by type

    bool notify(QObject* receiver, QEvent* event) override {
        if (counting) {
            ++events[event->type()];
            if (event->type() == QEvent::Timer) ++timers[timerName(receiver)];
        }
        if (!counting || event->type() != QEvent::Paint || !receiver->isWidgetType()) {
            return QApplication::notify(receiver, event);
        }
        const auto start = Clock::now();
        const QRect area = static_cast<QPaintEvent*>(event)->rect();
        const bool done = QApplication::notify(receiver, event);
        Tally& t = tallies[nameOf(receiver)];
        ++t.paints;
        t.ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        t.pixels += static_cast<double>(area.width()) * area.height();
        return done;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
        std::fprintf(stderr, "run as root: the census watches loopback in a network namespace of its own\n");
        return 1;
    }
    PaintCounter app(argc, argv);
    atalaya::Application::initResources();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultSeconds;

    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("AtalayaTCP.ini")));
    if (!dir.isValid() || !ini.open(QIODevice::WriteOnly)) return 1;
    ini.write("[FMainAtalayaTCP]\r\nedRouter_Text=127.0.0.1\r\nedDNS_Text=127.0.0.1\r\n");
    ini.close();
    for (int n = 1; n <= 5; ++n) {
        QFile::link(QStringLiteral("/nonexistent/atalaya-census/ttyS%1").arg(n),
                    dir.filePath(QStringLiteral("COM%1").arg(n)));
    }
    atalaya::setProgramDir(dir.path());

    TFMainAtalayaTCP window;
    window.show();
    QTimer::singleShot(2000, [&app] { app.counting = true; });  // past the first show
    QTimer::singleShot(2000 + seconds * 1000, [&app] { app.quit(); });
    app.exec();

    std::vector<std::pair<QString, Tally>> rows;
    double totalMs = 0;
    for (auto it = app.tallies.cbegin(); it != app.tallies.cend(); ++it) {
        rows.emplace_back(it.key(), it.value());
        totalMs += it.value().ms;
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.ms > b.second.ms; });
    std::printf("%d s of watching on %s: %.1f ms/s in paint events (%.2f %% of the GUI thread)\n", seconds,
                qPrintable(QGuiApplication::platformName()), totalMs / seconds, totalMs / seconds / 10.0);
    std::printf("%-44s %10s %10s %14s\n", "widget", "paints/s", "ms/s", "kpixels/s");
    for (int i = 0; i < static_cast<int>(rows.size()) && i < kRowsShown; ++i) {
        const Tally& t = rows[i].second;
        std::printf("%-44s %10.1f %10.2f %14.1f\n", qPrintable(rows[i].first.left(44)), t.paints / double(seconds),
                    t.ms / seconds, t.pixels / 1000.0 / seconds);
    }
    std::vector<std::pair<long, QString>> busiest;
    for (auto it = app.timers.cbegin(); it != app.timers.cend(); ++it) busiest.emplace_back(it.value(), it.key());
    std::sort(busiest.rbegin(), busiest.rend());
    std::printf("\n%-60s %10s\n", "timer events of", "per s");
    for (int i = 0; i < static_cast<int>(busiest.size()) && i < kRowsShown; ++i) {
        std::printf("%-60s %10.1f\n", qPrintable(busiest[i].second.left(60)), busiest[i].first / double(seconds));
    }
    std::vector<std::pair<long, int>> kinds;
    for (auto it = app.events.cbegin(); it != app.events.cend(); ++it) kinds.emplace_back(it.value(), it.key());
    std::sort(kinds.rbegin(), kinds.rend());
    std::printf("\n%-44s %10s\n", "events of type", "per s");
    for (int i = 0; i < static_cast<int>(kinds.size()) && i < kRowsShown; ++i) {
        std::printf("%-44d %10.1f\n", kinds[i].second, kinds[i].first / double(seconds));
    }
    return 0;
}
