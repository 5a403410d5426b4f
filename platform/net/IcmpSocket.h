#pragma once

// The ICMP socket of one echo client: the unprivileged ping socket when the system allows
// it to us (net.ipv4.ping_group_range), the raw socket otherwise (root or CAP_NET_RAW).
// Sends ICMP messages and hands back what arrives, with the moment it arrived; what it
// means is IcmpPacket's business.

#include "platform/net/IcmpPacket.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace atalaya {

class IcmpSocket {
public:
    using Clock = std::chrono::steady_clock;

    // One thing read from the socket: a datagram, or (ping socket) an entry of its error queue.
    struct Arrival {
        bool queuedError = false;
        std::uint32_t source = 0;  // sender of the datagram (host byte order)
        QByteArray bytes;          // the datagram; raw socket: from the IPv4 header on
        icmp::QueuedError error;   // when queuedError
        Clock::time_point at;      // when the kernel took it in (or when we read it)
    };

    // Opens the ping socket, or else the raw socket. Raises "Socket Error # 10013", CR LF,
    // "Access denied." when neither is allowed, and the socket layer's text for the system
    // error (platform/core/SystemErrors.h) at any other failure.
    IcmpSocket();
    ~IcmpSocket();
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;

    icmp::SocketKind kind() const { return kind_; }

    // Sends one ICMP message (header and data) to the address; raises on failure.
    void send(std::uint32_t address, const QByteArray& message);

    // Waits until something arrives or the deadline passes (then nothing). A stop request of
    // the program (SIGTERM, SIGINT, SIGHUP) ends the wait within a tenth of a second, or at
    // once if it came before, with the silent abort (EAbort).
    std::optional<Arrival> receive(Clock::time_point deadline);

    static QString accessDeniedText();  // "Socket Error # 10013", CR LF, "Access denied."

private:
    std::optional<Arrival> readErrorQueue();
    std::optional<Arrival> readDatagram();

    int fd_ = -1;
    icmp::SocketKind kind_ = icmp::SocketKind::Ping;
};

}  // namespace atalaya
