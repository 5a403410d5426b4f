#pragma once

#include <QString>

class QWidget;

namespace atalaya {

// What the system uses of an application object beyond QApplication itself.
// The title is kept in our own field: Qt's application display name would be appended
// to every window caption.
class Application {
public:
    static QString title();
    static void setTitle(const QString& title);

    // Runs every pending window message, then returns (timers, clicks, repaints).
    static void processMessages();

    // Modal box with an OK button, captioned with the application title. Window messages,
    // timers included, keep being processed while it is open.
    static void showMessage(const QString& text);

    // Selects one of the visual styles that the program carries, by name, without regard
    // to case. An unknown name shows "Style '%s' not found" and leaves the system's look.
    static bool trySetStyle(const QString& name);
    static QString styleNotFoundText(const QString& name);

    // A stop request (SIGTERM, SIGINT, SIGHUP) at any moment of the run: every open modal
    // box is closed, the main window takes an accepted close (the close's save) unless it is
    // closed already, and the message loop ends with exit code 0, nested loops included. The
    // run's owner then destroys the window (the destruction's save).
    static void stopRun(QWidget* mainWindow);

    // Registers the resources that the platform library carries (styles, images, sounds).
    static void initResources();
};

}  // namespace atalaya
