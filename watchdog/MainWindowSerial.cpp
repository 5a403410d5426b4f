// The serial port's handlers on the window: the port group, and the two hand toggles of
// the DTR and RTS lines (which the handshake keeps from ever reaching a line).
#include "watchdog/MainWindow.h"

#include "platform/core/Errors.h"
#include "platform/serial/SerialPort.h"
#include "platform/widgets/RadioGroup.h"

#include <cstdint>
#include <limits>

void TFMainAtalayaTCP::RGComClick() {
    // The group fires only on the user's choice of an item, so this is 1 to 5.
    const int n = form_.RGCom->itemIndex() + 1;
    if (n < 0 || n > std::numeric_limits<std::uint16_t>::max()) throw atalaya::ERangeError();
    form_.ComPort->setComNumber(static_cast<std::uint16_t>(n));
}

void TFMainAtalayaTCP::Label36Click() { form_.ComPort->setRts(!form_.ComPort->rts()); }

void TFMainAtalayaTCP::LedTrackClick() {
    // Two full probe cycles; an exception from either ends the click before the toggle.
    Timer1Timer();
    Timer1Timer();
    form_.ComPort->setDtr(!form_.ComPort->dtr());
}
