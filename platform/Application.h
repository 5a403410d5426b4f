#pragma once

#include <QString>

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

    // Registers the resources that the platform library carries (styles, images, sounds).
    static void initResources();
};

}  // namespace atalaya
