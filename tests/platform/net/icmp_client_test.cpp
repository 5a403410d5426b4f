// The echo client against real peers: loopback, and hosts and routers in network namespaces
// that the test makes, over both kinds of socket.
//
//   this process (own namespace)           router                     host
//   192.0.2.1 ----------------------- 192.0.2.254                 198.51.100.1 answers
//                                     198.51.100.254 ----------- 198.51.100.2 drops echoes
//   rejects 203.0.113.7 (host unreachable), expires 203.0.113.9 (TTL exceeded)
//                                     203.0.113.126 ------------ 203.0.113.65.. crafter: a raw
//                                                                 socket answers as each case needs
#include "platform/core/Errors.h"
#include "platform/net/IcmpClient.h"
#include "platform/net/IcmpHost.h"
#include "platform/net/IcmpPacket.h"
#include "platform/net/IcmpSocket.h"
#include "tests/support/IcmpResponder.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestUtil.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <vector>

namespace {

using namespace atalaya;
using S = ReplyStatusType;
using Clock = std::chrono::steady_clock;

const QByteArray kPayload = "123456789123456789123456789123456";
constexpr int kShortWaitMs = 1500;  // where the kernel drops what the crafter sends

// Addresses of the crafter, one per kind of answer.
constexpr char kQuench[] = "203.0.113.65";
constexpr char kUnknownType[] = "203.0.113.66";
constexpr char kShortMessage[] = "203.0.113.67";  // too short to read
constexpr char kNoiseFirst[] = "203.0.113.68";
constexpr char kRecorder[] = "203.0.113.69";
constexpr char kSlow[] = "203.0.113.70";       // answers after kSlowReplyMs
constexpr int kSlowReplyMs = 700;
constexpr char kStranger[] = "203.0.113.100";  // no host has it: the crafter forges it

std::uint32_t address(const char* text) { return *icmp::parseHostAddress(QString::fromLatin1(text)); }

// What the crafter sends back for a request, by the address it went to.
test::IcmpAnswer craft(const test::IcmpRequest& s) {
    using namespace atalaya::icmp;
    const QByteArray data = s.message.mid(kHeaderBytes);
    const auto from = [&](std::uint32_t source, const QByteArray& message) {
        return encodeIpv4(source, s.from, kProtocolIcmp, 64, message);
    };
    const QByteArray goodReply = test::echoReplyTo(s);
    if (s.to == address(kQuench)) return {{from(s.to, encodeError(kSourceQuench, 0, s.datagram))}};
    if (s.to == address(kUnknownType))
        return {{from(s.to, encodeMessage(42, 0, (std::uint32_t{s.identifier} << 16) | s.sequence, data))}};
    // (Shorter ICMP messages never reach a raw socket: the kernel drops them before.)
    if (s.to == address(kShortMessage)) return {{from(s.to, encodeError(kTimeExceeded, 0, s.datagram.left(24)))}};
    if (s.to == address(kSlow)) return {{goodReply}, std::chrono::milliseconds(kSlowReplyMs)};
    if (s.to == address(kNoiseFirst)) {
        const std::uint32_t stranger = address(kStranger);
        const QByteArray otherData = QByteArray(data).replace('1', 'X');
        QByteArray othersRequest = s.datagram;
        othersRequest[24] = static_cast<char>(othersRequest[24] ^ 0x01);  // another identifier
        return {{
            from(s.to, encodeEchoReply(s.identifier ^ 0x0101, s.sequence, otherData)),      // another program's reply
            from(stranger, encodeEchoReply(s.identifier, s.sequence, otherData)),           // our numbers, wrong host
            from(s.to, encodeError(kDestinationUnreachable, 1, othersRequest.left(28))), // about another echo
            from(stranger, encodeMessage(42, 0, 0, otherData)),                              // unknown type, stranger
            from(s.to, encodeEchoRequest(s.identifier, s.sequence, otherData)),             // a request, not a reply
            goodReply,
        }};
    }
    return {{goodReply}};  // the recorder answers as any host would
}

// The namespaces of the drawing above, made once for the test program and removed after it.
class IcmpNetwork : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::runningAsRoot() || !test::enterPrivateNetwork()) return;
        router_ = new test::NetNamespace("router", "192.0.2.1", "192.0.2.254");
        host_ = new test::NetNamespace("host");
        crafter_ = new test::NetNamespace("crafter");
        router_->enableForwarding();
        host_->addAddress(router_->link(*host_, "198.51.100.254", "198.51.100.1").there, "198.51.100.2");
        host_->addRoute("default", "198.51.100.254");
        host_->dropEchoRequests("198.51.100.2");
        const auto crafterLink = router_->link(*crafter_, "203.0.113.126", kQuench, 26);
        crafter_->setSysctl("net.ipv4.icmp_echo_ignore_all", "1");
        for (const char* extra : {kUnknownType, kShortMessage, kNoiseFirst, kRecorder, kSlow})
            crafter_->addAddress(crafterLink.there, extra, 26);
        crafter_->addRoute("default", "203.0.113.126");
        router_->addRoute("203.0.113.0/24", "198.51.100.1");
        router_->rejectHostUnreachable("203.0.113.7");
        router_->expireTtl("203.0.113.9");
        test::addRoute("198.51.100.0/24", "192.0.2.254");
        test::addRoute("203.0.113.0/24", "192.0.2.254");
        responder_ = new test::IcmpResponder(crafter_->name(), craft);
    }
    static void TearDownTestSuite() {
        delete responder_;
        delete crafter_;
        delete host_;
        delete router_;
        responder_ = nullptr;
        crafter_ = host_ = router_ = nullptr;
    }
    void SetUp() override {
        ATALAYA_SKIP_UNLESS_ROOT();
        ASSERT_NE(responder_, nullptr) << "the test network could not be made";
    }

    static inline test::NetNamespace* router_ = nullptr;
    static inline test::NetNamespace* host_ = nullptr;
    static inline test::NetNamespace* crafter_ = nullptr;
    static inline test::IcmpResponder* responder_ = nullptr;
};

