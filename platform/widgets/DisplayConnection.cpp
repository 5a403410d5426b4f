#include "platform/widgets/DisplayConnection.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>

#include <xcb/xcb.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

namespace atalaya {

namespace {

std::function<void()> lostHandler;
std::unique_ptr<QSocketNotifier> socketWatch;
QtMessageHandler handlerBefore = nullptr;
bool exitWatched = false;

xcb_connection_t* xcbConnection() {
    const auto* app = qGuiApp;
    if (app == nullptr) return nullptr;
    const auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Whether the X server has closed the connection's socket, or it failed: also before the
// thread that reads the connection for Qt has seen it.
bool socketClosed(xcb_connection_t* connection) {
    char byte = 0;
    const ssize_t peeked = ::recv(xcb_get_file_descriptor(connection), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) return false;
    return peeked == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool connectionEnded() {
    xcb_connection_t* connection = xcbConnection();
    return connection != nullptr && (xcb_connection_has_error(connection) != 0 || socketClosed(connection));
}

void onLostOnce() {
    const std::function<void()> handler = std::exchange(lostHandler, nullptr);
    if (handler) handler();
}

// Qt's X11 platform finds the connection broken also in a wait of the GUI thread for the
// server, not only in its event handling. It then says so, where its logging rules let it,
// and ends the process with exit(1): the watch runs at its message, or else first of what
// the exit runs.
void watchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onGuiThread = app != nullptr && QThread::currentThread() == app->thread();
    if (lostHandler && onGuiThread && connectionEnded()) {
        onLostOnce();
        return;
    }
    if (handlerBefore != nullptr) handlerBefore(type, context, message);
}

void atExit() {
    if (lostHandler && connectionEnded()) onLostOnce();
}

}  // namespace

bool DisplayConnection::broken() {
    xcb_connection_t* connection = xcbConnection();
    return connection != nullptr && xcb_connection_has_error(connection) != 0;
}

void DisplayConnection::watch(std::function<void()> onLost) {
    stopWatching();
    xcb_connection_t* connection = xcbConnection();
    if (connection == nullptr) return;
    lostHandler = std::move(onLost);
    // The socket turns readable on each message of the server, and for good at its end:
    // Qt's reader thread takes the messages, the watch only looks.
    socketWatch = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    QObject::connect(socketWatch.get(), &QSocketNotifier::activated, [] {
        if (!connectionEnded()) return;
        socketWatch->setEnabled(false);  // the end stays readable
        onLostOnce();
    });
    const QtMessageHandler replaced = qInstallMessageHandler(watchMessages);
    if (replaced != watchMessages) handlerBefore = replaced;
    if (!exitWatched) exitWatched = std::atexit(atExit) == 0;
}

void DisplayConnection::stopWatching() {
    socketWatch.reset();
    if (lostHandler) qInstallMessageHandler(handlerBefore);
    lostHandler = nullptr;
}

}  // namespace atalaya
