/*
 * Runs a thread inside a named network namespace that reads echo requests from a raw ICMP socket,
 * records them, and sends back the datagrams a test's script builds for each one after the
 * script's delay. The constructor waits on a promise until the thread has tried to open its
 * socket, so a failure to enter the namespace becomes an exception on the caller's thread. serve()
 * keeps pending answers in a time-ordered map and polls with a timeout bounded by the next due
 * answer and by a stop check. The destructor sets the stop flag and joins, and seen() copies
 * records under the same mutex that serve() writes them under.
 */
#include "tests/support/IcmpResponder.h"

#include "platform/net/IcmpPacket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <stdexcept>

namespace atalaya::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBufferBytes = 65536;
constexpr auto kStopCheck = std::chrono::milliseconds(50);
constexpr qsizetype kIpv4SourceAt = 12;
constexpr qsizetype kIpv4DestinationAt = 16;

// Big-endian 32-bit read; the four bytes from at onward must exist.
std::uint32_t u32At(const QByteArray& bytes, qsizetype at) {
    return (std::uint32_t{quint8(bytes[at])} << 24) | (quint8(bytes[at + 1]) << 16) | (quint8(bytes[at + 2]) << 8) |
           quint8(bytes[at + 3]);
}

std::uint16_t u16At(const QByteArray& bytes, qsizetype at) {
    return static_cast<std::uint16_t>((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

// The echo request in a datagram, or nothing.
std::optional<IcmpRequest> readRequest(const QByteArray& datagram) {
    if (datagram.size() < icmp::kMinIpv4HeaderBytes) return std::nullopt;
    // The IHL field counts 32-bit words, e.g. a first byte of 0x45 gives 5 * 4 = 20 header bytes.
    const int headerBytes = (datagram[0] & 0x0F) * 4;
    const QByteArray message = datagram.mid(headerBytes);
    if (message.size() < icmp::kHeaderBytes || quint8(message[0]) != icmp::kEchoRequest) return std::nullopt;
    // Addresses come from IPv4 offsets 12 and 16; identifier and sequence come from echo header
    // offsets 4 and 6.
    return IcmpRequest{u32At(datagram, kIpv4SourceAt), u32At(datagram, kIpv4DestinationAt), u16At(message, 4),
                       u16At(message, 6), message, datagram};
}

// A raw ICMP socket in the named namespace, on which we write whole datagrams.
int openInside(const std::string& namespaceName) {
    const int nsFd = ::open(("/run/netns/" + namespaceName).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0) return -1;
    // setns switches only the calling thread, so this has to run on the responder's own thread.
    const bool joined = ::setns(nsFd, CLONE_NEWNET) == 0;
    ::close(nsFd);
    if (!joined) return -1;
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int on = 1;
    // With IP_HDRINCL a send takes the script's whole datagram, header included, so any source
    // address can go out.
    if (fd >= 0 && setsockopt(fd, IPPROTO_IP, IP_HDRINCL, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

QByteArray echoReplyTo(const IcmpRequest& request) {
    // The addresses are swapped, so the reply comes from the address the request was sent to.
    return icmp::encodeIpv4(request.to, request.from, icmp::kProtocolIcmp, 64,
                            icmp::encodeEchoReply(request.identifier, request.sequence,
                                                  request.message.mid(icmp::kHeaderBytes)));
}

IcmpResponder::IcmpResponder(const std::string& namespaceName, Script script) : script_(std::move(script)) {
    std::promise<int> opened;
    auto socketFd = opened.get_future();
    // The thread joins the namespace: a namespace belongs to a thread, not to the process.
    thread_ = std::thread([this, namespaceName, &opened] {
        const int fd = openInside(namespaceName);
        opened.set_value(fd);
        if (fd < 0) return;
        serve(fd);
        ::close(fd);
    });
    // Blocks until the thread reports its descriptor; on failure the thread has already returned,
    // so the join does not wait on serve().
    if (socketFd.get() < 0) {
        thread_.join();
        throw std::runtime_error("the ICMP responder cannot open its socket in " + namespaceName);
    }
}

IcmpResponder::~IcmpResponder() {
    stop_ = true;
    thread_.join();
}

std::vector<IcmpRequest> IcmpResponder::seen(std::uint32_t to) const {
    std::lock_guard lock(mutex_);
    std::vector<IcmpRequest> out;
    std::copy_if(seen_.begin(), seen_.end(), std::back_inserter(out), [to](const IcmpRequest& r) { return r.to == to; });
    return out;
}

void IcmpResponder::serve(int fd) {
    QByteArray buffer(kBufferBytes, '\0');
    std::multimap<Clock::time_point, std::pair<std::uint32_t, QByteArray>> due;  // when, to whom, what
    while (!stop_) {
        // Sends every answer whose time has come, earliest first; erase returns the entry after
        // the one sent.
        for (auto next = due.begin(); next != due.end() && next->first <= Clock::now(); next = due.erase(next)) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(next->second.first);
            const QByteArray& out = next->second.second;
            ::sendto(fd, out.constData(), out.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        // The poll waits at most 50 ms so that stop_ is noticed soon, and less when an answer
        // falls due sooner, e.g. one due in 12.3 ms gives 13 ms.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kStopCheck);
        if (!due.empty())
            wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(due.begin()->first - Clock::now()),
                              std::chrono::milliseconds(0), wait);
        pollfd watched{fd, POLLIN, 0};
        // On a timeout or a poll error, the loop goes back to sending due answers and checking
        // stop_.
        if (::poll(&watched, 1, static_cast<int>(wait.count())) <= 0) continue;
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) continue;
        // Only the bytes received are parsed, not the whole 64 KiB buffer.
        const auto request = readRequest(buffer.left(got));
        if (!request) continue;
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(*request);
        }
        // The script runs on the responder thread with the lock released, so seen() never waits on
        // it.
        const IcmpAnswer answer = script_(*request);
        // A multimap puts equal times after earlier entries, so one answer's datagrams go out in
        // the order the script listed them.
        for (const QByteArray& out : answer.datagrams)
            due.emplace(Clock::now() + answer.delay, std::pair{request->from, out});
    }
}

}  // namespace atalaya::test