// One outcome of a ping: the status and data, or the text of what it raised.
struct Outcome {
    std::optional<S> status;
    QByteArray data;
    QString error;
    std::chrono::milliseconds elapsed{0};
};

Outcome pingOnce(IIcmpClient& client, const QByteArray& payload) {
    Outcome out;
    const auto start = Clock::now();
    try {
        client.ping(payload);
        out.status = client.replyStatusType();
        out.data = client.replyData();
    } catch (const Exception& e) {
        out.error = e.message();
    }
    out.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return out;
}

std::unique_ptr<IIcmpClient> clientFor(const char* host, int timeoutMs) {
    auto client = makeIcmpClient();
    client->setHost(host);
    client->setReceiveTimeoutMs(timeoutMs);
    return client;
}

int openPingSockets() {
    std::ifstream table("/proc/net/icmp");
    std::string line;
    int lines = 0;
    while (std::getline(table, line)) ++lines;
    return std::max(lines - 1, 0);  // a heading, then one line per ping socket of this namespace
}

struct Expected {
    std::optional<S> status;  // nothing: raises
    QString error = {};
    bool payloadBack = false;
    int atLeastMs = 0;
};

struct Case {
    const char* name;
    const char* host;
    int timeoutMs;
    Expected raw;
    Expected ping;
    int staleFirstMs = 0;  // ping once with this wait first, so that its reply comes late
};

const QString kNotEnough = "Not enough bytes received";
const QString kNonEcho = "Non-echo type response received";

