#pragma once

// The host text of the echo client turned into an IPv4 address (host byte order).

#include "platform/net/HostAddress.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace atalaya::icmp {

using atalaya::kLoopbackAddress;

// The text of "Socket Error # 11001", CR LF, "Host not found.".
QString hostNotFoundText();

// The host text's address when it gives one (platform/net/HostAddress.h).
using atalaya::parseHostAddress;

// The address of the host text: parsed as above, or else looked up with the system's
// resolver (IPv4 only). Raises atalaya::Exception(hostNotFoundText()) when the name does not
// resolve. The look-up holds the caller for as long as the resolver takes, but a stop request
// of the program (SIGTERM, SIGINT, SIGHUP) ends that wait within a tenth of a second with the
// silent abort (atalaya::EAbort), as it ends the echo's reply wait.
std::uint32_t resolveHost(const QString& host);

// Dotted text of an address, for messages and tests.
using atalaya::addressText;

}  // namespace atalaya::icmp
