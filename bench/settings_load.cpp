// Cost of a large hand-edited settings file, through the real main window, next to
// QSettings reading and writing the same file. Run by hand:
//
//     build/bench/bench_settings_load [largest-list-lines]     (default 20000)
//
// Each row is one file: the program's own keys with loopback hosts, a number of unknown
// sections and keys, and both text lists of the given length; the last rows hold a bare
// "Count" with no items, as a mistyped count gives. For us: the load alone (the
// INI storage reading the file), the window built (the load included), its first show (the
// apply, the rewrite and FormShow), the close (the save and its rewrite) and the
// destruction (one more rewrite). For QSettings: opening the file and reading every key,
// then writing the same keys the close writes and syncing the file.
#include "platform/core/AppPaths.h"
#include "platform/settings/IniFileStorage.h"
#include "platform/widgets/Application.h"
#include "watchdog/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultLargestList = 20000;
const QString kFileName = QStringLiteral("AtalayaTCP.ini");

struct Case {
    int unknownSections;
    int keysPerSection;
    int listLines;
    bool items = true;  // false: only a "Count" line, as a mistyped count gives
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double timed(const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    return msSince(start);
}

QByteArray makeFile(const Case& c) {
    QByteArray text = "[FMainAtalayaTCP]\r\nedRouter_Text=127.0.0.1\r\nedDNS_Text=127.0.0.1\r\n"
                      "Timer1_Interval=1000\r\nComPort_ComNumber=1\r\n";
    for (int s = 0; s < c.unknownSections; ++s) {
        text += "[Sitio " + QByteArray::number(s) + "]\r\n";
        for (int k = 0; k < c.keysPerSection; ++k) {
            text += "Clave" + QByteArray::number(k) + "=valor " + QByteArray::number(k) + " de la secci\xF3n\r\n";
        }
    }
    for (const char* list : {"copiarA_Lines", "MemoTexto_Lines"}) {
        text += QByteArray("[FMainAtalayaTCP\\") + list + "]\r\n";
        for (int i = 0; c.items && i < c.listLines; ++i) {
            text += "Item" + QByteArray::number(i) + "=l\xEDnea " + QByteArray::number(i) + " de la lista\r\n";
        }
        text += "Count=" + QByteArray::number(c.listLines) + "\r\n";
    }
    return text;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

struct Row {
    double loadMs, builtMs, firstShowMs, closeMs, destroyMs, qsReadMs, qsWriteMs;
};

Row measure(const QString& dir, const QByteArray& bytes) {
    const QString path = dir + QLatin1Char('/') + kFileName;
    Row row{};

    // The load alone: the storage's rewrite at its destruction is left out of the time.
    writeFile(path, bytes);
    {
        const auto start = Clock::now();
        auto storage = std::make_unique<atalaya::IniFileStorage>(path);
        row.loadMs = msSince(start);
    }

    writeFile(path, bytes);
    atalaya::setProgramDir(dir);
    std::unique_ptr<TFMainAtalayaTCP> window;
    row.builtMs = timed([&] { window = std::make_unique<TFMainAtalayaTCP>(); });
    row.firstShowMs = timed([&] { window->show(); });
    row.closeMs = timed([&] { window->close(); });
    row.destroyMs = timed([&] { window.reset(); });

    writeFile(path, bytes);
    QStringList keys;
    std::unique_ptr<QSettings> settings;
    row.qsReadMs = timed([&] {
        settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        keys = settings->allKeys();
        for (const QString& key : keys) (void)settings->value(key);
    });
    row.qsWriteMs = timed([&] {
        for (const QString& key : keys) {
            if (key.startsWith(QLatin1String("FMainAtalayaTCP"))) settings->setValue(key, QStringLiteral("x"));
        }
        settings->sync();
    });
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    atalaya::Application::initResources();
    const int largest = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultLargestList;

    std::vector<Case> cases = {{0, 0, 3}, {200, 50, 100}, {200, 50, 1000}};
    for (int lines = 2500; lines <= largest; lines *= 2) cases.push_back({200, 50, lines});
    for (int lines = 2500; lines <= largest; lines *= 2) cases.push_back({0, 0, lines, false});

    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    std::printf("%-28s %8s | %8s %9s %10s %8s %8s | %9s %9s\n", "file", "KB", "load", "built", "first show",
                "close", "destroy", "QSet read", "QSet save");
    for (const Case& c : cases) {
        const QByteArray bytes = makeFile(c);
        const Row r = measure(dir.path(), bytes);
        char name[64];
        if (c.items) {
            std::snprintf(name, sizeof name, "%dx%d keys, lists %d", c.unknownSections, c.keysPerSection, c.listLines);
        } else {
            std::snprintf(name, sizeof name, "lists: Count=%d, no items", c.listLines);
        }
        std::printf("%-28s %8lld | %8.1f %9.1f %10.1f %8.1f %8.1f | %9.1f %9.1f   (ms)\n", name,
                    static_cast<long long>(bytes.size() / 1024), r.loadMs, r.builtMs, r.firstShowMs, r.closeMs,
                    r.destroyMs, r.qsReadMs, r.qsWriteMs);
        std::fflush(stdout);
    }
    return 0;
}
