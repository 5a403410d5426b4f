// The codec of ICMP datagrams: what the client takes as the reply to its echo, what it
// leaves to others, and what it cannot read.
#include "platform/core/Errors.h"
#include "platform/net/IcmpPacket.h"

#include <linux/errqueue.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

using namespace atalaya;
using namespace atalaya::icmp;
using S = ReplyStatusType;

constexpr std::uint32_t kMe = 0xC0000201;       // 192.0.2.1
constexpr std::uint32_t kRouter = 0xC00002FE;   // 192.0.2.254
constexpr std::uint32_t kTarget = 0xC6336401;   // 198.51.100.1
constexpr std::uint32_t kStranger = 0xCB007107; // 203.0.113.7
// With kSeq, the numbers an answer must carry to be taken as ours by a raw socket.
constexpr std::uint16_t kId = 0x1234;
// 3489 is 0x0DA1, sent big-endian after the identifier, as the encoder test checks.
constexpr std::uint16_t kSeq = 3489;
// IP protocol number of UDP, used to build datagrams the decoder must not read as ICMP.
constexpr std::uint8_t kProtocolUdp = 17;

// 33 bytes; after the 4-byte stamp kData is 37 bytes, so an echo request with its 8-byte header is
// 45.
const QByteArray kPayload = "123456789123456789123456789123456";
const QByteArray kData = encodeStamp(0x01020304) + kPayload;

// Reply and Ignored come from whether decodeDatagram returns a value; the other two stand for the
// two exception messages decode recognises.
enum class Outcome { Reply, Ignored, NotEnoughBytes, NonEchoType };

// status and data are compared only when outcome is Reply; their defaults are never checked
// otherwise.
struct Case {
    const char* name;
    SocketKind kind;
    std::uint32_t source;
    QByteArray bytes;
    Outcome outcome;
    S status = S::rsError;
    QByteArray data = {};
};

// What arrives on a raw socket: the ICMP message in an IPv4 datagram addressed to us.
QByteArray toMe(std::uint32_t from, const QByteArray& message) { return encodeIpv4(from, kMe, kProtocolIcmp, 64, message); }

// Our request as it left, and as an error quotes it (IPv4 header and the ICMP message).
QByteArray request(std::uint16_t id = kId, std::uint16_t seq = kSeq, std::uint32_t to = kTarget) {
    // The defaults give our current echo as it left; changing id, seq or destination gives one the
    // decoder must not take as ours. Cut to 28 bytes it is the 20-byte IPv4 header plus the 8-byte
    // ICMP header, which is why errors quoting only that much yield empty data.
    return encodeIpv4(kMe, to, kProtocolIcmp, 64, encodeEchoRequest(id, seq, kData));
}

// Flipping bits in byte 2, the checksum's high byte, spoils the sum while leaving type, numbers
// and data as they were.
QByteArray withBadChecksum(QByteArray message) {
    message[2] = static_cast<char>(message[2] ^ 0x5A);
    return message;
}

// An ICMP message of any type with our identifier and sequence where an echo has them.
QByteArray typed(std::uint8_t type) { return encodeMessage(type, 0, (std::uint32_t{kId} << 16) | kSeq, kData); }

// Maps each case's result onto an Outcome. Any exception message other than the two known ones
// fails the test and is then reported as Ignored.
Outcome decode(const Case& c, std::optional<Reply>& reply) {
    const Expectation expected{c.kind, kTarget, kId, kSeq};
    try {
        reply = decodeDatagram(expected, c.source, c.bytes);
        return reply ? Outcome::Reply : Outcome::Ignored;
    } catch (const Exception& e) {
        if (e.message() == "Not enough bytes received") return Outcome::NotEnoughBytes;
        if (e.message() == "Non-echo type response received") return Outcome::NonEchoType;
        ADD_FAILURE() << "unexpected message: " << e.what();
        return Outcome::Ignored;
    }
}

// ASSERT_EQ returns from checkAll, so after the first case with the wrong outcome the later cases
// are not checked.
void checkAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Reply> reply;
        ASSERT_EQ(decode(c, reply), c.outcome);
        if (c.outcome != Outcome::Reply) continue;
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->data, c.data);
    }
}

