#pragma once

#include <cstdint>

namespace atalaya {

// The size of the serial port's own output buffer, in bytes: a string is queued whole or
// refused whole. A plain number apart from the port, so that what fills the buffer can
// know its room without the device.
inline constexpr std::int64_t kSerialOutBufferBytes = 65000;

}  // namespace atalaya
