#include "platform/net/IcmpHost.h"

#include "platform/core/Errors.h"

#include <QStringList>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

namespace atalaya::icmp {

namespace {

constexpr int kAddressParts = 4;
constexpr int kMaxAddressPart = 255;
constexpr int kWinsockHostNotFound = 11001;

struct AddrInfoDeleter {
    void operator()(addrinfo* info) const noexcept { freeaddrinfo(info); }
};

// One part of a dotted address: decimal digits only (no sign, no blank), 0 to 255.
std::optional<std::uint32_t> parsePart(const QString& part) {
    if (part.isEmpty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c.unicode() - '0');
        if (value > kMaxAddressPart) return std::nullopt;
    }
    return value;
}

}  // namespace

QString hostNotFoundText() {
    return QStringLiteral("Socket Error # %1\r\nHost not found.").arg(kWinsockHostNotFound);
}

std::optional<std::uint32_t> parseHostAddress(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return kLoopbackAddress;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != kAddressParts) return std::nullopt;
    std::uint32_t address = 0;
    for (const QString& part : parts) {
        const auto value = parsePart(part);
        if (!value) return std::nullopt;
        address = (address << 8) | *value;
    }
    return address;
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

QString addressText(std::uint32_t address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

}  // namespace atalaya::icmp
