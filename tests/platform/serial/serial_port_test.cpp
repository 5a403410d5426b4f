#include "platform/core/AppPaths.h"
#include "platform/core/Errors.h"
#include "platform/serial/SerialPort.h"
#include "tests/support/ComLinkDir.h"
#include "tests/support/Pty.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using atalaya::SerialPort;
using atalaya::test::ComLinkDir;
using atalaya::test::HeldPty;
using atalaya::test::SocatPtyPair;

namespace {

// The power cycle's pattern, byte for byte.
const QByteArray kPattern = "A5A5A5A5A5A5A5A5A5A5a5A5A5A%A5A5A5A5A5A5A5A5A5A5A5A5A%A%A%A5";

const QString kBadId = QStringLiteral("ie_BadId - Specified comport doesn't exist");
const QString kInUse = QStringLiteral("ie_Open - device already open");
const QString kNoNumber = QStringLiteral("The ComNumber property of the TApdComPort has not been set");
const QString kTooSmall = QStringLiteral("Output buffer too small for block");

// The port's own output buffer, in bytes.
constexpr qint64 kBufferBytes = 65000;

// More than the kernel takes into a pty that nobody reads, so that part stays ours.
constexpr qint64 kBeyondKernel = 60000;
constexpr int kMaxPumps = 10000;

// Bytes that differ along the block, so that a lost, repeated or reordered piece shows.
QByteArray filler(qint64 size, char seed = 0) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    return bytes;
}

// The message a call raised, or "" when it raised nothing.
QString raised(const std::function<void()>& call) {
    try {
        call();
    } catch (const atalaya::Exception& e) {
        return e.message();
    }
    return {};
}

// Runs events until the driver has taken part of the queue.
void pumpUntilDriverTakes(const SerialPort& port) {
    const qint64 before = port.queuedBytes();
    for (int i = 0; i < kMaxPumps && port.queuedBytes() == before; ++i) atalaya::test::pumpEvents();
}

// Open descriptors of this process on the file a path leads to.
int descriptorsOn(const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) return 0;
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target) ++count;
    return count;
}

class SerialPortTest : public ::testing::Test {
protected:
    ComLinkDir links;  // before the port: the port is gone before its links are
    SerialPort port;
    QByteArray sent;   // everything the port accepted, in order

    void put(const QByteArray& bytes) {
        port.putString(bytes);
        sent += bytes;
    }
};

// ---- the pattern on a real line ----

struct PatternCase {
    const char* name;
    bool openFirst;  // else the write opens the closed port itself
};
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class PatternOnLine : public SerialPortTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternOnLine, ArrivesWholeAtTheFarEnd) {
    SocatPtyPair pair;
    links.link(1, pair.endA());
    if (GetParam().openFirst) port.setOpen(true);

    put(kPattern);

    EXPECT_TRUE(port.open());
    EXPECT_EQ(pair.readB(kPattern.size()), kPattern);
    EXPECT_EQ(port.queuedBytes(), 0);
}

