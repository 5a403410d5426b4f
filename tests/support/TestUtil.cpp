#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <unistd.h>

namespace atalaya::test {

void spinEventLoop(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ::usleep(1000);
    }
}

bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace atalaya::test
