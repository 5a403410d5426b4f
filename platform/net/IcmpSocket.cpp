#include "platform/net/IcmpSocket.h"

#include "platform/core/Errors.h"
#include "platform/core/SystemErrors.h"
#include "platform/core/TerminationSignals.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace atalaya {

namespace {

constexpr int kWinsockAccessDenied = 10013;
constexpr std::size_t kReceiveBufferBytes = 65536;  // the largest IPv4 datagram
constexpr std::size_t kControlBufferBytes = 512;
// How long a wait goes without looking for a stop request of the program.
constexpr std::chrono::milliseconds kStopCheck{100};

using Clock = IcmpSocket::Clock;

[[noreturn]] void raiseErrno(int errnum) { throw Exception(socketErrorText(errnum)); }

void enable(int fd, int level, int option) {
    const int on = 1;
    if (setsockopt(fd, level, option, &on, sizeof on) != 0) {
        const int errnum = errno;
        ::close(fd);
        raiseErrno(errnum);
    }
}

// The kernel stamps a datagram with the real-time clock when it takes it in. We time on the
// steady clock, so we take only the lag between that moment and now from the stamp. A jump of
// the real-time clock within that lag is all that can go wrong: a backward one gives no lag
// here, a forward one at most a moment before the send, which the client does not go below.
Clock::time_point arrivalTime(msghdr& message) {
    const Clock::time_point readAt = Clock::now();
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const auto lag = std::chrono::seconds(now.tv_sec - stamp.tv_sec) +
                         std::chrono::nanoseconds(now.tv_nsec - stamp.tv_nsec);
        if (lag <= std::chrono::nanoseconds::zero()) return readAt;
        return readAt - std::chrono::duration_cast<Clock::duration>(lag);
    }
    return readAt;
}

// The buffers of one recvmsg: data, sender and control messages.
struct Message {
    QByteArray data{static_cast<qsizetype>(kReceiveBufferBytes), '\0'};
    sockaddr_in from{};
    alignas(cmsghdr) std::array<char, kControlBufferBytes> control{};
    iovec part{};
    msghdr header{};

    // recvmsg without waiting; the data are cut to what arrived.
    ssize_t read(int fd, int flags) {
        part = {data.data(), static_cast<std::size_t>(data.size())};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
        const ssize_t got = ::recvmsg(fd, &header, flags | MSG_DONTWAIT);
        if (got >= 0) data.truncate(got);
        return got;
    }
};

}  // namespace

QString IcmpSocket::accessDeniedText() { return socketErrorText(kWinsockAccessDenied, QStringLiteral("Access denied.")); }

IcmpSocket::IcmpSocket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ >= 0) {
        kind_ = icmp::SocketKind::Ping;
        enable(fd_, SOL_IP, IP_RECVERR);  // errors about our echoes come through the error queue
    } else {
        // EACCES: our group is outside net.ipv4.ping_group_range; try the raw socket.
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ < 0) {
            const int errnum = errno;
            // EPERM: no CAP_NET_RAW either.
            if (errnum == EPERM || errnum == EACCES) throw Exception(accessDeniedText());
            raiseErrno(errnum);
        }
        kind_ = icmp::SocketKind::Raw;
    }
    enable(fd_, SOL_SOCKET, SO_TIMESTAMPNS);
}

IcmpSocket::~IcmpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

void IcmpSocket::send(std::uint32_t address, const QByteArray& message) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    for (;;) {
        const ssize_t sent = ::sendto(fd_, message.constData(), static_cast<std::size_t>(message.size()), 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent >= 0) return;
        if (errno != EINTR) raiseErrno(errno);
    }
}

std::optional<IcmpSocket::Arrival> IcmpSocket::receive(Clock::time_point deadline) {
    for (;;) {
        // The program is stopping: the wait ends at once, with nothing for the caller to act on.
        if (TerminationSignals::requested()) throw EAbort();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd watched{fd_, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(std::min(left, kStopCheck).count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            raiseErrno(errno);
        }
        if (ready == 0) continue;
        if (watched.revents & POLLERR) {
            if (auto queued = readErrorQueue()) return queued;
        }
        if (watched.revents & POLLIN) {
            if (auto datagram = readDatagram()) return datagram;
        }
    }
}

std::optional<IcmpSocket::Arrival> IcmpSocket::readErrorQueue() {
    Message received;
    if (received.read(fd_, MSG_ERRQUEUE) < 0) {
        // Nothing queued: an error the socket holds without details. Take it, so that the
        // socket stops reporting it, and go on waiting.
        int pending = 0;
        socklen_t size = sizeof pending;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &size);
        return std::nullopt;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&received.header); c != nullptr; c = CMSG_NXTHDR(&received.header, c)) {
        if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
        const auto* extended = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        sockaddr_in offender{};
        std::memcpy(&offender, SO_EE_OFFENDER(extended), sizeof offender);
        Arrival arrival;
        arrival.queuedError = true;
        arrival.source = ntohl(offender.sin_addr.s_addr);
        arrival.error.origin = extended->ee_origin;
        arrival.error.type = extended->ee_type;
        arrival.error.code = extended->ee_code;
        arrival.error.errnum = static_cast<int>(extended->ee_errno);
        arrival.error.quoted = received.data;
        arrival.at = arrivalTime(received.header);
        return arrival;
    }
    return std::nullopt;
}

std::optional<IcmpSocket::Arrival> IcmpSocket::readDatagram() {
    Message received;
    if (received.read(fd_, 0) < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
        // A ping socket reports an ICMP error once here as well; its details wait in the
        // error queue.
        if (kind_ == icmp::SocketKind::Ping) return std::nullopt;
        raiseErrno(errno);
    }
    Arrival arrival;
    arrival.bytes = received.data;
    arrival.source = ntohl(received.from.sin_addr.s_addr);
    arrival.at = arrivalTime(received.header);
    return arrival;
}

}  // namespace atalaya
