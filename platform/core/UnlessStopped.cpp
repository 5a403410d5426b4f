#include "platform/core/UnlessStopped.h"

#include "platform/core/Errors.h"
#include "platform/core/TerminationSignals.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace atalaya {

namespace {

// How often the wait looks for a stop request (as the echo's reply wait does).
constexpr std::chrono::milliseconds kStopCheck{100};

// One call on a thread of its own, shared by that thread and the caller that waits for it.
// A caller that gives up leaves it to the thread, which frees it with its last reference.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;  // what the call threw, for the caller to throw in turn
};

// Signals blocked on the calling thread while it lives, so that a thread started meanwhile
// never takes a signal meant for the GUI thread.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

void runUnlessStopped(std::function<void()> call) {
    if (TerminationSignals::requested()) throw EAbort();
    auto pending = std::make_shared<PendingCall>();
    try {
        const AllSignalsBlocked blocked;
        std::thread([pending, call] {
            std::exception_ptr failure;
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard lock(pending->mutex);
            pending->failure = failure;
            pending->done = true;
            pending->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        call();  // no thread to be had: the call holds the caller to its end
        return;
    }
    std::unique_lock lock(pending->mutex);
    while (!pending->finished.wait_for(lock, kStopCheck, [&pending] { return pending->done; })) {
        if (TerminationSignals::requested()) throw EAbort();
    }
    if (pending->failure) std::rethrow_exception(pending->failure);
}

}  // namespace atalaya
