#include "platform/core/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace atalaya {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

int signalPipe[2] = {-1, -1};
// Set by the handler, read by any thread (a helper's wait looks at it): it must never
// need a lock.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    stopRequested.store(true);
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

bool ignored(int signal) {
    struct sigaction found = {};
    return ::sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

}  // namespace

void TerminationSignals::catchEarly() {
    if (signalPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
        // Neither end may block: the signal handler writes, the event loop drains.
        ::fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    }
    // A stop signal ignored when the program started stays ignored: the program was started
    // to outlive it (nohup for a hang-up; a shell's background job for an interrupt).
    static const auto ignoredAtStart = [] {
        std::array<bool, std::size(kStopSignals)> found{};
        for (std::size_t i = 0; i < found.size(); ++i) found[i] = ignored(kStopSignals[i]);
        return found;
    }();
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < ignoredAtStart.size(); ++i) {
        if (!ignoredAtStart[i]) ::sigaction(kStopSignals[i], &action, nullptr);
    }
}

bool TerminationSignals::requested() { return stopRequested.load(); }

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

// The signals stay caught: a stop is under way, or the program is ending, and a further
// stop signal (a session's end sends SIGTERM, then SIGHUP) must not end the process by the
// default action while the rest of it is taken down. The request is kept; nothing runs.
TerminationSignals::~TerminationSignals() = default;

}  // namespace atalaya
