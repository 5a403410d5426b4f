#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>

#include <termios.h>

namespace atalaya::test {

// Runs what the GUI thread has pending (socket notifiers included) while a test waits.
using Pump = std::function<void()>;
void pumpEvents();

// A pty from openpty() whose master nobody reads until the test drains it: the kernel
// takes what fits into its buffers and then refuses more, as a line at 150 baud would.
// The helper keeps only the master; the slave is opened by path by the code under test.
// Failures to set up raise std::runtime_error.
class HeldPty {
public:
    HeldPty();
    ~HeldPty();
    HeldPty(const HeldPty&) = delete;
    HeldPty& operator=(const HeldPty&) = delete;

    QString slavePath() const { return slavePath_; }

    // The line settings that whoever holds the slave has set (a pty's two ends share them).
    termios lineSettings() const;

    // Reads the master until count bytes came (or a generous safety bound passed, so that
    // a fault fails the test instead of hanging it), pumping events between reads.
    QByteArray drain(qint64 count, const Pump& pump = pumpEvents);

    // Reads the master until the slave's last holder has closed it and nothing is left.
    QByteArray drainToHangUp(const Pump& pump = pumpEvents);

private:
    enum class ReadResult { Data, Empty, HungUp };
    ReadResult readSome(QByteArray& into);

    int master_ = -1;
    QString slavePath_;
};

// Two linked ptys made by socat: bytes written at end A come out of end B. The helper
// holds end B open in raw mode; socat and its links are gone once the helper is.
class SocatPtyPair {
public:
    SocatPtyPair();
    ~SocatPtyPair();
    SocatPtyPair(const SocatPtyPair&) = delete;
    SocatPtyPair& operator=(const SocatPtyPair&) = delete;

    QString endA() const;
    QString endB() const;

    // Reads end B until count bytes came (or the safety bound passed).
    QByteArray readB(qint64 count, const Pump& pump = pumpEvents);

private:
    void start();
    void stop() noexcept;

    QTemporaryDir dir_;
    QProcess socat_;
    int endBFd_ = -1;
};

}  // namespace atalaya::test
