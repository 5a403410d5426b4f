#pragma once

#include <QString>

namespace atalaya {

// The state letter that ends a relay command: switch the relay on, or off.
inline const QString kRelayOn = QStringLiteral("V");
inline const QString kRelayOff = QStringLiteral("F");

// The command that switches one relay of an IO module: "APLCMB;" + address + ";" + relay
// + ";" + state.
inline QString relayCommand(const QString& address, const QString& relay, const QString& state) {
    return QStringLiteral("APLCMB;") + address + QLatin1Char(';') + relay + QLatin1Char(';') + state;
}

// The address text of a device that is not on the network: what the IO module and monitor
// address fields hold until the settings file gives them another.
inline const QString kNoDevice = QStringLiteral("0.0.0.0");

}  // namespace atalaya
