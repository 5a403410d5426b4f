#include "platform/net/IcmpHost.h"

#include "platform/core/Errors.h"
#include "platform/core/SystemErrors.h"
#include "platform/core/UnlessStopped.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>

namespace atalaya::icmp {

namespace {

constexpr int kWinsockHostNotFound = 11001;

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

}  // namespace

QString hostNotFoundText() {
    return socketErrorText(kWinsockHostNotFound, QStringLiteral("Host not found."));
}

std::uint32_t resolveHost(const QString& host) {
    if (const auto address = parseHostAddress(host)) return *address;
    const QByteArray name = host.toUtf8();
    if (name.contains('\0')) throw Exception(hostNotFoundText());
    // getaddrinfo cannot be interrupted: a stop request ends the wait for it instead.
    const auto address = callUnlessStopped<std::optional<std::uint32_t>>(
        [name = name.toStdString()] { return lookUpIPv4(name); });
    if (!address) throw Exception(hostNotFoundText());
    return *address;
}

}  // namespace atalaya::icmp
