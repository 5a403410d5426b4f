/*
 * Checks what ComputerInfo reports as the computer's domain and IPv4 address. domainOf is tested
 * as a pure function of an account text and a computer name. The other tests read the machine
 * itself, or a host made by readOnOwnHost. That helper writes a hosts file and enters fresh
 * host-name, mount and network namespaces on a thread of its own. Only then does it construct
 * ComputerInfo there, and it reports the first setup step that failed in place of values. The
 * tests that read a host skip unless run as root, since unshare, mount and sethostname need it.
 */
#include "platform/net/ComputerInfo.h"

#include "tests/support/NetNamespace.h"

#include <QFile>
#include <QHostAddress>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// Failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using atalaya::ComputerInfo;

namespace {

// One account text and the domain expected for it on a computer named "caseta"; name labels the
// generated test.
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

// The name generator turns each case's name into the test's suffix, for example
// ComputerInfo/AccountDomain.IsTheComputerForALocalAccountElseTheDomain/Local.
INSTANTIATE_TEST_SUITE_P(
    ComputerInfo, AccountDomain,
    ::testing::Values(AccountCase{"Local", QStringLiteral("operador"), QStringLiteral("caseta")},
                      AccountCase{"SssdName", QStringLiteral("operador@OBRA.EJEMPLO"), QStringLiteral("OBRA.EJEMPLO")},
                      AccountCase{"WinbindName", QStringLiteral("OBRA\\operador"), QStringLiteral("OBRA")}),
    [](const auto& info) { return std::string(info.param.name); });

// On the real machine no address is predicted: an empty IP passes, and a non-empty one must parse
// as IPv4.
TEST(ComputerInfo, OnThisMachine) {
    ATALAYA_SKIP_UNLESS_ROOT();  // root's account is an account of the computer itself
    const ComputerInfo ci;
    EXPECT_EQ(ci.domainName(), QSysInfo::machineHostName());
    const QString ip = ci.ipAddress();
    EXPECT_TRUE(ip.isEmpty() || QHostAddress(ip).protocol() == QAbstractSocket::IPv4Protocol) << ip.toStdString();
}

// What the computer information gives on a host of the test's own: a thread enters new
// host-name, mount and network namespaces, names the host, puts a hosts file of the test's
// over /etc/hosts and brings loopback up. No traffic can leave, and all of it vanishes
// with the thread.
struct OwnHost {
    QString failure;  // the step that could not be made, empty when all were
    // Both values stay empty whenever failure is set, because the reading is skipped then.
    QString domain;
    QString ip;
};

// The temporary directory and its hosts file live until this function returns, which is after the
// thread is joined, so the bind mount's source exists for the whole reading.
OwnHost readOnOwnHost(const QString& hostName, const QByteArray& hostsFile) {
    OwnHost result;
    QTemporaryDir dir;
    QFile hosts(dir.filePath(QStringLiteral("hosts")));
    // A short write counts as a failure too, so a partly written hosts file is never mounted.
    if (!dir.isValid() || !hosts.open(QIODevice::WriteOnly) || hosts.write(hostsFile) != hostsFile.size()) {
        result.failure = QStringLiteral("writing the hosts file");
        return result;
    }
    // Closing before the mount makes sure the written bytes are in the file the namespace will
    // read.
    hosts.close();
    // The path is converted once, outside the thread, into the byte form that mount takes.
    const QByteArray hostsPath = QFile::encodeName(hosts.fileName());
    // The lambda captures result, hostsPath and the parameters by reference; this holds only
    // because the thread is joined before any of them goes out of scope.
    std::thread inside([&] {
        const QByteArray name = hostName.toLocal8Bit();
        // Each step runs only if all earlier ones succeeded, and the first to fail leaves its name
        // in failure. The hosts bind mount comes after the mounts are made private so it stays
        // inside this namespace.
        if (::unshare(CLONE_NEWUTS | CLONE_NEWNS | CLONE_NEWNET) != 0)
            result.failure = QStringLiteral("unshare");
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)  // nothing reaches the host
            result.failure = QStringLiteral("making the mounts private");
        else if (::mount(hostsPath.constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            result.failure = QStringLiteral("mounting the hosts file");
        else if (::sethostname(name.constData(), static_cast<size_t>(name.size())) != 0)
            result.failure = QStringLiteral("sethostname");
        else if (std::system("ip link set lo up") != 0)
            result.failure = QStringLiteral("ip link set lo up");
        // Returning here keeps ComputerInfo from ever reading the real host's name or hosts file.
        if (!result.failure.isEmpty()) return;
        // Constructed inside the namespaces, so it sees the host name just set and the test's
        // /etc/hosts.
        const ComputerInfo ci;
        result.domain = ci.domainName();
        result.ip = ci.ipAddress();
    });
    inside.join();
    return result;
}

// ip is the address expected from ComputerInfo, an empty QString when none should be found.
struct HostCase {
    const char* name;
    QString hostName;
    QByteArray hostsFile;
    QString ip;
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class HostNameOfItsOwn : public ::testing::TestWithParam<HostCase> {};

// The failure is asserted empty first, so a setup step that fails shows its own name rather than
// mismatched values.
TEST_P(HostNameOfItsOwn, GivesItsFirstIPv4AddressOrNothing) {
    ATALAYA_SKIP_UNLESS_ROOT();
    const OwnHost host = readOnOwnHost(GetParam().hostName, GetParam().hostsFile);
    ASSERT_EQ(host.failure, QString());
    EXPECT_EQ(host.domain, GetParam().hostName);
    EXPECT_EQ(host.ip, GetParam().ip);
}

// The process id makes the name differ between concurrent runs, e.g. "caseta-4242"; kHostBytes is
// its Latin-1 form, used to build hosts file lines.
const QString kHost = QStringLiteral("caseta-%1").arg(::getpid());
const QByteArray kHostBytes = kHost.toLatin1();

// Case by case: the order of a name's lines in the hosts file decides the address, even when an
// earlier one cannot be reached. An alias after the canonical name counts. IPv6 lines are skipped,
// and a name with only IPv6 lines or no line gives an empty address.
INSTANTIATE_TEST_SUITE_P(
    ComputerInfo, HostNameOfItsOwn,
    ::testing::Values(
        HostCase{"ResolvesThroughTheHostsFile", QStringLiteral("localhost"), "127.0.0.1 localhost\n",
                 QStringLiteral("127.0.0.1")},
        HostCase{"DoesNotResolve", QStringLiteral("atalaya-sin-nombre-%1.invalid").arg(::getpid()),
                 "127.0.0.1 localhost\n", QString()},
        // Sorted by reachability the loopback address would come first: the name's own order holds.
        HostCase{"TheNamesFirstAddressThoughUnreachable", kHost,
                 "127.0.0.1 localhost\n192.0.2.10 " + kHostBytes + "\n127.0.1.1 " + kHostBytes + "\n",
                 QStringLiteral("192.0.2.10")},
        HostCase{"TheNamesFirstAddressWhenReachable", kHost,
                 "127.0.1.1 " + kHostBytes + "\n192.0.2.10 " + kHostBytes + "\n", QStringLiteral("127.0.1.1")},
        HostCase{"AnAliasCounts", kHost, "198.51.100.7 caseta.obra.example " + kHostBytes + "\n",
                 QStringLiteral("198.51.100.7")},
        HostCase{"IPv6AddressesArePassedOver", kHost,
                 "2001:db8::7 " + kHostBytes + "\n203.0.113.5 " + kHostBytes + "\n", QStringLiteral("203.0.113.5")},
        HostCase{"OnlyIPv6GivesNothing", kHost, "2001:db8::7 " + kHostBytes + "\n", QString()},
        // The longest name the kernel takes, 64 characters.
        HostCase{"TheLongestName", QStringLiteral("caseta-de-obra-norte-camara-07-sitio-remoto-con-enlace-de-radio1"),
                 "198.51.100.64 caseta-de-obra-norte-camara-07-sitio-remoto-con-enlace-de-radio1\n",
                 QStringLiteral("198.51.100.64")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