// Every case over both sockets at once: the slow ones (time-outs) overlap.
TEST_F(IcmpNetwork, EveryOutcomeOverPingAndRawSockets) {
    const Expected echo{S::rsEcho, {}, true};
    const Expected timeout{S::rsTimeOut, {}, false, 5000};
    const Expected shortTimeout{S::rsTimeOut, {}, false, kShortWaitMs};
    const Expected unreachableNet{std::nullopt, QStringLiteral("Socket Error # 101\r\nNetwork is unreachable.")};
    const std::vector<Case> cases = {
        {"loopback", "127.0.0.1", 5000, echo, echo},
        {"localhost", "localhost", 5000, echo, echo},
        {"host behind the router", "198.51.100.1", 5000, echo, echo},
        {"host that drops echo requests", "198.51.100.2", 5000, timeout, timeout},
        {"router rejects: host unreachable", "203.0.113.7", 5000, {S::rsErrorUnreachable}, {S::rsErrorUnreachable}},
        {"router: TTL exceeded", "203.0.113.9", 5000, {S::rsErrorTTLExceeded}, {S::rsErrorTTLExceeded}},
        {"source quench", kQuench, 5000, {S::rsSourceQuench}, {S::rsSourceQuench}},
        {"foreign datagrams before the reply", kNoiseFirst, 5000, echo, echo},
        // The kernel passes a ping socket only echo replies: what it drops times out there.
        {"unknown type carrying our numbers", kUnknownType, kShortWaitMs, {std::nullopt, kNonEcho}, shortTimeout},
        {"error quoting our echo cut inside its header", kShortMessage, kShortWaitMs, {std::nullopt, kNotEnough}, shortTimeout},
        {"no route to the network", "100.64.0.1", 5000, unreachableNet, unreachableNet},
        {"reply to the previous ping comes late", kSlow, 2000, echo, echo, 300},
    };

    struct Run {
        const Case* c;
        bool rawSocket;
        std::unique_ptr<IIcmpClient> client;
        std::future<Outcome> outcome;
    };
    std::vector<Run> runs;
    // The kind of socket is chosen when a client opens it, at its first ping: open them all
    // now, each with an echo from loopback, under either setting.
    for (const bool rawSocket : {true, false}) {
        test::allowPingSockets(!rawSocket);
        for (const Case& c : cases) {
            auto client = clientFor("127.0.0.1", 5000);
            const Outcome opened = pingOnce(*client, kPayload);
            ASSERT_EQ(opened.status, S::rsEcho) << c.name << ": " << opened.error.toStdString();
            client->setHost(c.host);
            client->setReceiveTimeoutMs(c.timeoutMs);
            runs.push_back({&c, rawSocket, std::move(client), {}});
        }
    }
    EXPECT_EQ(openPingSockets(), static_cast<int>(cases.size()));

    for (Run& run : runs) {
        run.outcome = std::async(std::launch::async, [&run] {
            if (run.c->staleFirstMs > 0) {
                run.client->setReceiveTimeoutMs(run.c->staleFirstMs);
                const Outcome first = pingOnce(*run.client, "first");
                if (first.status != S::rsTimeOut) return first;
                run.client->setReceiveTimeoutMs(run.c->timeoutMs);
            }
            return pingOnce(*run.client, kPayload);
        });
    }
    for (Run& run : runs) {
        SCOPED_TRACE(testing::Message() << run.c->name << (run.rawSocket ? " (raw socket)" : " (ping socket)"));
        const Outcome got = run.outcome.get();
        const Expected& want = run.rawSocket ? run.c->raw : run.c->ping;
        EXPECT_EQ(got.error.toStdString(), want.error.toStdString());
        EXPECT_EQ(got.status, want.status);
        if (want.payloadBack) {
            ASSERT_EQ(got.data.size(), 4 + kPayload.size());
            EXPECT_EQ(got.data.mid(4), kPayload) << "the echoed data follow the 4-byte stamp";
        }
        EXPECT_GE(got.elapsed.count(), want.atLeastMs);
    }
}

