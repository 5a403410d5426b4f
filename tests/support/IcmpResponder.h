#pragma once

// A host that answers ICMP echo requests the way a test needs: from a raw socket inside a
// network namespace (see NetNamespace.h), for each echo request it sends whatever datagrams
// the test's script makes (IPv4 header included, any source address, any type), after any
// delay. It answers the things Linux itself never sends (source quench, unknown types,
// forged senders, late replies) and records what arrived.
//
//     test::NetNamespace host("host", "192.0.2.1", "192.0.2.2");
//     host.setSysctl("net.ipv4.icmp_echo_ignore_all", "1");   // the kernel keeps quiet
//     test::IcmpResponder responder(host.name(), [](const test::IcmpRequest& r) {
//         return test::IcmpAnswer{{test::echoReplyTo(r)}, std::chrono::milliseconds(20)};
//     });
//
// Root only. The responder's thread lives from the constructor to the destructor.

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace atalaya::test {

// An echo request as the responder saw it. Addresses in host byte order.
struct IcmpRequest {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    QByteArray message;   // the ICMP message
    QByteArray datagram;  // the same with its IPv4 header
};

// What goes back for one request: whole IPv4 datagrams (icmp::encodeIpv4), sent to the
// request's sender after the delay.
struct IcmpAnswer {
    std::vector<QByteArray> datagrams;
    std::chrono::milliseconds delay{0};
};

// The plain echo reply to a request, from the address it was sent to.
QByteArray echoReplyTo(const IcmpRequest& request);

class IcmpResponder {
public:
    using Script = std::function<IcmpAnswer(const IcmpRequest&)>;

    // Starts answering inside the named namespace; throws std::runtime_error when it cannot.
    IcmpResponder(const std::string& namespaceName, Script script);
    ~IcmpResponder();
    IcmpResponder(const IcmpResponder&) = delete;
    IcmpResponder& operator=(const IcmpResponder&) = delete;

    // The requests that went to the address so far, oldest first.
    std::vector<IcmpRequest> seen(std::uint32_t to) const;

private:
    void serve(int fd);

    Script script_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<IcmpRequest> seen_;
};

}  // namespace atalaya::test
