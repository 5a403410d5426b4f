// Host texts of the echo client: which are addresses, and what a name that does not resolve
// raises.
#include "platform/core/Errors.h"
#include "platform/net/IcmpClient.h"
#include "platform/net/IcmpHost.h"
#include "tests/support/NetNamespace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace atalaya;

TEST(IcmpHost, LocalhostAndDottedDecimalAreAddresses) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> address;
    };
    const std::vector<Case> cases = {
        {"LOCALHOST", 0x7F000001},
        {"localhost", 0x7F000001},
        {"LocalHost", 0x7F000001},
        {"008.008.008.008", 0x08080808},  // decimal, not octal
        {"010.000.000.001", 0x0A000001},
        {"192.168.1.1", 0xC0A80101},
        {"0.0.0.0", 0x00000000},
        {"255.255.255.255", 0xFFFFFFFF},
        {"0000000192.168.001.0001", 0xC0A80101},
        // Not four decimal numbers 0 to 255: names for the resolver.
        {"256.1.1.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..2.3", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"0x7f.0.0.1", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"١.٢.٣.٤", std::nullopt},  // digits, but not ASCII ones
        {"localhost.", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(icmp::parseHostAddress(QString::fromUtf8(c.text)), c.address);
    }
}

TEST(IcmpHost, AddressesNeedNoResolver) {
    EXPECT_EQ(icmp::addressText(icmp::resolveHost("008.008.008.008")), "8.8.8.8");
    EXPECT_EQ(icmp::addressText(icmp::resolveHost("LOCALHOST")), "127.0.0.1");
}

// In a namespace of our own the resolver's DNS server cannot be reached: nothing leaves the
// machine, and a name that is not in /etc/hosts does not resolve.
TEST(IcmpHost, NameThatDoesNotResolveRaisesHostNotFound) {
    ATALAYA_SKIP_UNLESS_ROOT();
    ASSERT_TRUE(test::enterPrivateNetwork());
    for (const char* name : {"no-such-host.invalid", "256.1.1.1", ""}) {
        SCOPED_TRACE(name);
        auto client = makeIcmpClient();
        client->setHost(name);
        try {
            client->ping("123456789123456789123456789123456");
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), "Socket Error # 11001\r\nHost not found.");
        }
    }
}

// Any other text is a name for the system's resolver: the machine's own name, which the
// resolver finds in /etc/hosts, gives the address that getent gives.
TEST(IcmpHost, NamesGoThroughTheResolver) {
    ATALAYA_SKIP_UNLESS_ROOT();
    ASSERT_TRUE(test::enterPrivateNetwork());
    std::array<char, 256> name{};
    ASSERT_EQ(gethostname(name.data(), name.size() - 1), 0);
    const std::string found = test::mustRun(std::string("getent hosts ") + name.data() + " | awk '{print $1; exit}'");
    if (found.empty() || found.find(':') != std::string::npos)
        GTEST_SKIP() << "the machine's name " << name.data() << " has no IPv4 address in /etc/hosts";
    EXPECT_EQ(icmp::addressText(icmp::resolveHost(QString::fromLocal8Bit(name.data()))).toStdString() + "\n", found);
}

}  // namespace
