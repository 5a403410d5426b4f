#include "platform/widgets/DisplayConnection.h"

#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <atomic>
#include <utility>

namespace atalaya {

namespace {

QtMessageHandler handlerBefore = nullptr;
std::function<void()> lostHandler;
std::atomic<bool> lost{false};

bool onGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void watchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (lost.load()) return;
    if (onGuiThread() && DisplayConnection::broken() && !lost.exchange(true)) {
        if (lostHandler) lostHandler();
        return;
    }
    if (handlerBefore != nullptr) handlerBefore(type, context, message);
}

}  // namespace

bool DisplayConnection::broken() {
    const auto* app = qGuiApp;
    if (app == nullptr) return false;
    const auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    return connection != nullptr && xcb_connection_has_error(connection) != 0;
}

void DisplayConnection::watch(std::function<void()> onLost) {
    lostHandler = std::move(onLost);
    const QtMessageHandler replaced = qInstallMessageHandler(watchMessages);
    if (replaced != watchMessages) handlerBefore = replaced;
}

void DisplayConnection::stopWatching() {
    qInstallMessageHandler(handlerBefore);
    lostHandler = nullptr;
}

}  // namespace atalaya