INSTANTIATE_TEST_SUITE_P(SerialPort, PatternOnLine,
                         ::testing::Values(PatternCase{"OpenedByTheSwitch", true},
                                           PatternCase{"OpenedByTheWrite", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the 65000-byte output buffer ----

struct BufferCase {
    const char* name;
    qint64 freeBytes;  // room left before the pattern is written
    bool accepted;
};
void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class FullBuffer : public SerialPortTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(FullBuffer, TakesThePatternOnlyWhenItFitsAndKeepsWhatWasQueued) {
    HeldPty pty;
    links.link(1, pty.slavePath());

    put(filler(kBufferBytes));  // exactly filling an empty buffer is accepted
    pumpUntilDriverTakes(port);
    const qint64 heldBack = port.queuedBytes();
    ASSERT_GT(heldBack, 0) << "the unread pty should hold part of the block back";
    ASSERT_LT(heldBack, kBufferBytes) << "the driver should have taken part of the block";

    put(filler(kBufferBytes - heldBack - GetParam().freeBytes, 1));
    ASSERT_EQ(kBufferBytes - port.queuedBytes(), GetParam().freeBytes);

    const qint64 before = port.queuedBytes();
    const QString message = raised([&] { port.putString(kPattern); });
    if (GetParam().accepted) {
        sent += kPattern;
        EXPECT_EQ(message, QString());
        EXPECT_EQ(port.queuedBytes(), kBufferBytes);
    } else {
        EXPECT_EQ(message, kTooSmall);
        EXPECT_EQ(port.queuedBytes(), before);  // nothing of the refused string
    }
    EXPECT_TRUE(port.open());

    // Once the far end reads again, all that was accepted goes out, and nothing else.
    EXPECT_EQ(pty.drain(sent.size()), sent);
    EXPECT_EQ(port.queuedBytes(), 0);
}

INSTANTIATE_TEST_SUITE_P(SerialPort, FullBuffer,
                         ::testing::Values(BufferCase{"SixtyFree", 60, true},
                                           BufferCase{"FiftyNineFree", 59, false},
                                           BufferCase{"NoneFree", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- closing ----

TEST_F(SerialPortTest, CloseLosesAllUnsentOutput) {
    HeldPty pty;
    links.link(1, pty.slavePath());
    put(filler(kBeyondKernel));
    pumpUntilDriverTakes(port);
    const qint64 unsent = port.queuedBytes();
    ASSERT_GT(unsent, 0);

    port.setOpen(false);

    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.queuedBytes(), 0);
    EXPECT_EQ(descriptorsOn(pty.slavePath()), 0);
    // Nothing of what was still ours arrives. (Of what the driver had taken, a pty keeps
    // what it had already passed to the far end's side; the rest is discarded.)
    const QByteArray got = pty.drainToHangUp();
    EXPECT_LE(got.size(), sent.size() - unsent);
    EXPECT_EQ(got, sent.left(got.size()));

    // A fresh open starts empty: the lost bytes never follow.
    put(kPattern);
    EXPECT_EQ(pty.drain(kPattern.size()), kPattern);
}

TEST_F(SerialPortTest, DestroyingTheComponentClosesAnOpenPort) {
    HeldPty pty;
    links.link(1, pty.slavePath());
    {
        SerialPort owned;
        owned.putString(kPattern);  // queued, never pumped out
        ASSERT_TRUE(owned.open());
        ASSERT_EQ(descriptorsOn(pty.slavePath()), 1);
    }
    EXPECT_EQ(descriptorsOn(pty.slavePath()), 0);
    EXPECT_EQ(pty.drainToHangUp(), QByteArray());
}

TEST_F(SerialPortTest, WritingTheStateInForceDoesNothing) {
    HeldPty pty;
    links.link(1, pty.slavePath());

    port.setOpen(false);  // closed already: no open, no error
    EXPECT_FALSE(port.open());
    EXPECT_EQ(descriptorsOn(pty.slavePath()), 0);

    port.setOpen(true);
    put(kPattern);
    port.setOpen(true);  // open already: no reopen, the queue stays
    EXPECT_TRUE(port.open());
    EXPECT_EQ(port.queuedBytes(), kPattern.size());
    EXPECT_EQ(descriptorsOn(pty.slavePath()), 1);
    EXPECT_EQ(pty.drain(kPattern.size()), kPattern);
}

TEST_F(SerialPortTest, OpensTheLineAt150Baud8N1) {
    HeldPty pty;
    links.link(1, pty.slavePath());
    port.setOpen(true);
    ASSERT_TRUE(port.open());

    const termios line = pty.lineSettings();
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B150));
    EXPECT_EQ(cfgetispeed(&line), static_cast<speed_t>(B150));
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & PARENB, 0u);  // no parity
    EXPECT_EQ(line.c_cflag & CSTOPB, 0u);  // one stop bit
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0u);  // no software flow control
}

// ---- failed opens ----

enum class Obstacle { MissingDevice, HeldByAnotherPort, HeldByAnotherProgram, NotASerialLine, NumberZero };

struct OpenFailureCase {
    const char* name;
    Obstacle obstacle;
    QString message;
};
void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class FailedOpen : public SerialPortTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(FailedOpen, RaisesTheTextAndLeavesNothingOpen) {
    HeldPty pty;
    SerialPort otherPort;
    int otherProgram = -1;
    QString target = pty.slavePath();

    switch (GetParam().obstacle) {
    case Obstacle::MissingDevice:
        target = links.path() + QStringLiteral("/no-such-device");
        break;
    case Obstacle::HeldByAnotherPort:
        links.link(1, target);
        otherPort.setOpen(true);
        ASSERT_TRUE(otherPort.open());
        break;
    case Obstacle::HeldByAnotherProgram:  // a terminal program holding its lock on the line
        otherProgram = ::open(target.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(otherProgram, 0);
        ASSERT_EQ(::flock(otherProgram, LOCK_EX | LOCK_NB), 0);
        break;
    case Obstacle::NotASerialLine: {
        target = links.path() + QStringLiteral("/plain-file");
        QFile plain(target);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        break;
    }
    case Obstacle::NumberZero:
        port.setComNumber(0);
        break;
    }
    if (GetParam().obstacle != Obstacle::NumberZero) links.link(1, target);
    const std::uint16_t number = port.comNumber();
    const int heldBefore = descriptorsOn(target);

    EXPECT_EQ(raised([&] { port.setOpen(true); }), GetParam().message);
    EXPECT_EQ(raised([&] { port.putString(kPattern); }), GetParam().message);  // the write opens first

    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.queuedBytes(), 0);
    EXPECT_EQ(port.comNumber(), number);
    EXPECT_EQ(descriptorsOn(target), heldBefore);
    if (otherProgram >= 0) ::close(otherProgram);
}

INSTANTIATE_TEST_SUITE_P(
    SerialPort, FailedOpen,
    ::testing::Values(
        OpenFailureCase{"MissingDevice", Obstacle::MissingDevice, kBadId},
        OpenFailureCase{"HeldByAnotherPort", Obstacle::HeldByAnotherPort, kInUse},
        OpenFailureCase{"HeldByAnotherProgram", Obstacle::HeldByAnotherProgram, kInUse},
        OpenFailureCase{"NotASerialLine", Obstacle::NotASerialLine, QString::fromLocal8Bit(std::strerror(ENOTTY))},
        OpenFailureCase{"NumberZero", Obstacle::NumberZero, kNoNumber}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a new number while open ----

struct NumberChangeCase {
    const char* name;
    std::uint16_t newNumber;  // 1: the number in force, 2: another line, 3: no device
    bool openAfter;
    QString message;
};
void PrintTo(const NumberChangeCase& c, std::ostream* os) { *os << c.name; }

class NumberChange : public SerialPortTest, public ::testing::WithParamInterface<NumberChangeCase> {};

TEST_P(NumberChange, ReopensOnTheNewNumberLosingTheQueue) {
    HeldPty first;
    HeldPty second;
    links.link(1, first.slavePath());
    links.link(2, second.slavePath());
    links.link(3, links.path() + QStringLiteral("/no-such-device"));
    port.setOpen(true);
    port.putString(kPattern);  // still ours: no event has run

    const bool same = GetParam().newNumber == port.comNumber();
    EXPECT_EQ(raised([&] { port.setComNumber(GetParam().newNumber); }), GetParam().message);

    EXPECT_EQ(port.comNumber(), GetParam().newNumber);
    EXPECT_EQ(port.open(), GetParam().openAfter);
    EXPECT_EQ(port.queuedBytes(), same ? kPattern.size() : 0);
    if (same) {
        EXPECT_EQ(first.drain(kPattern.size()), kPattern);
        return;
    }
    EXPECT_EQ(first.drainToHangUp(), QByteArray());  // the first line was closed, its queue lost
    if (GetParam().openAfter) {
        port.putString(kPattern);
        EXPECT_EQ(second.drain(kPattern.size()), kPattern);
    }
}

INSTANTIATE_TEST_SUITE_P(SerialPort, NumberChange,
                         ::testing::Values(NumberChangeCase{"SameNumber", 1, true, QString()},
                                           NumberChangeCase{"AnotherLine", 2, true, QString()},
                                           NumberChangeCase{"NoDevice", 3, false, kBadId}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- port numbers and devices ----

TEST_F(SerialPortTest, NumberMapsToItsLinkElseToTheMachinesPort) {
    links.link(3, QStringLiteral("/dev/ttyUSB0"));
    const QByteArray linked = QFile::encodeName(QDir(links.path()).filePath(QStringLiteral("COM3")));
    const struct {
        std::uint16_t n;
        QByteArray path;
    } cases[] = {
        {1, "/dev/ttyS0"},  {3, linked}, {5, "/dev/ttyS4"},
        {65535, "/dev/ttyS65534"}, {0, QByteArray()},
    };
    EXPECT_EQ(port.comNumber(), 1);
    for (const auto& c : cases) EXPECT_EQ(port.devicePath(c.n), c.path) << "COM" << c.n;
}

// A program folder copied from an old share or a FAT stick may be named in Latin-1, or hold
// a broken UTF-8 sequence: its COMn link is found and opened all the same.
TEST_F(SerialPortTest, LinkInAFolderWhoseNameIsNoTextIsFoundAndOpened) {
    // A name that is no text cannot be removed through Qt's names: each case removes its own.
    struct NamedFolder {
        QByteArray folder, link;
        ~NamedFolder() {
            ::unlink(link.constData());
            ::rmdir(folder.constData());
            atalaya::setProgramDir(QString());
        }
    };
    for (const QByteArray& name : {QByteArray("c\xe1mara"), QByteArray("m\xc3\x28" "dem")}) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QByteArray folder = QFile::encodeName(links.path()) + '/' + name;
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0) << std::strerror(errno);
        const NamedFolder made{folder, folder + "/COM2"};
        SocatPtyPair pair;
        ASSERT_EQ(::symlink(QFile::encodeName(pair.endA()).constData(), made.link.constData()), 0)
            << std::strerror(errno);
        atalaya::setProgramDirPath(folder);

        SerialPort other;
        other.setComNumber(2);
        // Checked before any open: a name that missed the link would lead to the machine's port.
        ASSERT_EQ(other.devicePath(2), made.link);
        other.putString(kPattern);
        EXPECT_EQ(pair.readB(kPattern.size()), kPattern);
    }
    atalaya::setProgramDir(links.path());
}

// ---- the remembered line values ----

struct LineCase {
    const char* name;
    bool portOpen;
    bool expected;  // after writing false
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class RememberedLines : public SerialPortTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(RememberedLines, ChangeOnlyWhileThePortIsClosed) {
    HeldPty pty;
    links.link(1, pty.slavePath());
    EXPECT_TRUE(port.dtr());
    EXPECT_TRUE(port.rts());
    port.setOpen(GetParam().portOpen);

    port.setDtr(false);
    port.setRts(false);

    EXPECT_EQ(port.dtr(), GetParam().expected);
    EXPECT_EQ(port.rts(), GetParam().expected);
    EXPECT_EQ(port.open(), GetParam().portOpen);
}

INSTANTIATE_TEST_SUITE_P(SerialPort, RememberedLines,
                         ::testing::Values(LineCase{"Closed", false, false}, LineCase{"Open", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