// On a raw socket the bytes are a whole IPv4 datagram. An echo reply must match identifier,
// sequence and source. An error must quote a request with our identifier, sequence and target. A
// message too short to read raises only when it can be tied to our echo, and is ignored from a
// stranger.
TEST(IcmpDecoder, RawSocketTakesOnlyTheAnswersToOurEcho) {
    const auto raw = SocketKind::Raw;
    const QByteArray quoteOfUs = request();
    // The header length case starts with 0x4F, IPv4 with a 15-word (60-byte) header, over only 28
    // bytes. The "not IPv4" case starts with 0x65, version 6.
    checkAll({
        {"our echo reply", raw, kTarget, toMe(kTarget, encodeEchoReply(kId, kSeq, kData)), Outcome::Reply, S::rsEcho, kData},
        {"echo reply with empty data", raw, kTarget, toMe(kTarget, encodeEchoReply(kId, kSeq, {})), Outcome::Reply, S::rsEcho, {}},
        {"another program's reply", raw, kTarget, toMe(kTarget, encodeEchoReply(kId + 1, kSeq, kData)), Outcome::Ignored},
        {"reply to an earlier sequence", raw, kTarget, toMe(kTarget, encodeEchoReply(kId, kSeq - 1, kData)), Outcome::Ignored},
        {"our numbers from another host", raw, kStranger, toMe(kStranger, encodeEchoReply(kId, kSeq, kData)), Outcome::Ignored},
        {"our own request seen on loopback", raw, kTarget, toMe(kTarget, encodeEchoRequest(kId, kSeq, kData)), Outcome::Ignored},
        {"damaged reply", raw, kTarget, toMe(kTarget, withBadChecksum(encodeEchoReply(kId, kSeq, kData))), Outcome::Ignored},
        {"datagram of another protocol", raw, kTarget, encodeIpv4(kTarget, kMe, kProtocolUdp, 64, encodeEchoReply(kId, kSeq, kData)), Outcome::Ignored},
        {"host unreachable about us", raw, kRouter, toMe(kRouter, encodeError(kDestinationUnreachable, 1, quoteOfUs)), Outcome::Reply, S::rsErrorUnreachable, kData},
        {"network unreachable about us", raw, kRouter, toMe(kRouter, encodeError(kDestinationUnreachable, 0, quoteOfUs)), Outcome::Reply, S::rsErrorUnreachable, kData},
        {"fragmentation needed", raw, kRouter, toMe(kRouter, encodeError(kDestinationUnreachable, kFragmentationNeeded, quoteOfUs)), Outcome::Reply, S::rsErrorPacketTooBig, kData},
        {"time exceeded", raw, kRouter, toMe(kRouter, encodeError(kTimeExceeded, 0, quoteOfUs)), Outcome::Reply, S::rsErrorTTLExceeded, kData},
        {"source quench", raw, kTarget, toMe(kTarget, encodeError(kSourceQuench, 0, quoteOfUs)), Outcome::Reply, S::rsSourceQuench, kData},
        {"redirect", raw, kRouter, toMe(kRouter, encodeError(kRedirect, 1, quoteOfUs)), Outcome::Reply, S::rsRedirect, kData},
        {"parameter problem", raw, kRouter, toMe(kRouter, encodeError(kParameterProblem, 0, quoteOfUs)), Outcome::Reply, S::rsErrorParameter, kData},
        {"datagram conversion error", raw, kRouter, toMe(kRouter, encodeError(kDatagramConversionError, 0, quoteOfUs)), Outcome::Reply, S::rsErrorDatagramConversion, kData},
        {"security failure", raw, kRouter, toMe(kRouter, encodeError(kPhoturis, 0, quoteOfUs)), Outcome::Reply, S::rsErrorSecurityFailure, kData},
        {"error quoting only 8 bytes of our echo", raw, kRouter, toMe(kRouter, encodeError(kTimeExceeded, 0, quoteOfUs.first(28))), Outcome::Reply, S::rsErrorTTLExceeded, {}},
        {"error about another program's echo", raw, kRouter, toMe(kRouter, encodeError(kDestinationUnreachable, 1, request(kId + 1))), Outcome::Ignored},
        {"error about an earlier sequence", raw, kRouter, toMe(kRouter, encodeError(kDestinationUnreachable, 1, request(kId, kSeq - 1))), Outcome::Ignored},
        {"error about an echo to another host", raw, kRouter, toMe(kRouter, encodeError(kDestinationUnreachable, 1, request(kId, kSeq, kStranger))), Outcome::Ignored},
        {"port unreachable about a UDP datagram to the target", raw, kTarget,
         toMe(kTarget, encodeError(kDestinationUnreachable, 3, encodeIpv4(kMe, kTarget, kProtocolUdp, 64, QByteArray(8, 'u')))), Outcome::Ignored},
        {"error about an echo to the target, cut inside its header", raw, kRouter, toMe(kRouter, encodeError(kTimeExceeded, 0, quoteOfUs.first(24))), Outcome::NotEnoughBytes},
        {"error from the target without a quoted header", raw, kTarget, toMe(kTarget, encodeError(kDestinationUnreachable, 1, quoteOfUs.first(12))), Outcome::NotEnoughBytes},
        {"error from a stranger without a quoted header", raw, kStranger, toMe(kStranger, encodeError(kDestinationUnreachable, 1, quoteOfUs.first(12))), Outcome::Ignored},
        {"timestamp reply", raw, kTarget, toMe(kTarget, typed(kTimestampReply)), Outcome::Reply, S::rsTimeStamp, kData},
        {"timestamp request", raw, kTarget, toMe(kTarget, typed(kTimestampRequest)), Outcome::Reply, S::rsTimeStamp, kData},
        {"information reply", raw, kTarget, toMe(kTarget, typed(kInfoReply)), Outcome::Reply, S::rsInfoRequest, kData},
        {"address mask reply", raw, kTarget, toMe(kTarget, typed(kAddressMaskReply)), Outcome::Reply, S::rsAddressMaskRequest, kData},
        {"traceroute", raw, kTarget, toMe(kTarget, typed(kTraceroute)), Outcome::Reply, S::rsTraceRoute, kData},
        {"mobile host redirect", raw, kTarget, toMe(kTarget, typed(kMobileHostRedirect)), Outcome::Reply, S::rsMobileHostRedir, kData},
        {"IPv6 where-are-you", raw, kTarget, toMe(kTarget, typed(kIpv6WhereAreYou)), Outcome::Reply, S::rsIPv6WhereAreYou, kData},
        {"IPv6 I-am-here", raw, kTarget, toMe(kTarget, typed(kIpv6IAmHere)), Outcome::Reply, S::rsIPv6IAmHere, kData},
        {"mobile registration", raw, kTarget, toMe(kTarget, typed(kMobileRegistrationReply)), Outcome::Reply, S::rsMobileHostReg, kData},
        {"SKIP", raw, kTarget, toMe(kTarget, typed(kSkip)), Outcome::Reply, S::rsSKIP, kData},
        {"timestamp reply with another identifier", raw, kTarget, toMe(kTarget, encodeMessage(kTimestampReply, 0, 0x00010002, kData)), Outcome::Ignored},
        {"unknown type carrying our numbers", raw, kTarget, toMe(kTarget, typed(42)), Outcome::NonEchoType},
        {"router advertisement from the target", raw, kTarget, toMe(kTarget, encodeMessage(9, 0, 0x01001800, QByteArray(8, 'r'))), Outcome::Ignored},
        {"unknown type from a stranger", raw, kStranger, toMe(kStranger, typed(42)), Outcome::Ignored},
        {"4-byte ICMP message from the target", raw, kTarget, toMe(kTarget, QByteArray("\x00\x00\xff\xff", 4)), Outcome::NotEnoughBytes},
        {"4-byte ICMP message from a stranger", raw, kStranger, toMe(kStranger, QByteArray("\x00\x00\xff\xff", 4)), Outcome::Ignored},
        {"shorter than an IPv4 header, from the target", raw, kTarget, toMe(kTarget, {}).first(12), Outcome::NotEnoughBytes},
        {"shorter than an IPv4 header, from a stranger", raw, kStranger, toMe(kStranger, {}).first(12), Outcome::Ignored},
        {"empty datagram from a stranger", raw, kStranger, {}, Outcome::Ignored},
        {"header length past the end, from the target", raw, kTarget, QByteArray(1, '\x4F') + toMe(kTarget, encodeEchoReply(kId, kSeq, {})).mid(1, 27), Outcome::NotEnoughBytes},
        {"not IPv4, from a stranger", raw, kStranger, QByteArray(1, '\x65') + toMe(kStranger, encodeEchoReply(kId, kSeq, kData)).mid(1), Outcome::Ignored},
    });
}

