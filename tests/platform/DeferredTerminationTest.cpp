// The wait of a command-line program for its work (vigilo-cli's runner): the Work's end and a
// termination signal each end the sleep at once, nothing polled, and a second signal ends
// the program at once with the note of what becomes of the work left behind.
#include "platform/TerminationSignals.h"
#include "platform/Work.h"
#include "support/Gate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

using testsupport::Gate;

} // namespace

TEST(DeferredTermination, TheTimeEndsTheWait)
{
    platform::DeferredTermination deferred;
    // A wake of an earlier test (a run that ended) may still be pending: a wait that is over
    // at once takes it.
    deferred.waitForSignal(Clock::now());
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(200);
    EXPECT_EQ(deferred.waitForSignal(until), 0);
    EXPECT_GE(Clock::now(), until) << "the wait never ends before its time";
}

// Each wait below would sleep its full minute if the Work's end did not wake it.
TEST(DeferredTermination, TheEndOfTheWorkWakesTheWait)
{
    platform::DeferredTermination deferred;
    for (const bool endsBeforeTheWait : {false, true}) {
        SCOPED_TRACE(endsBeforeTheWait ? "the work ended before the wait" : "the work ends during the wait");
        auto gate = std::make_shared<Gate>();
        platform::Work work([gate](platform::WorkControl&) { gate->waitOpen(); });
        work.notifyOnFinish(&platform::DeferredTermination::wake);
        const Clock::time_point start = Clock::now();
        if (endsBeforeTheWait) {
            gate->openIt();
            while (!work.isFinished())
                deferred.waitForSignal(Clock::now() + std::chrono::minutes(1));
        } else {
            // Opened by the first wait's own end: a wait that is woken by nothing lasts its minute.
            std::thread opener([gate] { gate->openIt(); });
            while (!work.isFinished())
                deferred.waitForSignal(Clock::now() + std::chrono::minutes(1));
            opener.join();
        }
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(deferred.signal(), 0);
    }
    // Asked of a Work that has ended already, the notice comes at once.
    platform::Work ended([](platform::WorkControl&) {});
    ended.notifyOnFinish(&platform::DeferredTermination::wake);
    while (!ended.isFinished())
        deferred.waitForSignal(Clock::now() + std::chrono::minutes(1));
    bool told = false;
    ended.notifyOnFinish([&] { told = true; });
    EXPECT_TRUE(told);
}

// In a process of its own: the signals end it.
TEST(DeferredTerminationDeathTest, ASignalEndsTheWaitAndASecondOneLeavesWithTheNote)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::exitOnTerminationSignals();
            platform::DeferredTermination deferred;
            platform::DeferredTermination::setLeavingNote("vigilo-cli test: left at once; the server goes on");
            ::kill(::getpid(), SIGTERM);
            if (deferred.waitForSignal(std::nullopt) != SIGTERM)
                std::_Exit(3);
            ::kill(::getpid(), SIGINT);
            deferred.waitForSignal(Clock::now() + std::chrono::minutes(1));
            std::_Exit(4);   // the second signal did not end the program
        },
        ::testing::ExitedWithCode(128 + SIGINT), "vigilo-cli test: left at once; the server goes on\n");
}
