// Atalaya TCP: watchdog for the internet link of a camera site.
#include "platform/Application.h"
#include "platform/TerminationSignals.h"
#include "watchdog/MainWindow.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

constexpr auto kStyleName = "Metropolis UI Blue";
constexpr auto kStartTitle = "Detector de comunicaciones para cámaras conectadas via TCP";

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    atalaya::Application::initResources();
    // A top-level window has a taskbar button of its own, captioned with the window title.
    atalaya::Application::trySetStyle(QString::fromUtf8(kStyleName));
    atalaya::Application::setTitle(QString::fromUtf8(kStartTitle));

    std::unique_ptr<TFMainAtalayaTCP> window;
    try {
        window = std::make_unique<TFMainAtalayaTCP>();
    } catch (const std::exception& e) {
        return fatalStartFailure(QString::fromLocal8Bit(e.what()));
    }
    // The window is described visible: its first show applies the stored settings and
    // runs FormShow before the message loop starts.
    window->show();

    // SIGTERM and SIGINT take the same accepted close as the window's close button.
    atalaya::TerminationSignals terminationSignals([&window] {
        if (window) window->close();
    });

    app.exec();
    window.reset();  // the settings are written once more, an open port is closed
    return 0;
}
