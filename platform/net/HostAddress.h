#pragma once

// How a host text names an IPv4 address, read the same way for every peer the system
// reaches: the echo client's hosts and the mail server.

#include <QString>

#include <cstdint>
#include <optional>

namespace atalaya {

constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

// "LOCALHOST" in any letter case, or four dot-separated decimal numbers 0 to 255 (leading
// zeros allowed, every part read in decimal: "008.008.008.008" is 8.8.8.8 and "0010.0.0.1"
// is 10.0.0.1, never octal). Nothing for any other text, which is a name for the resolver.
// The address is in host byte order.
std::optional<std::uint32_t> parseHostAddress(const QString& host);

// Dotted decimal text of an address, without leading zeros ("10.0.0.1").
QString addressText(std::uint32_t address);

}  // namespace atalaya
