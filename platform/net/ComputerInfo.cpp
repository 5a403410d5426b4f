#include "platform/net/ComputerInfo.h"

#include "platform/core/UnlessStopped.h"

#include <QByteArray>

#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

namespace atalaya {

namespace {

// Room for one host entry: a name with many addresses or aliases needs more, up to the limit.
constexpr std::size_t kResolverBuffer = 4096;
constexpr std::size_t kResolverBufferLimit = 1 << 20;

QString computerName() {
    // Room for the longest name the kernel holds and its terminating zero: a name of
    // HOST_NAME_MAX characters does not fit a buffer one shorter, and gethostname fails.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name) != 0) return {};
    return QString::fromLocal8Bit(name);
}

// The name of the account the program runs under; empty when it has no entry.
QString accountName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// The first IPv4 address of a name in the name service's own order: getaddrinfo would sort
// the addresses by the routes in force (RFC 6724) and could put the name's second address
// first. Empty when it does not resolve. Blocks for as long as the resolver takes.
QString firstIPv4Of(const QByteArray& host) {
    std::vector<char> buffer(kResolverBuffer);
    hostent entry{};
    hostent* found = nullptr;
    int error = 0;
    int status = 0;
    while ((status = ::gethostbyname2_r(host.constData(), AF_INET, &entry, buffer.data(), buffer.size(), &found,
                                        &error)) == ERANGE &&
           buffer.size() < kResolverBufferLimit)
        buffer.resize(buffer.size() * 2);
    if (status != 0 || found == nullptr || found->h_addrtype != AF_INET || found->h_length != static_cast<int>(sizeof(in_addr)) ||
        found->h_addr_list == nullptr || found->h_addr_list[0] == nullptr)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, found->h_addr_list[0], text, sizeof text) == nullptr) return {};
    return QString::fromLatin1(text);
}

}  // namespace

QString ComputerInfo::domainOf(const QString& account, const QString& computer) {
    const qsizetype at = account.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) return account.mid(at + 1);  // user@DOMAIN
    const qsizetype slash = account.indexOf(QLatin1Char('\\'));
    if (slash >= 0) return account.left(slash);  // DOMAIN\user
    return computer;
}

QString ComputerInfo::domainName() const { return domainOf(accountName(), computerName()); }

QString ComputerInfo::ipAddress() const {
    const QByteArray host = computerName().toLocal8Bit();
    if (host.isEmpty()) return {};
    // The resolver cannot be interrupted: a stop request ends the wait for it instead.
    return callUnlessStopped<QString>([host] { return firstIPv4Of(host); });
}

}  // namespace atalaya
