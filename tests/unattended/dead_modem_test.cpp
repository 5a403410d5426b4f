// A modem that stays dead, as a site meets it: the real program, in a network namespace of
// the test's own whose default route goes to an address that nothing owns, so that both
// probes end "Inalcanzable" after about 3 s each while the probe timer falls due (1000 ms)
// during every DNS probe. Looked at from outside with gdb, as one looks at a site's
// program: the probe cycle never runs inside another, the stack does not grow, and the
// outage clock goes on. Then the router comes back and the name server's link answers at
// once: with no probe holding the thread the clock keeps time.
#include "tests/support/NetNamespace.h"
#include "tests/support/TestUtil.h"
#include "tests/unattended/RealProgram.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <optional>

namespace {

constexpr int kWaitBoundMs = 60000;  // bounds against hanging on a fault; no result depends on them

// What gdb sees of the program's main thread at one moment.
struct Sample {
    qint64 atMs = 0;            // since the program started
    int cycles = 0;             // probe cycles on the stack (frames of the window's Timer1Timer)
    qint64 cycleStackBytes = 0; // stack from main to the innermost cycle's frame (0: none)
    qint64 stackBytes = 0;      // stack from main to the innermost frame
    int clock = -1;             // the outage clock, ttrack
    qint64 probeFirings = -1;   // firings of Timer1 so far
};

const char* const kGdbScript = R"(
import gdb
gdb.execute("thread 1", to_string=True)
frame = gdb.newest_frame()
newest = int(frame.read_register("sp"))
cycles = 0
innermost = None
main = None
while frame is not None:
    name = frame.name() or ""
    if name == "TFMainAtalayaTCP::Timer1Timer":
        cycles += 1
        if innermost is None:
            innermost = int(frame.read_register("sp"))
    if name == "main":
        main = int(frame.read_register("sp"))
    frame = frame.older()
window = "FMainAtalayaTCP->form_"
clock = int(gdb.parse_and_eval(window + ".ttrack->value_"))
firings = int(gdb.parse_and_eval(window + ".Timer1->firings_"))
print("ATALAYA cycles=%d cycleStack=%d stack=%d clock=%d firings=%d" % (
    cycles, 0 if innermost is None else main - innermost, main - newest, clock, firings))
)";

// Reads the running program's main thread with gdb, as one looks at a site's program.
class DepthReader {
public:
    explicit DepthReader(qint64 pid) : pid_(pid) {
        QFile script(dir_.filePath(QStringLiteral("depth.py")));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kGdbScript);
        started_.start();
    }

    // Stops the program for a moment and reads its main thread; nothing when gdb could not.
    std::optional<Sample> sample() {
        QProcess gdb;
        gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(pid_),
                                          QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-x"),
                                          dir_.filePath(QStringLiteral("depth.py"))});
        if (!gdb.waitForFinished(kWaitBoundMs)) return std::nullopt;
        static const QRegularExpression line(QStringLiteral(
            "ATALAYA cycles=(\\d+) cycleStack=(-?\\d+) stack=(-?\\d+) clock=(-?\\d+) firings=(\\d+)"));
        const QString out = QString::fromLocal8Bit(gdb.readAllStandardOutput());
        const QRegularExpressionMatch m = line.match(out);
        if (!m.hasMatch()) {
            ADD_FAILURE() << "gdb gave no reading:\n"
                          << out.toStdString() << QString::fromLocal8Bit(gdb.readAllStandardError()).toStdString();
            return std::nullopt;
        }
        Sample s;
        s.atMs = started_.elapsed();
        s.cycles = m.captured(1).toInt();
        s.cycleStackBytes = m.captured(2).toLongLong();
        s.stackBytes = m.captured(3).toLongLong();
        s.clock = m.captured(4).toInt();
        s.probeFirings = m.captured(5).toLongLong();
        return s;
    }

private:
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/atalaya-modem-XXXXXX")};
    qint64 pid_;
    QElapsedTimer started_;
};

std::ostream& operator<<(std::ostream& os, const Sample& s) {
    return os << "at " << s.atMs << " ms: cycles " << s.cycles << ", cycle stack " << s.cycleStackBytes
              << " B, stack " << s.stackBytes << " B, clock " << s.clock << ", probe firings " << s.probeFirings;
}

