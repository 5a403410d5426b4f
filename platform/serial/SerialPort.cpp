#include "platform/serial/SerialPort.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Errors.h"
#include "platform/core/SystemErrors.h"

#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace atalaya {

namespace {

constexpr qint64 kInSize = 4096;  // bytes read and dropped at a time
constexpr speed_t kBaudCode = B150;
static_assert(SerialPort::kBaud == 150, "kBaudCode must follow kBaud");

const char* const kLinkPrefix = "COM";
const char* const kDevicePrefix = "/dev/ttyS";

QString badIdText() { return QStringLiteral("ie_BadId - Specified comport doesn't exist"); }
QString alreadyOpenText() { return QStringLiteral("ie_Open - device already open"); }
QString noPortText() { return QStringLiteral("The ComNumber property of the TApdComPort has not been set"); }
QString bufferTooSmallText() { return QStringLiteral("Output buffer too small for block"); }

// What a failed open() of the device means to the user.
Exception openError(int error) {
    switch (error) {
    case ENOENT:   // no such file, or a COMn link to nothing
    case ENOTDIR:  // a path through something that is no folder
    case ENXIO:    // a device node with no device behind it
    case ENODEV:
    case EIO:      // a ttyS node whose port has no hardware
        return Exception(badIdText());
    case EBUSY:    // held exclusively by another program
        return Exception(alreadyOpenText());
    default:
        return Exception(systemErrorText(error));
    }
}

// Closes a descriptor unless it is released: a failed open never leaves one behind.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Opens the device at 150 baud 8N1, raw, no flow control, held exclusively, with DTR and
// RTS raised. Raises with the system's texts; nothing stays open after a failure.
int openLine(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw openError(errno);
    FdGuard guard(fd);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) throw Exception(systemErrorText(errno));  // not a serial line

    // The lock keeps out every other holder, root included (TIOCEXCL does not stop root).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) throw Exception(alreadyOpenText());
        throw Exception(systemErrorText(errno));
    }
    if (::ioctl(fd, TIOCEXCL) != 0) throw Exception(systemErrorText(errno));

    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, kBaudCode) != 0 || ::cfsetospeed(&tio, kBaudCode) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        throw Exception(systemErrorText(errno));
    }

    // The modem switch is powered from DTR and RTS. A pty has no modem lines and refuses
    // the request: that is no failure of the open.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIS, &lines);

    return guard.release();
}

}  // namespace

// The open line: our output queue, drained into the driver whenever it has room, and the
// input, read and dropped as it comes. Everything runs on the thread that owns the port.
class SerialPort::Device {
public:
    explicit Device(int fd)
        : fd_(fd), readNotifier_(fd, QSocketNotifier::Read), writeNotifier_(fd, QSocketNotifier::Write) {
        writeNotifier_.setEnabled(false);
        QObject::connect(&readNotifier_, &QSocketNotifier::activated, [this] { dropInput(); });
        QObject::connect(&writeNotifier_, &QSocketNotifier::activated, [this] { sendQueued(); });
    }

    // Discards unsent output and unread input, then closes the line.
    ~Device() {
        readNotifier_.setEnabled(false);
        writeNotifier_.setEnabled(false);
        ::tcflush(fd_, TCIOFLUSH);
        ::close(fd_);
    }

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    qint64 queued() const { return out_.size(); }

    // Bytes leave in the event loop, as the driver takes them.
    void append(const QByteArray& bytes) {
        if (bytes.isEmpty()) return;
        out_.append(bytes);
        if (lineUsable_) writeNotifier_.setEnabled(true);
    }

private:
    void sendQueued() {
        while (!out_.isEmpty()) {
            const ssize_t n = ::write(fd_, out_.constData(), static_cast<size_t>(out_.size()));
            if (n > 0) {
                out_.remove(0, static_cast<qsizetype>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // driver full: wait for room
            // The line is gone (hang-up, device removed): what is queued stays queued.
            lineUsable_ = false;
            break;
        }
        writeNotifier_.setEnabled(false);
    }

    void dropInput() {
        char scrap[kInSize];
        for (;;) {
            const ssize_t n = ::read(fd_, scrap, sizeof scrap);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            readNotifier_.setEnabled(false);  // end of input or a dead line: stop listening
            return;
        }
    }

    int fd_;
    QByteArray out_;
    bool lineUsable_ = true;
    QSocketNotifier readNotifier_;
    QSocketNotifier writeNotifier_;
};

SerialPort::SerialPort(QObject* parent) : QObject(parent) {}

SerialPort::~SerialPort() { closeDevice(); }

std::uint16_t SerialPort::comNumber() const { return comNumber_; }

void SerialPort::setComNumber(std::uint16_t n) {
    if (n == comNumber_) return;
    if (!device_) {
        comNumber_ = n;
        return;
    }
    closeDevice();
    comNumber_ = n;
    openDevice();
}

bool SerialPort::open() const { return device_ != nullptr; }

void SerialPort::setOpen(bool on) {
    if (on == open()) return;
    if (on)
        openDevice();
    else
        closeDevice();
}

void SerialPort::putString(const QByteArray& bytes) {
    if (!device_) openDevice();
    if (bytes.size() > kOutSize - device_->queued()) throw Exception(bufferTooSmallText());
    device_->append(bytes);
}

qint64 SerialPort::queuedBytes() const { return device_ ? device_->queued() : 0; }

// While the port is open the lines belong to the handshake: a write changes nothing, not
// even the remembered value. With the port closed only the remembered value changes.
bool SerialPort::dtr() const { return dtr_; }

void SerialPort::setDtr(bool on) {
    if (!device_) dtr_ = on;
}

bool SerialPort::rts() const { return rts_; }

void SerialPort::setRts(bool on) {
    if (!device_) rts_ = on;
}

// The link's name is made of the program folder's own bytes, whatever they are (a folder
// named in Latin-1 is no text in a UTF-8 locale), and opened as such.
QByteArray SerialPort::devicePath(std::uint16_t n) const {
    if (n == 0) return {};
    const QByteArray link = programDirPath() + kLinkPrefix + QByteArray::number(n);
    struct stat st {};
    if (::lstat(link.constData(), &st) == 0 && S_ISLNK(st.st_mode)) return link;
    return kDevicePrefix + QByteArray::number(n - 1);
}

void SerialPort::openDevice() {
    if (comNumber_ == 0) throw Exception(noPortText());
    device_ = std::make_unique<Device>(openLine(devicePath(comNumber_)));
}

void SerialPort::closeDevice() noexcept { device_.reset(); }

}  // namespace atalaya
