// The ICMP reply decoder under libFuzzer, through its three entry points: a datagram read
// from a ping socket, one read from a raw socket, and an entry of a ping socket's error
// queue. An input is a 20-byte head followed by the datagram (or the quoted bytes):
//
//   0      entry point: 0 ping socket, 1 raw socket, 2 error queue (taken modulo 3)
//   1..4   target address (big-endian)        5..6  identifier     7..8  sequence
//   9..12  source address; bit 7 of byte 0 set: the source is the target itself
//   13     error origin   14 type   15 code   16..19 errno (little-endian)
//
// What must hold for any input, beyond not crashing:
// - a datagram that cannot be read raises only the decoder's two texts;
// - a reply's data lie within the datagram, and an echo reply on a raw socket carries a
//   correct checksum and our identifier and sequence;
// - the bytes after the head, sent back as the echo data of a well-formed reply (and
//   quoted by a well-formed TTL-exceeded error), decode to exactly those data.
#include "fuzz/FuzzCheck.h"
#include "platform/core/Errors.h"
#include "platform/net/IcmpPacket.h"

#include <QByteArray>
#include <QByteArrayView>

#include <linux/errqueue.h>

#include <cstddef>
#include <cstdint>

namespace {

using namespace atalaya;
using namespace atalaya::icmp;

constexpr std::size_t kHeadBytes = 20;
constexpr std::uint32_t kRouter = 0xC0000201;  // 192.0.2.1, for the error a router sends
constexpr std::uint8_t kTtl = 64;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t u32(const std::uint8_t* p) { return std::uint32_t{u16(p)} << 16 | u16(p + 2); }

bool isDecoderText(const QString& message) { return message == notEnoughBytesText() || message == nonEchoTypeText(); }

template <typename Decode>
void decodeGuarded(Decode decode, QByteArrayView bytes, const Expectation& expected, bool raw) {
    try {
        const auto reply = decode();
        if (!reply) return;
        FUZZ_CHECK(static_cast<int>(reply->status) >= static_cast<int>(ReplyStatusType::rsEcho));
        FUZZ_CHECK(static_cast<int>(reply->status) <= static_cast<int>(ReplyStatusType::rsSKIP));
        FUZZ_CHECK(reply->data.size() <= bytes.size());
        if (raw && reply->status == ReplyStatusType::rsEcho && !bytes.isEmpty()) {
            const qsizetype headerBytes = (static_cast<std::uint8_t>(bytes[0]) & 0x0F) * 4;
            const QByteArrayView message = bytes.sliced(headerBytes);
            FUZZ_CHECK(checksum(message) == 0);
            FUZZ_CHECK(u16(reinterpret_cast<const std::uint8_t*>(message.data()) + 4) == expected.identifier);
            FUZZ_CHECK(u16(reinterpret_cast<const std::uint8_t*>(message.data()) + 6) == expected.sequence);
        }
    } catch (const Exception& e) {
        FUZZ_CHECK(isDecoderText(e.message()));
    }
}

// Well-formed replies built around the fuzzer's bytes decode to those bytes.
void roundTrips(const Expectation& base, QByteArrayView data) {
    Expectation ping = base;
    ping.kind = SocketKind::Ping;
    const auto pingReply = decodeDatagram(ping, ping.target, encodeEchoReply(0, ping.sequence, data));
    FUZZ_CHECK(pingReply && pingReply->status == ReplyStatusType::rsEcho && pingReply->data == data);

    Expectation raw = base;
    raw.kind = SocketKind::Raw;
    const QByteArray reply =
        encodeIpv4(raw.target, kRouter, kProtocolIcmp, kTtl, encodeEchoReply(raw.identifier, raw.sequence, data));
    const auto rawReply = decodeDatagram(raw, raw.target, reply);
    FUZZ_CHECK(rawReply && rawReply->status == ReplyStatusType::rsEcho && rawReply->data == data);

    const QByteArray request =
        encodeIpv4(kRouter, raw.target, kProtocolIcmp, 1, encodeEchoRequest(raw.identifier, raw.sequence, data));
    const QByteArray error = encodeIpv4(kRouter, kRouter, kProtocolIcmp, kTtl, encodeError(kTimeExceeded, 0, request));
    const auto rawError = decodeDatagram(raw, kRouter, error);
    FUZZ_CHECK(rawError && rawError->status == ReplyStatusType::rsErrorTTLExceeded && rawError->data == data);

    QueuedError queued;
    queued.origin = SO_EE_ORIGIN_ICMP;
    queued.type = kTimeExceeded;
    queued.quoted = encodeEchoRequest(0, ping.sequence, data);
    const auto queuedReply = decodeQueuedError(ping, queued);
    FUZZ_CHECK(queuedReply && queuedReply->status == ReplyStatusType::rsErrorTTLExceeded && queuedReply->data == data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeadBytes) return 0;
    Expectation expected;
    const int entry = (data[0] & 0x7F) % 3;
    expected.kind = entry == 1 ? SocketKind::Raw : SocketKind::Ping;
    expected.target = u32(data + 1);
    expected.identifier = u16(data + 5);
    expected.sequence = u16(data + 7);
    const std::uint32_t source = (data[0] & 0x80) ? expected.target : u32(data + 9);
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + kHeadBytes), static_cast<qsizetype>(size - kHeadBytes));

    if (entry == 2) {
        QueuedError error;
        error.origin = data[13];
        error.type = data[14];
        error.code = data[15];
        error.errnum = static_cast<int>(std::uint32_t{data[16]} | std::uint32_t{data[17]} << 8 |
                                        std::uint32_t{data[18]} << 16 | std::uint32_t{data[19]} << 24);
        error.quoted = bytes.toByteArray();
        decodeGuarded([&] { return decodeQueuedError(expected, error); }, bytes, expected, false);
    } else {
        decodeGuarded([&] { return decodeDatagram(expected, source, bytes); }, bytes, expected,
                      expected.kind == SocketKind::Raw);
    }
    (void)statusForType(data[14], data[15]);
    roundTrips(expected, bytes);
    return 0;
}
