/*
 * Tests ComputerInfo. The domain of an account is the computer's name for a plain local account,
 * the part after '@' for a "name@REALM" account, and the part before the backslash for a
 * "DOMAIN\name" account. On the real machine, the domain name equals the host name when the test
 * runs under a local account, and any IP address reported is IPv4. Inside private host-name and
 * network namespaces, the test sets a host name and checks the domain and first IPv4 address that
 * ComputerInfo reports.
 */
#include "platform/ComputerInfo.h"

#include <QHostAddress>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include <pwd.h>
#include <sched.h>
#include <unistd.h>

using atalaya::ComputerInfo;

namespace {

struct AccountCase {
    const char* name;
    QString account;
    QString expected;
};
void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }

class AccountDomain : public ::testing::TestWithParam<AccountCase> {};

TEST_P(AccountDomain, IsTheComputerForALocalAccountElseTheDomain) {
    EXPECT_EQ(ComputerInfo::domainOf(GetParam().account, QStringLiteral("caseta")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    ComputerInfo, AccountDomain,
    ::testing::Values(AccountCase{"Local", QStringLiteral("operador"), QStringLiteral("caseta")},
                      AccountCase{"SssdName", QStringLiteral("operador@OBRA.EJEMPLO"), QStringLiteral("OBRA.EJEMPLO")},
                      AccountCase{"WinbindName", QStringLiteral("OBRA\\operador"), QStringLiteral("OBRA")}),
    [](const auto& info) { return std::string(info.param.name); });

// An account with no passwd entry counts as local; otherwise a name without '@' or '\\', the two
// forms domainOf splits on, is local.
bool runsUnderLocalAccount() {
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr) return true;
    const QString name = QString::fromLocal8Bit(entry->pw_name);
    return !name.contains(QLatin1Char('@')) && !name.contains(QLatin1Char('\\'));
}

TEST(ComputerInfo, OnThisMachine) {
    const ComputerInfo ci;
    if (runsUnderLocalAccount()) EXPECT_EQ(ci.domainName(), QSysInfo::machineHostName());
    const QString ip = ci.ipAddress();
    // An empty address is accepted, since the host name may resolve to no IPv4 address.
    if (!ip.isEmpty()) EXPECT_EQ(QHostAddress(ip).protocol(), QAbstractSocket::IPv4Protocol) << ip.toStdString();
}

// A host name of the test's own, in host-name and network namespaces entered by one thread
// only: no traffic can leave, and both vanish with the thread.
struct HostCase {
    const char* name;
    QString hostName;
    QString ip;
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class HostNameOfItsOwn : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostNameOfItsOwn, GivesItsFirstIPv4AddressOrNothing) {
    if (!runsUnderLocalAccount()) GTEST_SKIP() << "the account is a domain account";
    bool entered = false;
    QString domain, ip;
    std::thread inside([&] {
        // unshare applies only to this thread, so the rest of the test process keeps its host name
        // and network; on failure entered stays false and the test skips.
        if (::unshare(CLONE_NEWUTS | CLONE_NEWNET) != 0) return;
        const QByteArray name = GetParam().hostName.toLocal8Bit();
        if (::sethostname(name.constData(), static_cast<size_t>(name.size())) != 0) return;
        entered = true;
        const ComputerInfo ci;
        domain = ci.domainName();
        ip = ci.ipAddress();
    });
    inside.join();
    // entered, domain and ip are read only after join, so the thread's writes are complete.
    if (!entered) GTEST_SKIP() << "no right to make host-name and network namespaces";
    EXPECT_EQ(domain, GetParam().hostName);
    EXPECT_EQ(ip, GetParam().ip);
}

// The pid makes the second name differ between runs, and names under the reserved ".invalid"
// top-level domain never resolve, so the address is empty.
INSTANTIATE_TEST_SUITE_P(
    ComputerInfo, HostNameOfItsOwn,
    ::testing::Values(
        HostCase{"ResolvesThroughTheHostsFile", QStringLiteral("localhost"), QStringLiteral("127.0.0.1")},
        HostCase{"DoesNotResolve", QStringLiteral("atalaya-sin-nombre-%1.invalid").arg(::getpid()), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