// On a ping socket the bytes start at the ICMP header. The identifier 0x7777 in them is ignored;
// sequence and source decide. Seven bytes are one short of the 8-byte header.
TEST(IcmpDecoder, PingSocketReadsTheEchoRepliesTheKernelPassesOn) {
    const auto ping = SocketKind::Ping;
    checkAll({
        // The kernel puts its own identifier in our echoes; only the sequence tells ours.
        {"our echo reply", ping, kTarget, encodeEchoReply(0x7777, kSeq, kData), Outcome::Reply, S::rsEcho, kData},
        {"reply to an earlier sequence", ping, kTarget, encodeEchoReply(0x7777, kSeq - 1, kData), Outcome::Ignored},
        {"reply from another host", ping, kStranger, encodeEchoReply(0x7777, kSeq, kData), Outcome::Ignored},
        {"header cut short", ping, kTarget, encodeEchoReply(0x7777, kSeq, kData).first(7), Outcome::NotEnoughBytes},
        {"empty datagram", ping, kTarget, {}, Outcome::NotEnoughBytes},
        {"not an echo reply", ping, kTarget, encodeError(kDestinationUnreachable, 1, request()), Outcome::NonEchoType},
    });
}

// Each queued error gives its origin, ICMP type and code, errno and the quoted echo. That echo is
// the ICMP message alone here, so a 4-byte quote leaves no data. Errors of local origin map by
// errno alone: EMSGSIZE to packet too big, anything else to the plain error status.
TEST(IcmpDecoder, PingSocketErrorQueueGivesTheStatusOfTheError) {
    const QByteArray ourEcho = encodeEchoRequest(0x7777, kSeq, kData);
    struct QueueCase {
        const char* name;
        QueuedError error;
        Outcome outcome;
        S status = S::rsError;
        QByteArray data = {};
    };
    const std::vector<QueueCase> cases = {
        {"host unreachable", {SO_EE_ORIGIN_ICMP, kDestinationUnreachable, 1, EHOSTUNREACH, ourEcho}, Outcome::Reply, S::rsErrorUnreachable, kData},
        {"fragmentation needed", {SO_EE_ORIGIN_ICMP, kDestinationUnreachable, kFragmentationNeeded, EMSGSIZE, ourEcho}, Outcome::Reply, S::rsErrorPacketTooBig, kData},
        {"time exceeded", {SO_EE_ORIGIN_ICMP, kTimeExceeded, 0, EHOSTUNREACH, ourEcho}, Outcome::Reply, S::rsErrorTTLExceeded, kData},
        {"source quench", {SO_EE_ORIGIN_ICMP, kSourceQuench, 0, EHOSTUNREACH, ourEcho}, Outcome::Reply, S::rsSourceQuench, kData},
        {"redirect", {SO_EE_ORIGIN_ICMP, kRedirect, 1, EREMOTEIO, ourEcho}, Outcome::Reply, S::rsRedirect, kData},
        {"parameter problem", {SO_EE_ORIGIN_ICMP, kParameterProblem, 0, EPROTO, ourEcho}, Outcome::Reply, S::rsErrorParameter, kData},
        {"quote cut inside our header", {SO_EE_ORIGIN_ICMP, kTimeExceeded, 0, EHOSTUNREACH, ourEcho.first(4)}, Outcome::Reply, S::rsErrorTTLExceeded, {}},
        {"about an earlier sequence", {SO_EE_ORIGIN_ICMP, kDestinationUnreachable, 1, EHOSTUNREACH, encodeEchoRequest(0x7777, kSeq - 1, kData)}, Outcome::Ignored},
        {"unknown type", {SO_EE_ORIGIN_ICMP, 42, 0, EHOSTUNREACH, ourEcho}, Outcome::NonEchoType},
        {"local: path MTU too small", {SO_EE_ORIGIN_LOCAL, 0, 0, EMSGSIZE, ourEcho}, Outcome::Reply, S::rsErrorPacketTooBig, {}},
        {"local: anything else", {SO_EE_ORIGIN_LOCAL, 0, 0, ENOBUFS, ourEcho}, Outcome::Reply, S::rsError, {}},
    };
    // Identifier 0: on a ping socket the identifier plays no part in matching, as the 0x7777
    // quotes show.
    const Expectation expected{SocketKind::Ping, kTarget, 0, kSeq};
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // For NonEchoType only the throw is checked, not its message.
        if (c.outcome == Outcome::NonEchoType) {
            EXPECT_THROW(decodeQueuedError(expected, c.error), Exception);
            continue;
        }
        const auto reply = decodeQueuedError(expected, c.error);
        ASSERT_EQ(reply.has_value(), c.outcome == Outcome::Reply);
        if (!reply) continue;
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->data, c.data);
    }
}

