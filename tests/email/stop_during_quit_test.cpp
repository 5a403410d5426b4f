// A stop request (SIGTERM) while the session waits for the reply to its QUIT ends the wait
// within 2 s: after a message that the server took ("250 queued") and a QUIT that it never
// answers, as a link that drops right after the send looks, and after a refused STARTTLS.
// A stop request holds for the rest of its process: each case runs in a child of its own,
// this test program started again with the case's filter.
#include "platform/core/Errors.h"
#include "platform/core/TerminationSignals.h"
#include "platform/net/SmtpSession.h"
#include "tests/support/SmtpTestServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kChildBoundMs = 180000;  // against hanging on a fault; no result depends on it

struct QuitCase {
    const char* name;
    bool refuseStartTls;
    std::optional<QString> failure;  // nothing: the message counts as sent
};

const QuitCase kCases[] = {
    {"AfterTheMessage", false, std::nullopt},
    // The session has failed already; the stop cuts only the wait for QUIT's reply.
    {"AfterARefusedStartTls", true, QStringLiteral("Start SSL negotiation command failed.")},
};

class StopWhileQuitIsAwaited : public ::testing::TestWithParam<QuitCase> {};

TEST_P(StopWhileQuitIsAwaited, EndsTheWaitWithinTwoSeconds) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DISABLED_InAChild.") + QString::fromLatin1(GetParam().name),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(kChildBoundMs));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sessions, StopWhileQuitIsAwaited, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

// Run only by the test above, each in a child of its own: the server never answers QUIT,
// and SIGTERM comes 1 s after QUIT reached it, taken by a thread other than the session's.
void stopOneSecondIntoTheWaitForQuit(const QuitCase& c) {
    static constexpr int kSignalAfterMs = 1000;
    static constexpr int kWithinMs = 2000;  // the wait alone would last the reply bound, 30 s
    ASSERT_FALSE(atalaya::TerminationSignals::requested());
    atalaya::TerminationSignals termination([] {});
    SmtpTestServer::Options silentQuit;
    silentQuit.silentQuit = true;
    silentQuit.refuseStartTls = c.refuseStartTls;
    SmtpTestServer server(silentQuit);
    ASSERT_TRUE(server.running());
    atalaya::SmtpSession session(server.host(), server.port(), silentQuit.user, silentQuit.password);

    using Clock = std::chrono::steady_clock;
    std::atomic<bool> sessionOver{false};
    std::atomic<bool> signalled{false};
    std::atomic<Clock::rep> signalAt{0};
    std::thread stopper([&] {
        while (!sessionOver && server.count(QStringLiteral("quit")) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (sessionOver) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kSignalAfterMs));
        if (sessionOver) return;
        signalAt = Clock::now().time_since_epoch().count();
        signalled = true;
        ::kill(::getpid(), SIGTERM);
    });
    // The signal goes to a thread other than the session's, as it may in the program: no
    // wait of the session's ends early because a system call of its own was interrupted.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &terminate, nullptr), 0);
    std::optional<QString> failure;
    try {
        session.send("alerta@example.com", {"jefe@example.com"}, "Subject: x\r\n\r\nx\r\n");
    } catch (const atalaya::Exception& e) {
        failure = e.message();
    }
    const Clock::time_point ended = Clock::now();
    sessionOver = true;
    stopper.join();
    ::pthread_sigmask(SIG_UNBLOCK, &terminate, nullptr);

    ASSERT_TRUE(signalled) << "the session ended before the stop request";
    const auto afterSignal =
        std::chrono::duration_cast<std::chrono::milliseconds>(ended - Clock::time_point(Clock::duration(signalAt.load())));
    EXPECT_LT(afterSignal.count(), kWithinMs);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(server.messages().size(), c.failure ? 0 : 1);
    EXPECT_EQ(server.count(QStringLiteral("quit")), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.count(QStringLiteral("closed")) == 1; }, 10000));
}

TEST(DISABLED_InAChild, AfterTheMessage) { stopOneSecondIntoTheWaitForQuit(kCases[0]); }
TEST(DISABLED_InAChild, AfterARefusedStartTls) { stopOneSecondIntoTheWaitForQuit(kCases[1]); }

}  // namespace
