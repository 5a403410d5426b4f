// A blocking call made so that a stop request of the program still ends the wait for it,
// as the look-ups of the echo's host and of the host's own address are made: its result
// and its failure come back as from the call itself, and a stop request ends the wait
// within a tenth of a second or two with the silent abort, leaving the call to end on its
// own. A stop request holds for the rest of the process, so the tests without one come
// first.
#include "platform/core/Errors.h"
#include "platform/core/TerminationSignals.h"
#include "platform/core/UnlessStopped.h"

#include <QElapsedTimer>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include <unistd.h>

using atalaya::callUnlessStopped;

namespace {

TEST(UnlessStopped, GivesTheCallsResult) {
    ASSERT_FALSE(atalaya::TerminationSignals::requested());
    EXPECT_EQ(callUnlessStopped<QString>([] {
                  std::this_thread::sleep_for(std::chrono::milliseconds(300));
                  return QStringLiteral("192.0.2.10");
              }),
              QStringLiteral("192.0.2.10"));
}

TEST(UnlessStopped, ThrowsWhatTheCallThrows) {
    ASSERT_FALSE(atalaya::TerminationSignals::requested());
    try {
        callUnlessStopped<int>([]() -> int { throw atalaya::Exception(QStringLiteral("Host not found.")); });
        ADD_FAILURE() << "nothing thrown";
    } catch (const atalaya::EAbort&) {
        ADD_FAILURE() << "the silent abort";
    } catch (const atalaya::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Host not found."));
    }
}

// The call waits 10 s, as a look-up with a silent name server does; SIGTERM comes at 500 ms.
TEST(UnlessStopped, AStopRequestEndsTheWaitWithTheSilentAbortAndLeavesTheCallToEnd) {
    ASSERT_FALSE(atalaya::TerminationSignals::requested());
    static constexpr int kSignalAfterMs = 500;
    static constexpr int kWithinMs = 2000;
    atalaya::TerminationSignals termination([] {});
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSignalAfterMs));
        ::kill(::getpid(), SIGTERM);
    });
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(callUnlessStopped<int>([ended] {
                     std::this_thread::sleep_for(std::chrono::seconds(10));
                     ended->store(true);
                     return 1;
                 }),
                 atalaya::EAbort);
    const qint64 elapsed = t.elapsed();
    stopper.join();
    EXPECT_GE(elapsed, kSignalAfterMs);
    EXPECT_LT(elapsed, kSignalAfterMs + kWithinMs);
    EXPECT_FALSE(ended->load());  // still under way on its own thread
}

// With the request in force, the call does not even start.
TEST(UnlessStopped, AfterAStopRequestTheCallDoesNotRun) {
    atalaya::TerminationSignals termination([] {});
    if (!atalaya::TerminationSignals::requested()) ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(atalaya::TerminationSignals::requested());
    bool ran = false;
    EXPECT_THROW(callUnlessStopped<int>([&ran] {
                     ran = true;
                     return 1;
                 }),
                 atalaya::EAbort);
    EXPECT_FALSE(ran);
}

}  // namespace