// Type 3 maps by code, with code 4 (fragmentation needed) apart from the other codes. Echo
// requests (8), type 9 and types with no entry give no status.
TEST(IcmpDecoder, EveryTypeTheClientReportsHasItsStatus) {
    struct TypeCase {
        std::uint8_t type;
        std::uint8_t code;
        std::optional<S> status;
    };
    const std::vector<TypeCase> cases = {
        {0, 0, S::rsEcho}, {3, 0, S::rsErrorUnreachable}, {3, 1, S::rsErrorUnreachable}, {3, 3, S::rsErrorUnreachable},
        {3, 4, S::rsErrorPacketTooBig}, {3, 13, S::rsErrorUnreachable}, {4, 0, S::rsSourceQuench}, {5, 0, S::rsRedirect},
        {11, 0, S::rsErrorTTLExceeded}, {11, 1, S::rsErrorTTLExceeded}, {12, 0, S::rsErrorParameter},
        {13, 0, S::rsTimeStamp}, {14, 0, S::rsTimeStamp}, {15, 0, S::rsInfoRequest}, {16, 0, S::rsInfoRequest},
        {17, 0, S::rsAddressMaskRequest}, {18, 0, S::rsAddressMaskRequest}, {30, 0, S::rsTraceRoute},
        {31, 0, S::rsErrorDatagramConversion}, {32, 0, S::rsMobileHostRedir}, {33, 0, S::rsIPv6WhereAreYou},
        {34, 0, S::rsIPv6IAmHere}, {35, 0, S::rsMobileHostReg}, {36, 0, S::rsMobileHostReg}, {39, 0, S::rsSKIP},
        {40, 0, S::rsErrorSecurityFailure}, {8, 0, std::nullopt}, {9, 0, std::nullopt}, {1, 0, std::nullopt},
        {37, 0, std::nullopt}, {41, 0, std::nullopt}, {255, 0, std::nullopt},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " code " << int(c.code));
        EXPECT_EQ(statusForType(c.type, c.code), c.status);
    }
}

