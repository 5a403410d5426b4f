/*
 * Reports the computer's host name, domain and IPv4 address from the system's name and account
 * lookups; each answer is an empty text when its lookup fails.
 */
#include "platform/ComputerInfo.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace atalaya {

namespace {

QString computerName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The size leaves the last byte of the zeroed buffer untouched, so the name stays terminated
    // even when it is cut short.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return QString::fromLocal8Bit(name);
}

// The name of the account the program runs under; empty when it has no entry.
QString accountName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString();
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
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
    addrinfo* found = nullptr;
    // Only the first IPv4 address found is reported, and the list that the lookup returned is
    // freed before returning.
    if (::getaddrinfo(host.constData(), nullptr, &hints, &found) != 0) return {};
    QString text;
    if (found != nullptr && found->ai_addr != nullptr) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        char buffer[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer) != nullptr) text = QString::fromLatin1(buffer);
    }
    ::freeaddrinfo(found);
    return text;
}

}  // namespace atalaya
