#pragma once

// The host text of the echo client turned into an IPv4 address (host byte order).

#include <QString>

#include <cstdint>
#include <optional>

namespace atalaya::icmp {

constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

// The text of "Socket Error # 11001", CR LF, "Host not found.".
QString hostNotFoundText();

// "LOCALHOST" in any letter case, or four dot-separated decimal numbers 0 to 255 (leading
// zeros allowed, every part read in decimal: "008.008.008.008" is 8.8.8.8). Nothing for any
// other text, which is a name for the resolver.
std::optional<std::uint32_t> parseHostAddress(const QString& host);

// The address of the host text: parsed as above, or else looked up with the system's
// resolver (IPv4 only). Raises atalaya::Exception(hostNotFoundText()) when the name does not
// resolve. The look-up holds the caller for as long as the resolver takes, but a stop request
// of the program (SIGTERM, SIGINT, SIGHUP) ends that wait within a tenth of a second with the
// silent abort (atalaya::EAbort), as it ends the echo's reply wait.
std::uint32_t resolveHost(const QString& host);

// Dotted text of an address, for messages and tests.
QString addressText(std::uint32_t address);

}  // namespace atalaya::icmp