// 8 header bytes plus 37 of kData make 45. Summing a message whose checksum field is already
// filled in gives 0 when it is right.
TEST(IcmpEncoder, EchoRequestOfTheProbeIs45BytesWithAValidChecksum) {
    const QByteArray message = encodeEchoRequest(kId, kSeq, kData);
    ASSERT_EQ(message.size(), 45);
    EXPECT_EQ(quint8(message[0]), 8);  // echo request
    EXPECT_EQ(quint8(message[1]), 0);
    EXPECT_EQ(checksum(message), 0);
    // Identifier 0x1234 then sequence 0x0DA1, each high byte first.
    EXPECT_EQ(message.mid(4, 4), QByteArray("\x12\x34\x0d\xa1", 4));  // identifier, sequence 3489
    EXPECT_EQ(message.mid(8), kData);
    // Both checksums being right makes the sum over the whole datagram 0 as well.
    EXPECT_EQ(checksum(request()), 0) << "IPv4 header and ICMP message both check out, and so the sum of both";
}

TEST(IcmpEncoder, ChecksumIsTheOnesComplementSum) {
    // RFC 1071's example: the words 0001 f203 f4f5 f6f7 sum to ddf2.
    EXPECT_EQ(checksum(QByteArray("\x00\x01\xf2\x03\xf4\xf5\xf6\xf7", 8)), 0x220d);
    // 0x0001 + 0xF200 (the odd byte padded as a high byte) = 0xF201, whose complement is 0x0DFE.
    EXPECT_EQ(checksum(QByteArray("\x00\x01\xf2", 3)), static_cast<std::uint16_t>(~0xf201 & 0xFFFF))
        << "an odd last byte counts as the high byte of a word";
    // Nothing sums to 0, whose one's complement is 0xFFFF.
    EXPECT_EQ(checksum({}), 0xFFFF);
}

TEST(IcmpEncoder, StampIsTheTickLittleEndian) {
    // The least significant byte comes first: 0x01020304 becomes 04 03 02 01.
    EXPECT_EQ(encodeStamp(0x01020304), QByteArray("\x04\x03\x02\x01", 4));
    EXPECT_EQ(encodeStamp(0xFFFFFFFF), QByteArray(4, '\xff'));
}

}  // namespace
