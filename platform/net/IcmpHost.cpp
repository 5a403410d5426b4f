#include "platform/net/IcmpHost.h"

#include "platform/core/Errors.h"
#include "platform/core/SystemErrors.h"
#include "platform/core/TerminationSignals.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace atalaya::icmp {

namespace {

constexpr int kWinsockHostNotFound = 11001;
// How often a wait for the resolver looks for a stop request (as the echo's reply wait does).
constexpr std::chrono::milliseconds kStopCheck{100};

struct AddrInfoDeleter {
    void operator()(addrinfo* info) const noexcept { freeaddrinfo(info); }
};

// The system's resolver, asked for the first IPv4 address of a name. Blocks for as long as
// the resolver takes (2 x 5 s with a silent name server).
std::optional<std::uint32_t> lookUpIPv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;  // one socket type, or every address comes once per type
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
    const std::unique_ptr<addrinfo, AddrInfoDeleter> owner(found);
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    return ntohl(in->sin_addr.s_addr);
}

// One look-up on a thread of its own, shared by that thread and the caller that waits for
// it. A caller that gives up (a stop request) leaves it to the thread, which ends when the
// resolver returns and frees it with its last reference.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<std::uint32_t> address;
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

// getaddrinfo cannot be interrupted, so it runs on a helper thread while the caller waits
// for it as a blocking call would, looking every tenth of a second for a stop request of
// the program: with one, the wait ends with the silent abort and the look-up is left to
// finish on its own.
std::optional<std::uint32_t> lookUpIPv4UnlessStopped(const std::string& name) {
    if (TerminationSignals::requested()) throw EAbort();
    auto pending = std::make_shared<PendingLookup>();
    try {
        const AllSignalsBlocked blocked;
        std::thread([pending, name] {
            const auto address = lookUpIPv4(name);
            const std::lock_guard lock(pending->mutex);
            pending->address = address;
            pending->done = true;
            pending->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return lookUpIPv4(name);  // no thread to be had: the look-up holds the caller to its end
    }
    std::unique_lock lock(pending->mutex);
    while (!pending->finished.wait_for(lock, kStopCheck, [&pending] { return pending->done; })) {
        if (TerminationSignals::requested()) throw EAbort();
    }
    return pending->address;
}

}  // namespace

QString hostNotFoundText() {
    return socketErrorText(kWinsockHostNotFound, QStringLiteral("Host not found."));
}

std::uint32_t resolveHost(const QString& host) {
    if (const auto address = parseHostAddress(host)) return *address;
    const QByteArray name = host.toUtf8();
    if (name.contains('\0')) throw Exception(hostNotFoundText());
    const auto address = lookUpIPv4UnlessStopped(name.toStdString());
    if (!address) throw Exception(hostNotFoundText());
    return *address;
}

}  // namespace atalaya::icmp
