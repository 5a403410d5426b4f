// Atalaya TCP: watchdog for the internet link of a camera site.
#include "platform/core/TerminationSignals.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DisplayConnection.h"
#include "watchdog/MainWindow.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr auto kStyleName = "Metropolis UI Blue";
constexpr auto kStartTitle = "Detector de comunicaciones para cámaras conectadas via TCP";
constexpr auto kNoDisplayText =
    "Atalaya TCP: no display to show the window on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)";

// A message on one line: line breaks become blanks.
QString oneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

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

// While the application object starts the window system, Qt's messages are held back. A
// window system that cannot be reached (no server at DISPLAY) ends the start in one line of
// ours, naming the cause that the platform layer gave, and exit code 1, instead of Qt's
// lines and its abort; after a good start the held messages are printed as they came.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QtMessageHandler qtDefaultHandler = nullptr;
std::mutex heldStartMessagesMutex;  // a thread the platform starts may report as well
QList<HeldMessage> heldStartMessages;

void holdStartMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const std::lock_guard lock(heldStartMessagesMutex);
    if (type != QtFatalMsg) {
        heldStartMessages.append({type, QByteArray(context.category), message});
        return;
    }
    QString cause = message;
    for (const HeldMessage& held : std::as_const(heldStartMessages)) {
        if (held.category.startsWith("qt.qpa")) {
            cause = held.text;
            break;
        }
    }
    std::fprintf(stderr, "Atalaya TCP: the window system could not be started: %s\n",
                 oneLine(cause).toLocal8Bit().constData());
    std::_Exit(1);
}

void printHeldStartMessages() {
    const std::lock_guard lock(heldStartMessagesMutex);
    for (const HeldMessage& held : std::as_const(heldStartMessages)) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        if (qtDefaultHandler != nullptr) qtDefaultHandler(held.type, context, held.text);
    }
    heldStartMessages.clear();
}

// The display went away under the run (X server restarted, session ended): what the close
// would have saved is saved, one line says so, and the run ends with exit code 1, as the
// window system would have ended it.
constexpr int kDisplayLostExitCode = 1;
[[noreturn]] void endOnLostDisplay(TFMainAtalayaTCP* window) {
    const QString failure = window->saveSettingsNow();
    const QString outcome = failure.isEmpty() ? QStringLiteral("; the settings were saved")
                                              : QStringLiteral("; the settings could not be saved: ") + oneLine(failure);
    std::fprintf(stderr, "Atalaya TCP: the connection to the display was lost%s\n", outcome.toLocal8Bit().constData());
    std::_Exit(kDisplayLostExitCode);
}

}  // namespace

int main(int argc, char** argv) {
    // A stop request from here on is kept; it is carried out once the window is shown.
    atalaya::TerminationSignals::catchEarly();
    if (!displayNamed(argc, argv)) {
        std::fprintf(stderr, "%s\n", kNoDisplayText);
        return 1;
    }
    qtDefaultHandler = qInstallMessageHandler(holdStartMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtDefaultHandler);
    printHeldStartMessages();
    atalaya::Application::initResources();
    // A top-level window has a taskbar button of its own, captioned with the window title.
    atalaya::Application::trySetStyle(QString::fromUtf8(kStyleName));
    atalaya::Application::setTitle(QString::fromUtf8(kStartTitle));

    std::unique_ptr<TFMainAtalayaTCP> window;
    bool shown = false;
    // SIGTERM, SIGINT and SIGHUP close any open box, take the accepted close of the window
    // button and end the run. A request that comes before the first show waits for it: the
    // show applies the stored settings, so no save ever writes the defaults over them.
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
    // Only a shown window has its stored settings applied: before that a save would write
    // the defaults over them. The show's own rewrite has put to use what a save needs.
    atalaya::DisplayConnection::watch([&window] { endOnLostDisplay(window.get()); });
    if (atalaya::TerminationSignals::requested()) {
        QTimer::singleShot(0, window.get(), [&window] { atalaya::Application::stopRun(window.get()); });
    }

    app.exec();
    atalaya::DisplayConnection::stopWatching();
    window.reset();  // the settings are written once more, an open port is closed
    return 0;
}
