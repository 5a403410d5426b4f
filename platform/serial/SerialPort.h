#pragma once

#include "platform/serial/SerialOutBuffer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace atalaya {

// The window's ComPort: one serial line at 150 baud, 8 data bits, no parity, 1 stop bit,
// no flow control, opened exclusively. DTR and RTS are raised for as long as the port is
// open. Output goes through a buffer of our own of kOutSize bytes: a string is queued
// whole or refused whole. Incoming bytes are read and dropped.
//
// COM n is the target of a link named COMn in the program's folder when there is one,
// else /dev/ttyS<n-1>.
class SerialPort : public QObject {
public:
    static constexpr qint64 kOutSize = kSerialOutBufferBytes;  // output buffer, bytes
    static constexpr qint32 kBaud = 150;

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;  // closes an open port

    std::uint16_t comNumber() const;     // 1 at start
    void setComNumber(std::uint16_t n);  // an open port is reopened on n

    bool open() const;
    void setOpen(bool on);  // a write of the state in force does nothing

    // Queues the bytes whole, or refuses them whole with "Output buffer too small for
    // block". A closed port is opened first.
    void putString(const QByteArray& bytes);
    qint64 queuedBytes() const;  // bytes not yet taken by the driver

    // Remembered values only: they never reach the lines.
    bool dtr() const;
    void setDtr(bool on);
    bool rts() const;
    void setRts(bool on);

    QByteArray devicePath(std::uint16_t n) const;  // the path as the system takes it

private:
    class Device;
    void openDevice();
    void closeDevice() noexcept;

    std::uint16_t comNumber_ = 1;
    bool dtr_ = true;
    bool rts_ = true;
    std::unique_ptr<Device> device_;
};

}  // namespace atalaya
