/*
 * Helpers that tests call between steps: two ways to let time pass (one running Qt events, one
 * only polling), a root check by effective user id, and a reading of a process's caught-signal
 * mask from /proc.
 */
#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <unistd.h>

namespace atalaya::test {

void spinEventLoop(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // Each pass handles events for up to 10 ms and then sleeps 1 ms, so the spin can run
        // slightly past ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ::usleep(1000);
    }
}

bool runningAsRoot() { return ::geteuid() == 0; }

bool waitFor(const std::function<bool()>& condition, int boundMs) {
    constexpr int kPollMs = 5;
    QDeadlineTimer deadline(boundMs);
    while (!condition()) {
        // The condition is checked once more after the bound, so one that became true during the
        // last sleep still counts.
        if (deadline.hasExpired()) return condition();
        QThread::msleep(kPollMs);
    }
    return true;
}

bool catchesSignal(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        // SigCgt is a hexadecimal mask in which bit n-1 stands for signal n: SIGTERM, 15, is bit
        // 14.
        return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1u) != 0;
    }
    return false;
}

}  // namespace atalaya::test
