#pragma once

#include <QString>

namespace atalaya {

// The state letter that ends a relay command: switch the relay on, or off.
inline const QString kRelayOn = QStringLiteral("V");
inline const QString kRelayOff = QStringLiteral("F");

// The address text of a device that is not on the network: what the IO module and monitor
// address fields hold until the settings file gives them another.
inline const QString kNoDevice = QStringLiteral("0.0.0.0");

}  // namespace atalaya
