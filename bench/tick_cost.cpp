// Cost of one tick of the outage clock on the real main window, by phase: how long the
// GUI thread is held every 500 ms. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/bench_tick_cost [ticks]
// The serial port is a pty made here (COM1 in a temporary program folder), read as it goes.
#include "platform/core/AppPaths.h"
#include "platform/core/Timer.h"
#include "platform/serial/SerialPort.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Slider.h"
#include "watchdog/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

constexpr int kDefaultTicks = 20000;

struct Phase {
    const char* name;
    int clock;
    bool serialSwitch;
};

void drain(int master) {
    char scrap[4096];
    while (::read(master, scrap, sizeof scrap) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    atalaya::Application::initResources();
    const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultTicks;

    QTemporaryDir dir;
    int master = -1, slave = -1;
    char name[256] = {};
    if (!dir.isValid() || ::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "no temporary folder or pty\n");
        return 1;
    }
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // COM1 is the pty; the other numbers lead nowhere, never to a real port.
    for (int n = 1; n <= 5; ++n) {
        const QString target = n == 1 ? QString::fromLocal8Bit(name) : dir.path() + QStringLiteral("/none");
        QFile::link(target, dir.path() + QStringLiteral("/COM%1").arg(n));
    }
    atalaya::setProgramDir(dir.path());

    TFMainAtalayaTCP w;
    w.show();
    for (atalaya::Timer* t : {w.form().Timer1, w.form().Tick, w.form().TLecturas, w.form().Tout}) t->setEnabled(false);
    w.form().slApagar->setValue(100);
    w.form().SlEncender->setValue(1000);
    w.form().Sliniciar->setValue(1800);

    const Phase phases[] = {
        {"watching (t < A)", 10, true},
        {"power-off, switch off", 500, false},
        {"power-off, switch on", 500, true},
        {"power-on", 1500, true},
    };
    std::printf("%-24s %10s %10s %10s\n", "phase", "median us", "p99 us", "max us");
    for (const Phase& p : phases) {
        w.form().ckpuertoserial->setChecked(p.serialSwitch);
        std::vector<double> us;
        us.reserve(static_cast<size_t>(ticks));
        for (int k = 0; k < ticks; ++k) {
            w.form().ttrack->setValue(p.clock);  // held inside the phase
            const auto start = std::chrono::steady_clock::now();
            w.TickTimer();
            const auto end = std::chrono::steady_clock::now();
            us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            QCoreApplication::processEvents();
            drain(master);
        }
        std::sort(us.begin(), us.end());
        std::printf("%-24s %10.1f %10.1f %10.1f\n", p.name, us[us.size() / 2], us[us.size() * 99 / 100], us.back());
    }
    ::close(master);
    atalaya::setProgramDir(QString());
    return 0;
}
