/*
 * Reads received ICMP datagrams as answers to one expected echo, and builds echo requests,
 * replies, errors and IPv4 datagrams. decodeDatagram chooses by socket kind. On a raw socket
 * decodeRaw checks the IPv4 header and hands errors that quote a datagram to decodeRawError, which
 * looks inside the quote for our request. On a ping socket decodePing sees the bare ICMP message.
 * decodeQueuedError reads what the socket's error queue reports. No reply means the datagram is
 * somebody else's and the wait goes on; a thrown Exception carries one of the two texts below.
 * Header fields are big-endian; the send stamp is not.
 */
#include "platform/net/IcmpPacket.h"

#include "platform/core/Errors.h"

#include <linux/errqueue.h>

#include <cerrno>

namespace atalaya::icmp {

namespace {

constexpr int kIpVersion4 = 4;

// Read as unsigned, so a byte above 0x7F does not sign-extend when it is shifted.
std::uint8_t byteAt(QByteArrayView bytes, qsizetype at) { return static_cast<std::uint8_t>(bytes[at]); }

std::uint16_t u16At(QByteArrayView bytes, qsizetype at) {
    // Big-endian: the bytes 0x12, 0x34 give 0x1234.
    return static_cast<std::uint16_t>((byteAt(bytes, at) << 8) | byteAt(bytes, at + 1));
}

std::uint32_t u32At(QByteArrayView bytes, qsizetype at) {
    return (std::uint32_t{u16At(bytes, at)} << 16) | u16At(bytes, at + 2);
}

void putU16(QByteArray& bytes, qsizetype at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

void putU32(QByteArray& bytes, qsizetype at, std::uint32_t value) {
    putU16(bytes, at, static_cast<std::uint16_t>(value >> 16));
    putU16(bytes, at + 2, static_cast<std::uint16_t>(value & 0xFFFF));
}

[[noreturn]] void raiseNotEnoughBytes() { throw Exception(notEnoughBytesText()); }
[[noreturn]] void raiseNonEchoType() { throw Exception(nonEchoTypeText()); }

// Errors carry the IPv4 header and the first bytes of the datagram they are about.
bool quotesDatagram(std::uint8_t type) {
    switch (type) {
    case kDestinationUnreachable:
    case kSourceQuench:
    case kRedirect:
    case kTimeExceeded:
    case kParameterProblem:
    case kDatagramConversionError:
    case kPhoturis:
        return true;
    default:
        return false;
    }
}

// A readable IPv4 header at the head of the bytes: its length in bytes, or nothing.
std::optional<qsizetype> ipv4HeaderBytes(QByteArrayView bytes) {
    if (bytes.size() < kMinIpv4HeaderBytes) return std::nullopt;
    const int version = byteAt(bytes, 0) >> 4;
    // The low nibble counts 32-bit words: 0x45 is version 4 with a 20-byte header, and 0x46 is a
    // header of 24 bytes with options.
    const qsizetype headerBytes = (byteAt(bytes, 0) & 0x0F) * 4;
    // A length past the bytes received is refused, so every later slice stays in range.
    if (version != kIpVersion4 || headerBytes < kMinIpv4HeaderBytes || headerBytes > bytes.size())
        return std::nullopt;
    return headerBytes;
}

std::uint8_t ipv4Protocol(QByteArrayView header) { return byteAt(header, 9); }
std::uint32_t ipv4Destination(QByteArrayView header) { return u32At(header, 16); }

bool isOurEcho(QByteArrayView message, const Expectation& expected) {
    // The identifier sits at ICMP bytes 4 and 5 and the sequence at bytes 6 and 7.
    return u16At(message, 4) == expected.identifier && u16At(message, 6) == expected.sequence;
}

// An error that arrived on a raw socket: ours when it quotes our echo request.
std::optional<Reply> decodeRawError(const Expectation& expected, bool fromTarget, QByteArrayView message) {
    const QByteArrayView quote = message.sliced(kHeaderBytes);
    const auto quotedHeaderBytes = ipv4HeaderBytes(quote);
    if (!quotedHeaderBytes) {
        // A short quote is an error only when it comes from the target; from any other host it is
        // skipped.
        if (fromTarget) raiseNotEnoughBytes();
        return std::nullopt;
    }
    const QByteArrayView quotedHeader = quote.first(*quotedHeaderBytes);
    // The quote must be of an ICMP datagram sent to our target; anything else concerns other
    // traffic.
    if (ipv4Protocol(quotedHeader) != kProtocolIcmp || ipv4Destination(quotedHeader) != expected.target)
        return std::nullopt;
    const QByteArrayView quotedIcmp = quote.sliced(*quotedHeaderBytes);
    if (quotedIcmp.size() < kHeaderBytes) raiseNotEnoughBytes();  // about an ICMP message to our target
    if (byteAt(quotedIcmp, 0) != kEchoRequest || !isOurEcho(quotedIcmp, expected)) return std::nullopt;
    // Every type that quotesDatagram accepts has a case in statusForType, so status is never empty
    // here.
    const auto status = statusForType(byteAt(message, 0), byteAt(message, 1));
    // The data is what follows the quoted echo header: our stamp and data, as far as the sender of
    // the error quoted them.
    return Reply{*status, quotedIcmp.sliced(kHeaderBytes).toByteArray()};
}

std::optional<Reply> decodeRaw(const Expectation& expected, std::uint32_t source, QByteArrayView bytes) {
    const bool fromTarget = source == expected.target;
    const auto headerBytes = ipv4HeaderBytes(bytes);
    if (!headerBytes) {
        if (fromTarget) raiseNotEnoughBytes();
        return std::nullopt;
    }
    if (ipv4Protocol(bytes) != kProtocolIcmp) return std::nullopt;
    const QByteArrayView message = bytes.sliced(*headerBytes);
    if (message.size() < kHeaderBytes) {
        if (fromTarget) raiseNotEnoughBytes();
        return std::nullopt;
    }
    // Summing a whole message, its own checksum field included, gives 0 when nothing changed.
    if (checksum(message) != 0) return std::nullopt;  // damaged on the way: nobody's reply

    const std::uint8_t type = byteAt(message, 0);
    if (type == kEchoRequest) return std::nullopt;  // ours on its way out (loopback), or somebody's
    if (quotesDatagram(type)) return decodeRawError(expected, fromTarget, message);

    // Anything else answers us only when it comes from the target and carries our
    // identifier and sequence where an echo reply has them.
    if (!fromTarget || !isOurEcho(message, expected)) return std::nullopt;
    const auto status = statusForType(type, byteAt(message, 1));
    // The message comes from the target and carries our identifier and sequence, but it has a type
    // with no status.
    if (!status) raiseNonEchoType();
    return Reply{*status, message.sliced(kHeaderBytes).toByteArray()};
}

// The kernel gives a ping socket only echo replies that carry its identifier.
std::optional<Reply> decodePing(const Expectation& expected, std::uint32_t source, QByteArrayView message) {
    if (message.size() < kHeaderBytes) raiseNotEnoughBytes();
    if (byteAt(message, 0) != kEchoReply) raiseNonEchoType();
    // The kernel has already matched the identifier, so only the source and the sequence are left
    // to check.
    if (source != expected.target || u16At(message, 6) != expected.sequence) return std::nullopt;
    return Reply{ReplyStatusType::rsEcho, message.sliced(kHeaderBytes).toByteArray()};
}

}  // namespace

QString notEnoughBytesText() { return QStringLiteral("Not enough bytes received"); }
QString nonEchoTypeText() { return QStringLiteral("Non-echo type response received"); }

std::optional<Reply> decodeDatagram(const Expectation& expected, std::uint32_t source, QByteArrayView bytes) {
    return expected.kind == SocketKind::Raw ? decodeRaw(expected, source, bytes)
                                            : decodePing(expected, source, bytes);
}

std::optional<Reply> decodeQueuedError(const Expectation& expected, const QueuedError& error) {
    // Any origin other than ICMP is the local stack's own error; EMSGSIZE is the one told apart.
    if (error.origin != SO_EE_ORIGIN_ICMP) {
        // Raised by our own stack, not by the network (a path MTU below the request).
        return Reply{error.errnum == EMSGSIZE ? ReplyStatusType::rsErrorPacketTooBig : ReplyStatusType::rsError, {}};
    }
    const QByteArrayView quoted(error.quoted);
    QByteArray data;
    if (quoted.size() >= kHeaderBytes) {
        // Only the sequence is compared: a quoted request with another sequence belongs to another
        // echo and is skipped.
        if (byteAt(quoted, 0) == kEchoRequest && u16At(quoted, 6) != expected.sequence) return std::nullopt;
        data = quoted.sliced(kHeaderBytes).toByteArray();
    }
    const auto status = statusForType(error.type, error.code);
    // Also raised for a known type that quotes no datagram, such as an echo reply arriving on the
    // error queue.
    if (!status || !quotesDatagram(error.type)) raiseNonEchoType();
    return Reply{*status, data};
}

std::optional<ReplyStatusType> statusForType(std::uint8_t type, std::uint8_t code) {
    using S = ReplyStatusType;
    switch (type) {
    case kEchoReply: return S::rsEcho;
    case kDestinationUnreachable:
        // The code separates "fragmentation needed" from every other kind of unreachable.
        return code == kFragmentationNeeded ? S::rsErrorPacketTooBig : S::rsErrorUnreachable;
    case kSourceQuench: return S::rsSourceQuench;
    case kRedirect: return S::rsRedirect;
    case kTimeExceeded: return S::rsErrorTTLExceeded;
    case kParameterProblem: return S::rsErrorParameter;
    case kTimestampRequest:
    case kTimestampReply: return S::rsTimeStamp;
    case kInfoRequest:
    case kInfoReply: return S::rsInfoRequest;
    case kAddressMaskRequest:
    case kAddressMaskReply: return S::rsAddressMaskRequest;
    case kTraceroute: return S::rsTraceRoute;
    case kDatagramConversionError: return S::rsErrorDatagramConversion;
    case kMobileHostRedirect: return S::rsMobileHostRedir;
    case kIpv6WhereAreYou: return S::rsIPv6WhereAreYou;
    case kIpv6IAmHere: return S::rsIPv6IAmHere;
    case kMobileRegistrationRequest:
    case kMobileRegistrationReply: return S::rsMobileHostReg;
    case kSkip: return S::rsSKIP;
    case kPhoturis: return S::rsErrorSecurityFailure;
    default: return std::nullopt;
    }
}

std::uint16_t checksum(QByteArrayView bytes) {
    std::uint32_t sum = 0;
    qsizetype at = 0;
    // 16-bit big-endian words; an odd last byte counts as the high half of a word, so 0x01 adds
    // 0x0100.
    for (; at + 1 < bytes.size(); at += 2) sum += u16At(bytes, at);
    if (at < bytes.size()) sum += std::uint32_t{byteAt(bytes, at)} << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

QByteArray encodeMessage(std::uint8_t type, std::uint8_t code, std::uint32_t rest, QByteArrayView body) {
    // The checksum field stays zero until the whole body is appended, because the checksum covers
    // it.
    QByteArray message(kHeaderBytes, '\0');
    message[0] = static_cast<char>(type);
    message[1] = static_cast<char>(code);
    // For an echo, the identifier fills the upper 16 bits and the sequence the lower 16.
    putU32(message, 4, rest);
    message.append(body);
    putU16(message, 2, checksum(message));
    return message;
}

QByteArray encodeEchoRequest(std::uint16_t identifier, std::uint16_t sequence, QByteArrayView data) {
    return encodeMessage(kEchoRequest, 0, (std::uint32_t{identifier} << 16) | sequence, data);
}

QByteArray encodeEchoReply(std::uint16_t identifier, std::uint16_t sequence, QByteArrayView data) {
    return encodeMessage(kEchoReply, 0, (std::uint32_t{identifier} << 16) | sequence, data);
}

QByteArray encodeError(std::uint8_t type, std::uint8_t code, QByteArrayView quotedDatagram) {
    return encodeMessage(type, code, 0, quotedDatagram);
}

QByteArray encodeIpv4(std::uint32_t source, std::uint32_t destination, std::uint8_t protocol, std::uint8_t ttl,
                      QByteArrayView payload) {
    QByteArray datagram(kMinIpv4HeaderBytes, '\0');
    // Version 4 and five 32-bit words: the byte 0x45, with no options.
    datagram[0] = static_cast<char>((kIpVersion4 << 4) | (kMinIpv4HeaderBytes / 4));
    // The total length counts the header and the payload.
    putU16(datagram, 2, static_cast<std::uint16_t>(kMinIpv4HeaderBytes + payload.size()));
    datagram[8] = static_cast<char>(ttl);
    datagram[9] = static_cast<char>(protocol);
    putU32(datagram, 12, source);
    putU32(datagram, 16, destination);
    // The header checksum covers the header only, so it is computed before the payload is
    // appended.
    putU16(datagram, 10, checksum(datagram));
    datagram.append(payload);
    return datagram;
}

QByteArray encodeStamp(std::uint32_t tickMs) {
    QByteArray stamp(kStampBytes, '\0');
    // Least significant byte first, unlike the header fields: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < kStampBytes; ++i) stamp[i] = static_cast<char>((tickMs >> (8 * i)) & 0xFF);
    return stamp;
}

}  // namespace atalaya::icmp
