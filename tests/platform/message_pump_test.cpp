/*
 * Tests waits and stop handling. WaitMilliseconds ends early when its ManagedThread is stopped,
 * and a sleep hook can take the place of the real wait. A StopShield hides a stop request from
 * StopRequested for a limited section, and RunProcessingEvents runs its function on the caller
 * when there is no pump. The shield tests depend on order: a stop asked before or during a shield
 * takes effect once the shield's scope ends or its limit passes.
 */
#include "platform/message_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/managed_thread.h"
#include "platform/stop_shield.h"

namespace {

// The body waits 60 s, and Stop must end that wait within 5 s; finished being true shows the wait
// returned and the body ran to its end.
TEST(MessagePump, StopRequestCutsAWaitShort) {
    platform::ManagedThread thread;
    std::atomic<bool> finished{false};
    thread.Start("sleeper", [&] {
        platform::WaitMilliseconds(60'000);
        finished = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // Stop here also waits for the body, since finished is read right after it.
    thread.Stop();
    EXPECT_TRUE(finished.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(thread.Running());
}

TEST(MessagePump, SleepHookReceivesTheWaitAndNonPositiveWaitsReturnAtOnce) {
    std::vector<int64_t> waits;
    // The hook receives the requested milliseconds and the stop token and replaces the real wait,
    // so this test takes no time.
    platform::SetSleepHook([&](int64_t ms, std::stop_token) { waits.push_back(ms); });
    platform::WaitMilliseconds(3000);
    platform::WaitMilliseconds(0);
    platform::WaitMilliseconds(-5);
    platform::SetSleepHook(nullptr);
    // Only the 3000 ms wait reaches the hook; the 0 and -5 waits return before it is called.
    EXPECT_EQ(waits, (std::vector<int64_t>{3000}));
}

}  // namespace

// --- Stop shields -------------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs `body` on a managed thread that has already been asked to stop.
void RunStopped(const std::function<void()>& body) {
    // The stop is requested before the thread starts, so body begins already stopped.
    // RunWithStopToken makes that token the one StopRequested and WaitMilliseconds see on this
    // thread.
    std::stop_source source;
    source.request_stop();
    // The join keeps source and body, captured by reference, alive for the thread's whole run.
    std::thread([&] { platform::RunWithStopToken(source.get_token(), body); }).join();
}

TEST(StopShield, HoldsAStopBackForTheSectionOnly) {
    RunStopped([] {
        EXPECT_TRUE(platform::StopRequested());
        {
            // The 30 s limit is far beyond the test, so only the end of scope lifts the shield,
            // while StopAsked still reports the hidden request.
            platform::StopShield shield(std::chrono::seconds(30));
            EXPECT_FALSE(platform::StopRequested());
            EXPECT_TRUE(platform::StopShield::StopAsked());
            const auto start = Clock::now();
            platform::WaitMilliseconds(150);  // a feedback delay inside the section runs in full
            EXPECT_GE(Clock::now() - start, milliseconds(150));
        }
        // Once the shield is gone the stop is visible again, and a 60 s wait returns within the 5
        // s bound.
        EXPECT_TRUE(platform::StopRequested());
        const auto start = Clock::now();
        platform::WaitMilliseconds(60'000);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    });
}

// Here the stop arrives while the shielded 300 ms wait is running, and that wait must still last
// at least 300 ms.
TEST(StopShield, AStopAskedDuringAShieldedWaitTakesEffectAfterTheSection) {
    platform::ManagedThread thread;
    std::atomic<bool> in_section{false};
    // -1 means not yet measured; any measured value is zero or more.
    std::atomic<int64_t> waited_ms{-1};
    std::atomic<bool> stop_seen_after{false};
    thread.Start("shielded", [&] {
        {
            platform::StopShield shield(std::chrono::seconds(30));
            in_section = true;
            const auto start = Clock::now();
            platform::WaitMilliseconds(300);
            waited_ms = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        }
        stop_seen_after = platform::StopRequested();
        platform::WaitMilliseconds(60'000);  // ends at once: the stop is in effect again
    });
    while (!in_section) std::this_thread::sleep_for(milliseconds(1));
    thread.Stop();
    EXPECT_GE(waited_ms.load(), 300);
    EXPECT_TRUE(stop_seen_after.load());
}

TEST(StopShield, EndsAtItsLimitAndAnInnerShieldNeverOutlastsTheOuter) {
    RunStopped([] {
        // The outer limit is 100 ms. The inner shield's 30 s is capped by it, so the 60 s wait
        // ends about 100 ms in. The 90 ms to 10 s bounds leave room for timer slack.
        platform::StopShield outer(milliseconds(100));
        EXPECT_FALSE(platform::StopRequested());
        const auto start = Clock::now();
        {
            platform::StopShield inner(std::chrono::seconds(30));
            platform::WaitMilliseconds(60'000);  // cut at the outer shield's limit
        }
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, milliseconds(90));
        EXPECT_LT(waited, std::chrono::seconds(10));
        // After the outer limit has passed, the stop shows even though the outer shield is still
        // in scope.
        EXPECT_TRUE(platform::StopRequested());
    });
}

TEST(StopShield, AShieldedSleepHookGetsATokenThatNeverFires) {
    std::vector<bool> stoppable;
    platform::SetSleepHook(
        [&](int64_t, std::stop_token token) { stoppable.push_back(token.stop_requested()); });
    RunStopped([] {
        // Under the default shield, the token the hook gets must not report a stop even though the
        // thread was stopped, so the single recorded flag is false.
        platform::StopShield shield;
        platform::WaitMilliseconds(10);
    });
    platform::SetSleepHook(nullptr);
    EXPECT_EQ(stoppable, std::vector<bool>{false});
}

TEST(RunProcessingEvents, RunsInPlaceWithoutAPumpAndPassesExceptionsOn) {
    const auto caller = std::this_thread::get_id();
    std::thread::id ran_on;
    // Without a pump the function runs on the calling thread, and its exception reaches the
    // caller.
    platform::RunProcessingEvents([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, caller);
    EXPECT_THROW(platform::RunProcessingEvents([] { throw std::runtime_error("x"); }), std::runtime_error);
}

}  // namespace