TEST(DeadModem, TheProbeCycleNeverNestsTheStackStaysAndTheClockGoesOn) {
    ATALAYA_SKIP_UNLESS_ROOT();
    static constexpr int kOutageMs = 100000;     // some sixteen cycles of 6 s, where each nested in the last
    static constexpr int kSampleEveryMs = 7000;
    static constexpr int kBackMs = 25000;

    // The program's side 10.77.0.2/24, its default route via 10.77.0.1, which nothing owns:
    // each echo, to the router or beyond it, ends "host unreachable" after about 3 s.
    atalaya::test::NetNamespace site("site");
    atalaya::test::NetNamespace modem("modem");
    const atalaya::test::NetNamespace::Link link = site.link(modem, "10.77.0.2", "10.77.0.254");
    site.exec("ip route add default via 10.77.0.1");
    unattended_test::RealProgram program;
    program.writeIni("[FMainAtalayaTCP]\r\nedRouter_Text=10.77.0.1\r\nedDNS_Text=008.008.008.008\r\n"
                     "Timer1_Interval=1000\r\n");
    program.start(unattended_test::headless(), site.name());
    DepthReader reader(program.pid());

    QList<Sample> outage;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kOutageMs) {
        QThread::msleep(kSampleEveryMs);
        ASSERT_EQ(program.process().state(), QProcess::Running) << program.process().readAllStandardError().toStdString();
        if (const std::optional<Sample> s = reader.sample()) outage << *s;
    }
    ASSERT_GE(outage.size(), kOutageMs / kSampleEveryMs / 2);
    for (const Sample& s : outage) std::cout << "outage " << s << "\n";

    // Every reading found at most one cycle on the stack; the cycles ran back to back, so most
    // readings came inside one, always at the same depth of the stack.
    int insideACycle = 0;
    qint64 shallowest = 0, deepest = 0;
    for (const Sample& s : outage) {
        SCOPED_TRACE(::testing::PrintToString(s));
        EXPECT_LE(s.cycles, 1);
        if (s.cycles < 1) continue;
        shallowest = insideACycle == 0 ? s.cycleStackBytes : std::min(shallowest, s.cycleStackBytes);
        deepest = std::max(deepest, s.cycleStackBytes);
        ++insideACycle;
    }
    EXPECT_GE(insideACycle, outage.size() / 2);
    // A nested cycle would lie a whole cycle's frames deeper: the timer's firing, the guard,
    // the window, the cycle and its message processing, well over 1 KB.
    EXPECT_LT(deepest - shallowest, 512) << "the cycle ran at stack depths " << shallowest << " to " << deepest;
    // The clock counts the ticks that ran: one in each cycle's closing message processing,
    // none while a probe waits, so one second for every two cycles of about 6 s.
    const Sample& first = outage.first();
    const Sample& last = outage.last();
    const qint64 cycles = last.probeFirings - first.probeFirings;
    EXPECT_GE(cycles, (last.atMs - first.atMs) / 13000) << first << "\n" << last;
    EXPECT_GE(last.clock - first.clock, cycles / 2 - 1) << first << "\n" << last;
    EXPECT_GT(last.clock, first.clock);

    // The router comes back and the link beyond it answers "unreachable" at once (forwarding
    // with no route on): the probes hold the thread for a moment only, once a second.
    modem.addAddress(link.there, "10.77.0.1");
    modem.enableForwarding();
    modem.setSysctl("net.ipv4.icmp_ratelimit", "0");
    QThread::msleep(3000);  // the cycle under way ends
    const std::optional<Sample> from = reader.sample();
    ASSERT_TRUE(from);
    QThread::msleep(kBackMs);
    const std::optional<Sample> to = reader.sample();
    ASSERT_TRUE(to);
    std::cout << "back " << *from << "\nback " << *to << "\n";
    // At about one second per second (a gdb reading holds the program for a moment).
    const double seconds = static_cast<double>(to->atMs - from->atMs) / 1000.0;
    EXPECT_GE(to->clock - from->clock, static_cast<int>(seconds * 0.8)) << *from << "\n" << *to;
    EXPECT_LE(to->clock - from->clock, static_cast<int>(seconds) + 2) << *from << "\n" << *to;
    EXPECT_LE(to->cycles, 1);
    EXPECT_GE(to->probeFirings - from->probeFirings, static_cast<qint64>(seconds * 0.8));

    // And the run ends as a stop request ends it.
    ASSERT_GE(program.msToEndAfter(SIGTERM, kWaitBoundMs), 0) << "the program did not end";
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
}

}  // namespace