// The crafter records what arrives: sequence 3489 first, then one more per ping of the
// client; a given sequence is used as it is; the data are the stamp and the payload.
TEST_F(IcmpNetwork, SequenceStartsAt3489AndAdvancesPerPing) {
    for (const bool rawSocket : {true, false}) {
        SCOPED_TRACE(rawSocket ? "raw socket" : "ping socket");
        test::allowPingSockets(!rawSocket);
        const std::size_t before = responder_->seen(address(kRecorder)).size();
        auto client = clientFor(kRecorder, 5000);
        const auto tickBefore = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
        client->ping(kPayload);
        EXPECT_EQ(client->replyStatusType(), S::rsEcho);
        client->ping(kPayload, 0);
        client->ping(kPayload, 77);
        client->ping({});
        EXPECT_EQ(client->replyStatusType(), S::rsEcho);
        EXPECT_EQ(client->replyData().size(), 4);

        const std::vector<test::IcmpRequest> seen = responder_->seen(address(kRecorder));
        ASSERT_EQ(seen.size(), before + 4);
        const std::vector<std::uint16_t> expected = {3489, 3490, 77, 3491};
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(seen[before + i].sequence, expected[i]) << i;
        const test::IcmpRequest& first = seen[before];
        EXPECT_EQ(first.message.size(), 45) << "8 header bytes, 4 stamp bytes, 33 payload bytes";
        EXPECT_EQ(first.message.mid(12), kPayload);
        const QByteArray stamp = first.message.mid(8, 4);
        const std::uint32_t tick = quint8(stamp[0]) | (quint8(stamp[1]) << 8) | (quint8(stamp[2]) << 16) |
                                   (std::uint32_t{quint8(stamp[3])} << 24);
        EXPECT_LE(tick - tickBefore, 1000u) << "the stamp is the millisecond tick of the moment of sending";
        EXPECT_EQ(seen[before + 3].message.size(), 12) << "an empty payload sends the stamp alone";
        EXPECT_EQ(seen[before + 1].identifier, first.identifier) << "one socket per client";
    }
}

TEST_F(IcmpNetwork, RoundTripIsMeasuredInWholeMilliseconds) {
    auto client = clientFor(kSlow, 3000);
    client->ping(kPayload);
    ASSERT_EQ(client->replyStatusType(), S::rsEcho);
    EXPECT_GE(client->msRoundTripTime(), static_cast<std::uint32_t>(kSlowReplyMs));
}

// Capabilities belong to a thread: one without CAP_NET_RAW in force stands for a user with no
// right to raw sockets.
template <typename Work>
auto withoutRawRights(Work work) {
    return std::async(std::launch::async, [work] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget");
        data[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
        if (syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset");
        return work();
    }).get();
}

TEST_F(IcmpNetwork, SocketKindFollowsPingGroupRangeAndRights) {
    test::allowPingSockets(true);
    EXPECT_EQ(IcmpSocket().kind(), icmp::SocketKind::Ping);
    EXPECT_EQ(withoutRawRights([] { return IcmpSocket().kind(); }), icmp::SocketKind::Ping);
    const Outcome unprivileged = withoutRawRights([] { return pingOnce(*clientFor("127.0.0.1", 5000), kPayload); });
    EXPECT_EQ(unprivileged.status, S::rsEcho);

    test::allowPingSockets(false);
    EXPECT_EQ(IcmpSocket().kind(), icmp::SocketKind::Raw);
    const Outcome denied = withoutRawRights([] { return pingOnce(*clientFor("127.0.0.1", 5000), kPayload); });
    EXPECT_EQ(denied.error, "Socket Error # 10013\r\nAccess denied.");
    EXPECT_FALSE(denied.status.has_value());
}

TEST(IcmpClient, PacketSizeIsClampedAndTheWaitDefaultsTo5000Ms) {
    auto client = makeIcmpClient();
    EXPECT_EQ(client->receiveTimeoutMs(), 5000);
    for (const auto& [written, read] : std::vector<std::pair<int, int>>{{1024, 1024}, {0, 0}, {33, 33}, {1025, 1024}, {-1, 0}, {1 << 30, 1024}}) {
        client->setPacketSize(written);
        EXPECT_EQ(client->packetSize(), read) << written;
    }
    client->setHost("LocalHost");
    EXPECT_EQ(client->host(), "LocalHost") << "the host text stays as written";
}

}  // namespace
