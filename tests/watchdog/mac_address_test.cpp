#include "platform/net/NetAdapters.h"
#include "watchdog/Umac.h"

#include "tests/support/NetNamespace.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/mount.h>

// Failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using atalaya::NetAdapters;

namespace {

const QString kAllZero = QStringLiteral("00-00-00-00-00-00");
const NetAdapters::Address kZero{};
const NetAdapters::Address kReal{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const NetAdapters::Address kOther{0x0A, 0xFF, 0x01, 0xB0, 0x09, 0xC7};

// An adapter layer that answers from a table and keeps a record of what it was asked.
class FakeAdapters : public NetAdapters {
public:
    Enumeration enumeration;
    std::map<std::uint8_t, Status> answers;  // adapters not listed fail
    std::vector<std::uint8_t> resets;
    std::vector<std::uint8_t> asked;

    Enumeration enumerate() override { return enumeration; }
    std::uint8_t reset(std::uint8_t adapter) override {
        resets.push_back(adapter);
        return kGoodReturn;
    }
    Status status(std::uint8_t adapter) override {
        asked.push_back(adapter);
        const auto it = answers.find(adapter);
        return it != answers.end() ? it->second : Status{0x23, kOther};
    }
};

struct Adapter {
    std::uint8_t number;
    std::uint8_t returnCode;
    NetAdapters::Address address;
};

struct SearchCase {
    const char* name;
    std::uint8_t reportedCount;
    std::vector<Adapter> adapters;       // in the enumeration's order
    QString expected;
    std::vector<std::uint8_t> asked;     // adapters whose status was read, in order
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

Adapter good(std::uint8_t n, NetAdapters::Address a) { return {n, 0x00, a}; }  // NRC_GOODRET
Adapter failing(std::uint8_t n) { return {n, 0x23, kOther}; }  // NRC_BRIDGE: no such adapter

// 255 adapters, numbered 1 to 255, all answering zeros.
std::vector<Adapter> allZero255() {
    std::vector<Adapter> list;
    for (int n = 1; n <= 255; ++n) list.push_back(good(static_cast<std::uint8_t>(n), kZero));
    return list;
}
std::vector<std::uint8_t> numbers1To255() {
    std::vector<std::uint8_t> list;
    for (int n = 1; n <= 255; ++n) list.push_back(static_cast<std::uint8_t>(n));
    return list;
}

class MacSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(MacSearch, FindsTheFirstAdapterWithAnAddress) {
    const SearchCase& c = GetParam();
    FakeAdapters layer;
    layer.enumeration.count = c.reportedCount;
    for (std::size_t i = 0; i < c.adapters.size(); ++i) {
        layer.enumeration.numbers[i] = c.adapters[i].number;
        layer.answers[c.adapters[i].number] = {c.adapters[i].returnCode, c.adapters[i].address};
    }

    const QString mac = GetMACAdress(layer);

    EXPECT_EQ(mac, c.expected);
    EXPECT_EQ(layer.asked, c.asked);
    EXPECT_EQ(layer.resets, c.asked);  // each adapter is reset just before its status
}

INSTANTIATE_TEST_SUITE_P(
    GetMACAdress, MacSearch,
    ::testing::Values(
        SearchCase{"AllZeroThenReal", 2, {good(3, kZero), good(5, kReal)}, "00-1A-2B-3C-4D-5E", {3, 5}},
        SearchCase{"RealEndsTheSearch", 3, {good(3, kReal), good(5, kOther), good(7, kZero)}, "00-1A-2B-3C-4D-5E", {3}},
        SearchCase{"FirstFailsEvenWithAGoodSecond", 2, {failing(3), good(5, kReal)}, "", {3}},
        SearchCase{"LaterFailingGoesOn", 3, {good(3, kZero), failing(4), good(5, kReal)}, "00-1A-2B-3C-4D-5E", {3, 4, 5}},
        SearchCase{"LaterFailingLeavesZeros", 2, {good(3, kZero), failing(4)}, "00-00-00-00-00-00", {3, 4}},
        SearchCase{"OnlyZeros", 3, {good(1, kZero), good(2, kZero), good(3, kZero)}, "00-00-00-00-00-00", {1, 2, 3}},
        SearchCase{"NoAdapterReportedStillAsksAdapterZero", 0, {good(0, kReal)}, "00-1A-2B-3C-4D-5E", {0}},
        SearchCase{"NoAdapterReportedAndNoneThere", 0, {}, "", {0}},
        SearchCase{"IncompleteAnswerCounts", 2, {{3, 0x06, kReal}, good(5, kOther)}, "00-1A-2B-3C-4D-5E", {3}},
        SearchCase{"UpperCaseTwoDigitsPerByte", 1, {good(9, kOther)}, "0A-FF-01-B0-09-C7", {9}},
        SearchCase{"AtMost255Passes", 255, allZero255(), "00-00-00-00-00-00", numbers1To255()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the machine's own adapters ----

// The MAC text of a hardware address as /sys/class/net shows it ("0a:1b:..."): its first
// six bytes, zeros where it has fewer.
QString sysfsMac(const QDir& net, const QString& interface) {
    QFile f(net.filePath(interface + QStringLiteral("/address")));
    if (!f.open(QIODevice::ReadOnly)) return kAllZero;
    QStringList bytes = QString::fromLatin1(f.readAll()).trimmed().toUpper().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    while (bytes.size() < 6) bytes << QStringLiteral("00");
    return bytes.mid(0, 6).join(QLatin1Char('-'));
}

// What the search must give in the process's network namespace, read from sysfs instead of
// the adapter layer. A sysfs shows the network namespace of the process that mounted it, and
// the machine's /sys may be another's (under `unshare -n` it is): a thread mounts a sysfs of
// its own, in a mount namespace that vanishes with it. Empty when that cannot be done.
QString expectedFromSysfs() {
    QString expected;
    const QTemporaryDir mountPoint;
    if (!mountPoint.isValid()) return expected;
    std::thread reader([&] {
        const QByteArray path = QFile::encodeName(mountPoint.path());
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("sysfs", path.constData(), "sysfs", MS_RDONLY, nullptr) != 0)
            return;
        std::map<int, QString> byIndex;
        const QDir net(mountPoint.filePath(QStringLiteral("class/net")));
        for (const QString& name : net.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
            QFile f(net.filePath(name) + QStringLiteral("/ifindex"));
            if (f.open(QIODevice::ReadOnly)) byIndex[QString::fromLatin1(f.readAll()).trimmed().toInt()] = name;
        }
        if (byIndex.empty()) return;  // every network namespace has loopback
        expected = kAllZero;
        for (const auto& [index, name] : byIndex) {
            const QString mac = sysfsMac(net, name);
            if (mac != kAllZero) {
                expected = mac;
                break;
            }
        }
    });
    reader.join();
    return expected;
}

TEST(MachineAdapters, GiveTheFirstHardwareAddress) {
    ATALAYA_SKIP_UNLESS_ROOT();  // mounts a sysfs
    const QString expected = expectedFromSysfs();
    ASSERT_FALSE(expected.isEmpty()) << "no sysfs of the process's network namespace";
    EXPECT_EQ(GetMACAdress(), expected);
}

// The search in a network namespace of the test's own, entered by one thread (and the
// commands it runs): the namespace and its interfaces vanish with the thread.
struct NamespaceCase {
    const char* name;
    const char* setup;  // shell command run inside, or nullptr
    QString expected;
};
void PrintTo(const NamespaceCase& c, std::ostream* os) { *os << c.name; }

class AdaptersInOwnNamespace : public ::testing::TestWithParam<NamespaceCase> {};

TEST_P(AdaptersInOwnNamespace, AnswerInIndexOrder) {
    ATALAYA_SKIP_UNLESS_ROOT();
    bool entered = false;
    int setupStatus = 0;
    QString mac;
    std::thread inside([&] {
        if (::unshare(CLONE_NEWNET) != 0) return;
        entered = true;
        if (GetParam().setup != nullptr) setupStatus = std::system(GetParam().setup);
        mac = GetMACAdress();
    });
    inside.join();
    ASSERT_TRUE(entered) << "no network namespace";
    ASSERT_EQ(setupStatus, 0) << GetParam().setup;
    EXPECT_EQ(mac, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    GetMACAdress, AdaptersInOwnNamespace,
    ::testing::Values(
        NamespaceCase{"LoopbackOnlyGivesZeros", nullptr, "00-00-00-00-00-00"},
        // Both ends carry the address, so the order in which they are numbered does not matter.
        NamespaceCase{"LoopbackThenAnAdapter",
                      "ip link add mac0 address 00:1a:2b:3c:4d:5e type veth peer name mac1 address 00:1a:2b:3c:4d:5e",
                      "00-1A-2B-3C-4D-5E"},
        // Loopback and a tunnel have no hardware address; of two adapters the first counts.
        NamespaceCase{"AfterAddresslessInterfacesTheFirstAdapter",
                      "ip tuntap add mac0 mode tun"
                      " && ip link add mac1 address 02:00:5e:10:00:01 type veth peer name mac2 address 02:00:5e:10:00:01"
                      " && ip link add mac3 address 02:00:5e:10:00:02 type veth peer name mac4 address 02:00:5e:10:00:02",
                      "02-00-5E-10-00-01"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
