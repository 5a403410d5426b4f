/*
 * Turns a host text into a 32-bit IPv4 address and back. parseHostAddress splits the text at dots
 * and lets parsePart check and read each of the four parts. It packs them with the first part
 * highest, which is the order addressText takes apart again.
 */
#include "platform/net/HostAddress.h"

#include <QStringList>

namespace atalaya {

namespace {

constexpr int kAddressParts = 4;
constexpr int kMaxAddressPart = 255;
constexpr int kBitsPerPart = 8;
constexpr std::uint32_t kPartMask = 0xFF;

// One part of a dotted address: decimal digits only (no sign, no blank), 0 to 255.
std::optional<std::uint32_t> parsePart(const QString& part) {
    if (part.isEmpty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c.unicode() - '0');
        // The check comes after every digit, so the value never passes 255 and cannot overflow:
        // "256" fails at its third digit. Leading zeros keep the value at 0 and pass.
        if (value > kMaxAddressPart) return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> parseHostAddress(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return kLoopbackAddress;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != kAddressParts) return std::nullopt;
    std::uint32_t address = 0;
    for (const QString& part : parts) {
        const auto value = parsePart(part);
        if (!value) return std::nullopt;
        address = (address << kBitsPerPart) | *value;
    }
    return address;
}

QString addressText(std::uint32_t address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> (3 * kBitsPerPart))
        .arg((address >> (2 * kBitsPerPart)) & kPartMask)
        .arg((address >> kBitsPerPart) & kPartMask)
        .arg(address & kPartMask);
}

}  // namespace atalaya
