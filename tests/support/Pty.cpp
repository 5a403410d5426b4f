/*
 * Gives tests two kinds of pseudo-terminal: an openpty pair whose master the test drains only when
 * it chooses, and a socat-made pair of linked ptys with one end held open in raw mode. Every read
 * loop pumps Qt events between reads, so code under test on the same thread keeps running. Each
 * loop waits in short polls and gives up after a 30-second bound. SocatPtyPair starts socat, waits
 * for its ready line on stderr and then opens end B; stop() undoes this in reverse and also runs
 * when start() throws.
 */
#include "tests/support/Pty.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace atalaya::test {

namespace {

// Only a bound against hanging on a fault; no test result depends on it.
constexpr std::chrono::seconds kSafetyBound{30};
// Each wait polls for at most 20 ms, so events keep being pumped even when no data comes.
constexpr int kPollStepMs = 20;
constexpr int kSocatStartMs = 10000;
constexpr int kSocatStopMs = 5000;
constexpr std::size_t kReadChunk = 4096;

// Appends the errno text, so it must be called right after the failing call.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    (void)::poll(&p, 1, kPollStepMs);
}

QString tempTemplate(const char* role) {
    // For example, role socat and pid 4242 give atalaya-socat-4242-XXXXXX, whose X's QTemporaryDir
    // replaces.
    return QDir::tempPath() + QStringLiteral("/atalaya-%1-%2-XXXXXX").arg(QLatin1String(role)).arg(::getpid());
}

}  // namespace

void pumpEvents() { QCoreApplication::processEvents(); }

HeldPty::HeldPty() {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) fail("openpty");
    slavePath_ = QString::fromLocal8Bit(name);
    // The code under test opens the slave itself; its close is then the last one, which
    // shows at the master as a hang-up once everything sent has been read.
    ::close(slave);
    const int flags = ::fcntl(master_, F_GETFL);
    // Non-blocking, so readSome returns Empty instead of stalling the pump loop.
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl on pty master");
}

HeldPty::~HeldPty() {
    if (master_ >= 0) ::close(master_);
}

termios HeldPty::lineSettings() const {
    termios tio{};
    if (::tcgetattr(master_, &tio) != 0) fail("tcgetattr on pty master");
    return tio;
}

HeldPty::ReadResult HeldPty::readSome(QByteArray& into) {
    char chunk[kReadChunk];
    const ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n > 0) {
        into.append(chunk, static_cast<qsizetype>(n));
        return ReadResult::Data;
    }
    // EAGAIN means nothing has arrived yet; EINTR is treated the same way and retried on the next
    // pass.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return ReadResult::Empty;
    return ReadResult::HungUp;  // EIO: no slave holder left and nothing unread
}

QByteArray HeldPty::drain(qint64 count, const Pump& pump) {
    QByteArray got;
    const auto deadline = std::chrono::steady_clock::now() + kSafetyBound;
    // Can return fewer than count bytes once the bound passes, or more, since each read appends a
    // whole chunk.
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        pump();
        // A hang-up also only waits here, so drain keeps going until it has count bytes or the
        // bound passes.
        if (readSome(got) != ReadResult::Data) waitReadable(master_);
    }
    return got;
}

QByteArray HeldPty::drainToHangUp(const Pump& pump) {
    QByteArray got;
    const auto deadline = std::chrono::steady_clock::now() + kSafetyBound;
    while (std::chrono::steady_clock::now() < deadline) {
        pump();
        const ReadResult r = readSome(got);
        // Ends only on hang-up or at the bound; data just loops for more.
        if (r == ReadResult::HungUp) break;
        if (r == ReadResult::Empty) waitReadable(master_);
    }
    return got;
}

SocatPtyPair::SocatPtyPair() : dir_(tempTemplate("socat")) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder for socat");
    // start() can throw after socat is running or end B is open, so stop() cleans both up before
    // the exception goes on.
    try {
        start();
    } catch (...) {
        stop();
        throw;
    }
}

void SocatPtyPair::start() {
    // raw,echo=0 keeps socat from changing or echoing bytes, and link= names each pty by a
    // symbolic link in the temporary folder.
    const QString opts = QStringLiteral("pty,raw,echo=0,link=");
    socat_.setProcessChannelMode(QProcess::SeparateChannels);
    socat_.setReadChannel(QProcess::StandardError);
    // The doubled -d raises socat's logging so its notices, the ready line among them, reach
    // stderr.
    socat_.start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"), opts + endA(), opts + endB()});
    if (!socat_.waitForStarted(kSocatStartMs)) throw std::runtime_error("socat did not start");

    // socat reports on stderr once both ptys exist and it relays between them.
    QByteArray log;
    // stderr arrives in pieces, so the log grows until the ready phrase appears; each wait is
    // bounded by 10 s.
    while (!log.contains("starting data transfer loop")) {
        if (!socat_.waitForReadyRead(kSocatStartMs))
            throw std::runtime_error("socat did not get ready: " + log.toStdString());
        log += socat_.readAllStandardError();
    }

    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK lets
    // readB poll.
    endBFd_ = ::open(endB().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (endBFd_ < 0) fail("open socat end B");
    termios tio{};
    if (::tcgetattr(endBFd_, &tio) != 0) fail("tcgetattr on socat end B");
    ::cfmakeraw(&tio);
    if (::tcsetattr(endBFd_, TCSANOW, &tio) != 0) fail("tcsetattr on socat end B");
}

SocatPtyPair::~SocatPtyPair() { stop(); }

void SocatPtyPair::stop() noexcept {
    // The fd is reset to -1 and a stopped socat is skipped, so a second call does nothing.
    if (endBFd_ >= 0) ::close(endBFd_);
    endBFd_ = -1;
    if (socat_.state() != QProcess::NotRunning) {
        socat_.terminate();
        // terminate is tried first, and socat is killed only if it has not exited within 5 s.
        if (!socat_.waitForFinished(kSocatStopMs)) {
            socat_.kill();
            socat_.waitForFinished(kSocatStopMs);
        }
    }
}

QString SocatPtyPair::endA() const { return dir_.filePath(QStringLiteral("A")); }
QString SocatPtyPair::endB() const { return dir_.filePath(QStringLiteral("B")); }

QByteArray SocatPtyPair::readB(qint64 count, const Pump& pump) {
    QByteArray got;
    const auto deadline = std::chrono::steady_clock::now() + kSafetyBound;
    char chunk[kReadChunk];
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        pump();
        // Any read that yields no data, including EAGAIN, just waits one poll step.
        const ssize_t n = ::read(endBFd_, chunk, sizeof chunk);
        if (n > 0)
            got.append(chunk, static_cast<qsizetype>(n));
        else
            waitReadable(endBFd_);
    }
    return got;
}

}  // namespace atalaya::test
