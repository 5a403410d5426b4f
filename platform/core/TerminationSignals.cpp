#include "platform/core/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace atalaya {

namespace {
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) {
    stopRequested = 1;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}
}  // namespace

void TerminationSignals::catchEarly() {
    if (signalPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
        // Neither end may block: the signal handler writes, the event loop drains.
        ::fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A hang-up (the terminal or the desktop session that started the program ends) stops
    // the run like the others, unless the program was started to outlive it (nohup): a
    // hang-up ignored at the start stays ignored.
    static const bool hangUpIgnoredAtStart = [] {
        struct sigaction found = {};
        return ::sigaction(SIGHUP, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
    }();
    if (!hangUpIgnoredAtStart) ::sigaction(SIGHUP, &action, nullptr);
}

bool TerminationSignals::requested() { return stopRequested != 0; }

TerminationSignals::TerminationSignals(std::function<void()> handler, QObject* parent)
    : QObject(parent), onSignal_(std::move(handler)) {
    catchEarly();
    if (signalPipe[1] < 0) return;
    // A byte written before this point is still waiting: the notifier sees it at once.
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (::read(signalPipe[1], buffer, sizeof buffer) > 0) {
        }
        if (onSignal_) onSignal_();
    });
}

TerminationSignals::~TerminationSignals() {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    struct sigaction found = {};
    if (::sigaction(SIGHUP, nullptr, &found) == 0 && found.sa_handler == onSignal) std::signal(SIGHUP, SIG_DFL);
}

}  // namespace atalaya
