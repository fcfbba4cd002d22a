#include "platform/message_pump.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/managed_thread.h"

namespace {

TEST(MessagePump, StopRequestCutsAWaitShort) {
    platform::ManagedThread thread;
    std::atomic<bool> finished{false};
    thread.Start("sleeper", [&] {
        platform::WaitMilliseconds(60'000);
        finished = true;
    });
    const auto start = std::chrono::steady_clock::now();
    thread.Stop();
    EXPECT_TRUE(finished.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(thread.Running());
}

TEST(MessagePump, SleepHookReceivesTheWaitAndNonPositiveWaitsReturnAtOnce) {
    std::vector<int64_t> waits;
    platform::SetSleepHook([&](int64_t ms, std::stop_token) { waits.push_back(ms); });
    platform::WaitMilliseconds(3000);
    platform::WaitMilliseconds(0);
    platform::WaitMilliseconds(-5);
    platform::SetSleepHook(nullptr);
    EXPECT_EQ(waits, (std::vector<int64_t>{3000}));
}

}  // namespace
