// Atalaya TCP: watchdog for the internet link of a camera site.
#include "platform/core/TerminationSignals.h"
#include "platform/widgets/Application.h"
#include "watchdog/MainWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace {

constexpr auto kStyleName = "Metropolis UI Blue";
constexpr auto kStartTitle = "Detector de comunicaciones para cámaras conectadas via TCP";
constexpr auto kNoDisplayText =
    "Atalaya TCP: no display to show the window on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)";

// A failure while the window is being built ends the program: the message is shown, and
// the exit code is 1.
int fatalStartFailure(const QString& message) {
    std::fprintf(stderr, "Atalaya TCP: %s\n", message.toLocal8Bit().constData());
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        QMessageBox::critical(nullptr, atalaya::Application::title(), message);
    }
    return 1;
}

// Whether the window system has anything to go to: a display, a Wayland socket, or a
// platform named in the environment or on the command line.
bool displayNamed(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(name)) return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
    }
    return false;
}

// A window system that cannot be reached ends the start in one line and exit code 1,
// instead of Qt's abort.
QtMessageHandler qtDefaultHandler = nullptr;
void failStartOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (qtDefaultHandler != nullptr) qtDefaultHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "Atalaya TCP: the window system could not be started: %s\n",
                 message.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData());
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // A stop request from here on is kept; it is carried out once the window is shown.
    atalaya::TerminationSignals::catchEarly();
    if (!displayNamed(argc, argv)) {
        std::fprintf(stderr, "%s\n", kNoDisplayText);
        return 1;
    }
    qtDefaultHandler = qInstallMessageHandler(failStartOnFatal);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtDefaultHandler);
    atalaya::Application::initResources();
    // A top-level window has a taskbar button of its own, captioned with the window title.
    atalaya::Application::trySetStyle(QString::fromUtf8(kStyleName));
    atalaya::Application::setTitle(QString::fromUtf8(kStartTitle));

    std::unique_ptr<TFMainAtalayaTCP> window;
    bool shown = false;
    // SIGTERM and SIGINT close any open box, take the accepted close of the window button
    // and end the run. A request that comes before the first show waits for it: the show
    // applies the stored settings, so no save ever writes the defaults over them.
    atalaya::TerminationSignals terminationSignals([&window, &shown] {
        if (shown) atalaya::Application::stopRun(window.get());
    });
    try {
        window = std::make_unique<TFMainAtalayaTCP>();
    } catch (const std::exception& e) {
        return fatalStartFailure(QString::fromLocal8Bit(e.what()));
    }
    // The window is described visible: its first show applies the stored settings and
    // runs FormShow before the message loop starts.
    window->show();
    shown = true;
    if (atalaya::TerminationSignals::requested()) {
        QTimer::singleShot(0, window.get(), [&window] { atalaya::Application::stopRun(window.get()); });
    }

    app.exec();
    window.reset();  // the settings are written once more, an open port is closed
    return 0;
}
