/*
 * Maps a QWidget's window state and geometry to a WindowPlacement record and back. The window
 * state decides showCmd. The flags and minimized and maximized positions are kept in members,
 * because Qt cannot report them, except where the current state shows them through pos(). Static
 * helpers describe the screens for the settings.
 */
#include "platform/settings/FormPlacement.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace atalaya {

namespace {

constexpr Qt::WindowStates kSizeStates = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

}  // namespace

WindowPlacement FormPlacement::current() const {
    WindowPlacement p;
    const Qt::WindowStates state = form_.windowState();
    const bool minimized = state & Qt::WindowMinimized;
    // A full-screen window is reported as maximized.
    const bool maximized = state & (Qt::WindowMaximized | Qt::WindowFullScreen);
    p.showCmd = minimized ? kShowMinimized : maximized ? kShowMaximized : kShowNormal;
    // Of the flags last set, only kFlagSetMinPosition is kept.
    p.flags = flags_ & kFlagSetMinPosition;
    if (minimized && maximized) p.flags |= kFlagRestoreToMaximized;
    p.minPosition = minimized ? form_.pos() : minPosition_;
    // The window's position counts as the maximized position only while it is maximized and not
    // minimized.
    p.maxPosition = maximized && !minimized ? form_.pos() : maxPosition_;

    QRect normal = form_.geometry();
    // In a minimized, maximized or full-screen state, geometry() is not the normal rectangle, so
    // normalGeometry() is used when it is valid.
    if (state & kSizeStates) {
        const QRect g = form_.normalGeometry();
        if (g.isValid()) normal = g;
    }
    p.left = normal.x();
    p.top = normal.y();
    p.right = normal.x() + normal.width();
    p.bottom = normal.y() + normal.height();
    return p;
}

void FormPlacement::set(const WindowPlacement& placement) {
    flags_ = placement.flags;
    minPosition_ = placement.minPosition;
    maxPosition_ = placement.maxPosition;
    // Left 10 and right 110 give a width of 100.
    form_.setGeometry(placement.left, placement.top, placement.right - placement.left,
                      placement.bottom - placement.top);
}

void FormPlacement::setShowState(int showCmd) {
    // The minimized, maximized and full-screen states are cleared, and any other state flags are
    // kept.
    const Qt::WindowStates normal = form_.windowState() & ~kSizeStates;
    switch (showCmd) {
    case 2:
    case 6:
    case 7: {
        form_.setWindowState(normal);
        // Minimized as soon as the message loop runs, as a posted request would.
        QPointer<QWidget> form(&form_);
        QMetaObject::invokeMethod(
            &form_,
            [form] {
                if (form) form->setWindowState(form->windowState() | Qt::WindowMinimized);
            },
            Qt::QueuedConnection);
        break;
    }
    case kShowMaximized:
        form_.setWindowState(normal | Qt::WindowMaximized);
        break;
    default:
        form_.setWindowState(normal);
        break;
    }
}

int FormPlacement::pixelsPerInch() const {
    const QScreen* screen = form_.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // 96 is used when there is no screen at all.
    return screen ? qRound(screen->logicalDotsPerInch()) : kDefaultPixelsPerInch;
}

QString FormPlacement::desktopSuffix() {
    QRect desktop;
    // Two 1920x1080 screens side by side give "(3840x1080)".
    for (const QScreen* s : QGuiApplication::screens()) desktop = desktop.united(s->geometry());
    return QStringLiteral("(%1x%2)").arg(desktop.width()).arg(desktop.height());
}

bool FormPlacement::onMonitor(const QPoint& point) { return QGuiApplication::screenAt(point) != nullptr; }

}  // namespace atalaya
