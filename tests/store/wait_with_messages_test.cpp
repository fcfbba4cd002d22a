// The wait's units, its sleep off the UI thread, its event processing on it, and its end on a stop.
#include "client/store/wait_with_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stop_token>
#include <vector>

#include "platform/managed_thread.h"
#include "platform/message_pump.h"

namespace {

struct WaitCase {
    std::optional<int32_t> amount;
    std::optional<int32_t> unit;
    int64_t milliseconds;
};

const WaitCase kWaitCases[] = {
    {3, 1, 3000},
    {2, 2, 120000},
    {1, 3, 3600000},
    {250, std::nullopt, 250},
    {4, 7, 28},  // another unit is its own milliseconds per unit
    {0, 1, 0},
    {-5, 1, -5000},
    {std::nullopt, std::nullopt, 324000000000000},  // 18000000 x 18000000: for ever in practice
    {std::nullopt, 1, 0},
};

TEST(WaitWithMessages, WaitUnits) {
    for (const auto& c : kWaitCases)
        EXPECT_EQ(vantorel::WaitWithMessagesMilliseconds(c.amount, c.unit), c.milliseconds)
            << c.amount.value_or(-999) << " / " << c.unit.value_or(-999);

    // Off the UI thread the wait sleeps exactly that long; nothing for a wait of 0 or less.
    std::vector<int64_t> slept;
    platform::SetSleepHook([&](int64_t ms, std::stop_token) { slept.push_back(ms); });
    EXPECT_TRUE(vantorel::WaitWithMessages(3, 1));
    EXPECT_TRUE(vantorel::WaitWithMessages(0, 1));
    EXPECT_TRUE(vantorel::WaitWithMessages(-5, 1));
    EXPECT_TRUE(vantorel::WaitWithMessages(4, 7));
    platform::SetSleepHook(nullptr);
    EXPECT_EQ(slept, (std::vector<int64_t>{3000, 28}));
}

// A UI thread whose pump records the waits it is asked to process.
class RecordingPump final : public platform::MessagePump {
public:
    bool IsUiThread() const override { return true; }
    void ProcessPending() override {}
    void WaitProcessing(int64_t ms) override { waits.push_back(ms); }
    std::vector<int64_t> waits;
};

TEST(WaitWithMessages, WaitOnTheUiThreadProcessesItsEvents) {
    RecordingPump pump;
    platform::SetMessagePump(&pump);
    vantorel::WaitWithMessages(2, 2);
    platform::SetMessagePump(nullptr);
    EXPECT_EQ(pump.waits, (std::vector<int64_t>{120000}));
}

TEST(WaitWithMessages, AnEndlessWaitEndsWhenItsThreadIsStopped) {
    platform::ManagedThread thread;
    std::atomic<bool> returned{false};
    thread.Start("waiter", [&] {
        vantorel::WaitWithMessages();
        returned = true;
    });
    thread.Stop();
    EXPECT_TRUE(returned.load());
}

}  // namespace
