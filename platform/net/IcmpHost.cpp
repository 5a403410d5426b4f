#include "platform/net/IcmpHost.h"

#include "platform/core/Errors.h"
#include "platform/core/SystemErrors.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

namespace atalaya::icmp {

namespace {

constexpr int kWinsockHostNotFound = 11001;

struct AddrInfoDeleter {
    void operator()(addrinfo* info) const noexcept { freeaddrinfo(info); }
};

}  // namespace

QString hostNotFoundText() {
    return socketErrorText(kWinsockHostNotFound, QStringLiteral("Host not found."));
}

std::uint32_t resolveHost(const QString& host) {
    if (const auto address = parseHostAddress(host)) return *address;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;  // one socket type, or every address comes once per type
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    if (name.contains('\0') || getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || found == nullptr)
        throw Exception(hostNotFoundText());
    const std::unique_ptr<addrinfo, AddrInfoDeleter> owner(found);
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    return ntohl(in->sin_addr.s_addr);
}

}  // namespace atalaya::icmp
