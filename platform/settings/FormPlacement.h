#pragma once

#include <QPoint>
#include <QString>

class QWidget;

namespace atalaya {

// The placement of a top-level window as the settings file keeps it: show state, flags,
// minimized and maximized positions, and the normal rectangle as left, top, right and
// bottom edges (right and bottom just outside the window).
struct WindowPlacement {
    int showCmd = 1;
    int flags = 0;
    QPoint minPosition{-1, -1};
    QPoint maxPosition{-1, -1};
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Reads and sets a window's placement through Qt's window geometry. Positions a window
// system without those notions cannot report (a minimized window's icon position) are
// the ones last set or seen, -1,-1 until then.
class FormPlacement {
public:
    static constexpr int kShowNormal = 1;
    static constexpr int kShowMinimized = 2;
    static constexpr int kShowMaximized = 3;
    static constexpr int kFlagSetMinPosition = 1;
    static constexpr int kFlagRestoreToMaximized = 2;
    static constexpr int kDefaultPixelsPerInch = 96;

    explicit FormPlacement(QWidget& form) : form_(form) {}

    WindowPlacement current() const;

    // Flags, minimized and maximized positions and normal rectangle in one step; the
    // window is not shown by it.
    void set(const WindowPlacement& placement);

    // 1, 5, 9 and unknown values: normal; 2, 6, 7: minimized; 3: maximized. A minimized
    // window is set normal now and minimized once the message loop runs.
    void setShowState(int showCmd);

    // Of the screen the window is on, rounded.
    int pixelsPerInch() const;
    // "(%dx%d)": width and height of the bounding box of all screens.
    static QString desktopSuffix();
    static bool onMonitor(const QPoint& point);

private:
    QWidget& form_;
    int flags_ = 0;
    QPoint minPosition_{-1, -1};
    QPoint maxPosition_{-1, -1};
};

}  // namespace atalaya
