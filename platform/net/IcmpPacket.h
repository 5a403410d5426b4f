#pragma once

// Encoder and decoder of the ICMP datagrams the echo client sends and reads. No sockets and
// no clocks here: bytes in, bytes or a verdict out, so that every case can be fed from a
// table (and from a fuzzer).
//
// Two shapes of input, one per kind of socket:
// - a ping socket (SOCK_DGRAM, IPPROTO_ICMP) hands over the ICMP message alone, only echo
//   replies that the kernel matched to the socket's identifier, and reports ICMP errors
//   about our request through its error queue (QueuedError);
// - a raw socket (SOCK_RAW, IPPROTO_ICMP) hands over every ICMP datagram of the host with
//   its IPv4 header, errors included; most of them belong to somebody else.
//
// Addresses are IPv4 addresses in host byte order (0x7F000001 is 127.0.0.1).

#include "platform/net/IcmpClient.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace atalaya::icmp {

// ICMP message types the client knows by number.
enum Type : std::uint8_t {
    kEchoReply = 0,
    kDestinationUnreachable = 3,
    kSourceQuench = 4,
    kRedirect = 5,
    kEchoRequest = 8,
    kTimeExceeded = 11,
    kParameterProblem = 12,
    kTimestampRequest = 13,
    kTimestampReply = 14,
    kInfoRequest = 15,
    kInfoReply = 16,
    kAddressMaskRequest = 17,
    kAddressMaskReply = 18,
    kTraceroute = 30,
    kDatagramConversionError = 31,
    kMobileHostRedirect = 32,
    kIpv6WhereAreYou = 33,
    kIpv6IAmHere = 34,
    kMobileRegistrationRequest = 35,
    kMobileRegistrationReply = 36,
    kSkip = 39,
    kPhoturis = 40,
};

constexpr std::uint8_t kFragmentationNeeded = 4;  // code of kDestinationUnreachable
constexpr int kHeaderBytes = 8;                   // type, code, checksum, identifier, sequence
constexpr int kStampBytes = 4;                    // send stamp at the head of the echo data
constexpr int kMinIpv4HeaderBytes = 20;
constexpr std::uint8_t kProtocolIcmp = 1;

// The texts of the two decoding failures.
QString notEnoughBytesText();   // "Not enough bytes received"
QString nonEchoTypeText();      // "Non-echo type response received"

enum class SocketKind { Ping, Raw };

// What the client waits for: the echo it sent.
struct Expectation {
    SocketKind kind = SocketKind::Raw;
    std::uint32_t target = 0;       // address the request went to
    std::uint16_t identifier = 0;   // raw socket only: on a ping socket the kernel picks it
    std::uint16_t sequence = 0;
};

// A reply to our request: its status and data. For an echo reply the data are the echoed
// data (the stamp first); for an error about our request they are the data of our request
// as the error quotes them (often only the stamp and a few bytes).
struct Reply {
    ReplyStatusType status = ReplyStatusType::rsError;
    QByteArray data;
};

// One entry of a ping socket's error queue (sock_extended_err and the quoted bytes, which
// the kernel gives from our ICMP header on).
struct QueuedError {
    std::uint8_t origin = 0;  // SO_EE_ORIGIN_*
    std::uint8_t type = 0;
    std::uint8_t code = 0;
    int errnum = 0;           // ee_errno
    QByteArray quoted;
};

// Decodes one datagram read from the socket, sent by `source`. Returns nothing for a
// datagram that is not about our request (another program's traffic, our own request seen
// on loopback, a reply to an earlier sequence, a damaged datagram); the reply for ours.
// Raises atalaya::Exception with notEnoughBytesText() or nonEchoTypeText() for a datagram
// about our request that cannot be read.
std::optional<Reply> decodeDatagram(const Expectation& expected, std::uint32_t source, QByteArrayView bytes);

// Decodes one entry of a ping socket's error queue; the kernel queues there only errors
// about packets of this socket. Returns nothing for an error about an earlier sequence.
std::optional<Reply> decodeQueuedError(const Expectation& expected, const QueuedError& error);

// The status an ICMP message of this type and code stands for, when the client reports
// that type at all (echo requests and unknown types have none).
std::optional<ReplyStatusType> statusForType(std::uint8_t type, std::uint8_t code);

// Internet checksum (RFC 1071) of the bytes; 0 when the bytes carry a correct checksum.
std::uint16_t checksum(QByteArrayView bytes);

// An ICMP message with a correct checksum: type, code, the 4 bytes after the checksum
// (identifier and sequence for echo messages, unused or pointer for errors) and the body.
QByteArray encodeMessage(std::uint8_t type, std::uint8_t code, std::uint32_t rest, QByteArrayView body);

// An echo request (type 8, code 0) with the given data.
QByteArray encodeEchoRequest(std::uint16_t identifier, std::uint16_t sequence, QByteArrayView data);

// An echo reply (type 0, code 0) with the given data.
QByteArray encodeEchoReply(std::uint16_t identifier, std::uint16_t sequence, QByteArrayView data);

// An ICMP error quoting the given datagram (IPv4 header and what follows), as a router
// sends it: the first 8 bytes of the quoted payload at least, here as much as is given.
QByteArray encodeError(std::uint8_t type, std::uint8_t code, QByteArrayView quotedDatagram);

// An IPv4 header (no options, correct checksum) followed by the payload.
QByteArray encodeIpv4(std::uint32_t source, std::uint32_t destination, std::uint8_t protocol, std::uint8_t ttl,
                      QByteArrayView payload);

// Send stamp: a millisecond tick in the 4 bytes at the head of the echo data (little-endian).
QByteArray encodeStamp(std::uint32_t tickMs);

}  // namespace atalaya::icmp
