// The pause after a refused order, through the step on a fake clock: no order of that kind within
// the pause, a pause that doubles up to 30 minutes, one SMS and sound per run of refusals, one
// journal row per refused order, what ends a run (an order that advances the task, a save), an
// accepted order followed rather than paused, and clearings paused apart from the sales.
#include "client/engine/order_backoff.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "step_fixture.h"

namespace {

using enginetest::Accepted;
using enginetest::BaseTask;
using enginetest::EndedState;
using enginetest::FilledState;
using enginetest::Holding;
using enginetest::OpenState;
using enginetest::Refused;
using enginetest::StepBench;

constexpr int64_t kMinute = 60 * 1000;
constexpr int64_t kPass = 3000;  // the worker's pause between passes

TEST(OrderBackoffTest, PausesDoubleUpToHalfAnHour) {
    std::vector<int64_t> pauses;
    for (int32_t refusals = 1; refusals <= 8; ++refusals) pauses.push_back(engine::RefusalPauseMs(refusals));
    EXPECT_EQ(pauses, (std::vector<int64_t>{1 * kMinute, 2 * kMinute, 4 * kMinute, 8 * kMinute, 16 * kMinute,
                                            30 * kMinute, 30 * kMinute, 30 * kMinute}));
    EXPECT_EQ(engine::RefusalPauseMs(1000), 30 * kMinute);
}

// The runs as data.db keeps them, in memory.
class MemoryPauses final : public engine::PauseKeeper {
public:
    std::vector<engine::KeptPause> kept;
    bool unreadable = false;
    std::optional<std::vector<engine::KeptPause>> Load() override {
        if (unreadable) return std::nullopt;
        return kept;
    }
    void Forget(int32_t rwid) override {
        std::erase_if(kept, [&](const auto& k) { return k.rwid == rwid; });
    }
    // What an order's record writes of task `rwid`'s runs: they replace those on record.
    void Replace(int32_t rwid, const std::vector<engine::KeptPause>& runs) {
        Forget(rwid);
        kept.insert(kept.end(), runs.begin(), runs.end());
    }
};

// A program started again finds the pauses of the one before: the rest of a pause holds, and what
// goes after it goes without notices; a reset (an order that advanced, a save) forgets them; a pause
// kept on an earlier boot, whose end lies further ahead than its own length, holds no longer than
// that length from now.
TEST(OrderBackoffTest, KeptPausesOutliveTheProgram) {
    using Gate = engine::OrderBackoff::Gate;
    using engine::OrderSide;
    const int64_t t0 = 10 * kMinute;
    MemoryPauses data;
    {
        engine::OrderBackoff before(&data);
        EXPECT_EQ(before.Refused(7, OrderSide::Buy, t0), 1 * kMinute);
        EXPECT_EQ(before.Refused(7, OrderSide::Buy, t0 + kMinute), 2 * kMinute);
        before.Refused(8, OrderSide::Clearing, t0);
        EXPECT_TRUE(data.kept.empty()) << "a refusal's record writes its pause, not the backoff";
        for (const int32_t rwid : {7, 8}) data.Replace(rwid, before.RunsOf(rwid));
    }
    struct Case {
        const char* name;
        int32_t rwid;
        OrderSide side;
        int64_t now;
        Gate gate;
    } cases[] = {
        {"WithinTheRest", 7, OrderSide::Buy, t0 + 2 * kMinute, Gate::kHeld},
        {"AfterItWithoutNotices", 7, OrderSide::Buy, t0 + 3 * kMinute, Gate::kRetry},
        {"TheOtherSidesOpen", 7, OrderSide::Sell, t0 + 2 * kMinute, Gate::kOpen},
        {"AnotherTasksClearing", 8, OrderSide::Clearing, t0 + 30'000, Gate::kHeld},
        // A new boot: the steps' clock started again near 0.
        {"AnEarlierBootsPauseHoldsItsLengthFromNow", 8, OrderSide::Clearing, 1000, Gate::kHeld},
        {"AndNoLonger", 8, OrderSide::Clearing, 1000 + kMinute, Gate::kRetry},
    };
    engine::OrderBackoff after(&data);
    for (const Case& c : cases) EXPECT_EQ(after.Check(c.rwid, c.side, c.now), c.gate) << c.name;
    // The next refusal continues the run: 4 minutes.
    EXPECT_EQ(after.Refused(7, OrderSide::Buy, t0 + 3 * kMinute), 4 * kMinute);
    // An order that advances the task ends its runs in memory; its record forgets them on record.
    engine::OrderBackoff advanced(&data);
    EXPECT_TRUE(advanced.Advanced(8));
    EXPECT_TRUE(advanced.RunsOf(8).empty());
    EXPECT_EQ(data.kept.size(), 2u) << "nothing written by the backoff";
    EXPECT_FALSE(advanced.Advanced(8)) << "nothing left to forget";

    // A save forgets them on record itself.
    after.Reset(7);
    engine::OrderBackoff again(&data);
    EXPECT_EQ(again.Check(7, OrderSide::Buy, t0 + 4 * kMinute), Gate::kOpen)
        << "a reset forgets the kept run";
    EXPECT_EQ(again.Check(8, OrderSide::Clearing, 1000 + 30'000), Gate::kHeld);

    // Runs that could not be read are forgotten on record by a reset all the same.
    data.unreadable = true;
    engine::OrderBackoff unread(&data);
    unread.Reset(8);
    data.unreadable = false;
    EXPECT_TRUE(data.kept.empty());
}

// A task whose every buy the exchange refuses, stepped every pass for `minutes` of the fake clock.
struct RefusedHour {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();

    explicit RefusedHour(int64_t minutes) {
        bench.settings.SmsReminderOn = 1;
        bench.exchange.outcomes.assign(1000, Refused("账户余额不足"));
        const int64_t end = bench.ticks.now + minutes * kMinute;
        while (bench.ticks.now < end) {
            bench.Step(task, 7.2);
            bench.ticks.now += kPass;
        }
    }
    // Minutes from the start at which orders left.
    std::vector<int64_t> OrderMinutes() const {
        std::vector<int64_t> minutes;
        for (const auto& order : bench.exchange.orders)
            minutes.push_back((order.at_ms - 1'000'000) / kMinute);
        return minutes;
    }
};

TEST(OrderBackoffTest, ARefusalThatDoesNotGoAwayCostsAFewOrdersAnHourAndOneNotice) {
    RefusedHour hour(60);
    EXPECT_EQ(hour.OrderMinutes(), (std::vector<int64_t>{0, 1, 3, 7, 15, 31}));
    EXPECT_EQ(hour.bench.sms.sent.size(), 1u) << "one SMS for the run";
    EXPECT_EQ(hour.bench.sound.played.size(), 1u) << "one sound for the run";
    ASSERT_EQ(hour.bench.journal.rows.size(), 6u) << "one row per refused order";
    for (const auto& row : hour.bench.journal.rows) EXPECT_EQ(row.status, "余额不足");
    EXPECT_EQ(hour.task.ymcs, 0);
    EXPECT_EQ(hour.task.sccjj, 8);

    // From then on every 30 minutes.
    RefusedHour longer(180);
    EXPECT_EQ(longer.OrderMinutes(), (std::vector<int64_t>{0, 1, 3, 7, 15, 31, 61, 91, 121, 151}));
    EXPECT_EQ(longer.bench.sms.sent.size(), 1u);
}

// An order the exchange accepted may stay on its book: it is followed, never sent again and never
// paused, and asked less often as it ages; once the exchange says it ended with nothing filled the
// buys pause as after a refusal, and the buy after the pause goes without its notices.
TEST(OrderBackoffTest, AnOrderLeftOpenIsFollowedNotSentAgainAndAskedLessOftenAsItAges) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = BaseTask();
    bench.exchange.state = OpenState();
    const int64_t start = bench.ticks.now;
    const auto reads_until = [&](int64_t minutes) {
        while (bench.ticks.now < start + minutes * kMinute) {
            bench.Step(task, 7.2);
            bench.ticks.now += kPass;
        }
        return bench.exchange.state_queries.size();
    };
    // Every pass from the feedback delay (5 s) to the first minute: 18 passes 3 s apart.
    const size_t first_minute = reads_until(1);
    EXPECT_EQ(first_minute, 18u);
    // Every 30 s up to 10 minutes, every 2 minutes after.
    const size_t ten_minutes = reads_until(10);
    EXPECT_EQ(ten_minutes - first_minute, 18u);
    EXPECT_EQ(reads_until(60) - ten_minutes, 25u);
    EXPECT_EQ(bench.exchange.orders.size(), 1u);
    ASSERT_EQ(bench.journal.rows.size(), 1u);
    EXPECT_EQ(bench.journal.rows[0].status, "未知");
    EXPECT_EQ(bench.sms.sent.size(), 1u);
    EXPECT_EQ(task.ymcs, 0) << "an order not filled does not advance the task";

    bench.exchange.states = {EndedState()};
    bench.exchange.state = FilledState();
    bench.ticks.now += 2 * kMinute;
    bench.Step(task, 7.2);
    EXPECT_EQ(bench.journal.rows[0].status, "未成交");
    EXPECT_EQ(bench.exchange.orders.size(), 1u) << "the buys pause after an order that ended unfilled";
    bench.ticks.now += engine::kFirstRefusalPauseMs;
    bench.Step(task, 7.2);
    EXPECT_EQ(bench.exchange.orders.size(), 2u);
    EXPECT_EQ(bench.sms.sent.size(), 1u) << "one notice for the run";
}

TEST(OrderBackoffTest, AHeldStepChangesNothingButItsStatistics) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = BaseTask();
    bench.exchange.outcomes = {Refused("账户余额不足")};
    bench.Step(task, 7.2);
    bench.journal.Clear();
    bench.ticks.now += kPass;
    const engine::StepResult held = bench.Step(task, 7.2);
    EXPECT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(held.ordersPlaced, 0);
    EXPECT_EQ(held.journalRows, 0);
    EXPECT_TRUE(bench.journal.writes.empty());
    EXPECT_EQ(bench.sms.sent.size(), 1u);
    EXPECT_EQ(bench.sound.played.size(), 1u);
    EXPECT_EQ(held.task.ymcs, 0);
    EXPECT_EQ(held.task.rwxx.dqj, 7.2);
}

TEST(OrderBackoffTest, EachSideHasItsOwnPause) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    bench.exchange.holding = Holding(3);
    bench.exchange.outcomes = {Refused("账户余额不足"), Accepted("s1")};
    bench.Step(task, 7.2);  // the buy is refused
    bench.ticks.now += kPass;
    bench.Step(task, 8.8);  // a sale is not held by it
    ASSERT_EQ(bench.exchange.orders.size(), 2u);
    EXPECT_EQ(bench.exchange.orders[1].type, "sell-market");
}

struct EndCase {
    const char* name;
    std::function<void(StepBench&, vantorel::TaskRecord&)> between;  // after the refused buy
    bool notifiesAgain;  // the next buy goes at once, with its SMS and sound
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RunEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEndTest, WhatEndsARunOfRefusals) {
    const EndCase& c = GetParam();
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = BaseTask();
    task.mrcs = 5;
    bench.exchange.holding = Holding(3);
    bench.exchange.outcomes = {Refused("账户余额不足")};
    bench.Step(task, 7.2);
    c.between(bench, task);
    bench.ticks.now += kPass;
    const size_t orders = bench.exchange.orders.size();
    const size_t sms = bench.sms.sent.size();
    const size_t sounds = bench.sound.played.size();
    task.sccjj = 8;  // a fall far enough again
    bench.Step(task, 7.2);
    EXPECT_EQ(bench.exchange.orders.size(), orders + (c.notifiesAgain ? 1 : 0));
    EXPECT_EQ(bench.sms.sent.size(), sms + (c.notifiesAgain ? 1 : 0));
    EXPECT_EQ(bench.sound.played.size(), sounds + (c.notifiesAgain ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunEndTest,
    ::testing::Values(
        EndCase{"NothingWithinThePause", [](auto&, auto&) {}, false},
        EndCase{"TheTaskIsSaved", [](auto& bench, auto& task) { bench.backoff.Reset(task.rwxx.rwid); }, true},
        EndCase{"ASaleAdvancesTheTask",
                [](auto& bench, auto& task) {
                    bench.exchange.outcomes = {Accepted("s1")};
                    bench.StepAndRead(task, 8.8);  // read filled
                },
                true},
        EndCase{"ARefusedSaleDoesNot",
                [](auto& bench, auto& task) {
                    bench.exchange.outcomes = {Refused("x")};
                    bench.Step(task, 8.8);
                },
                false},
        EndCase{"AnotherTasksSave", [](auto& bench, auto&) { bench.backoff.Reset(99); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderBackoffTest, ARetryTheExchangeTakesIsFollowedAndItsFillEndsTheRun) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = BaseTask();
    bench.exchange.outcomes = {Refused("账户余额不足"), Accepted("b2")};
    bench.exchange.states = {OpenState(), FilledState()};
    bench.Step(task, 7.2);
    bench.ticks.now += engine::kFirstRefusalPauseMs;
    bench.StepAndRead(task, 7.2);  // accepted, still open: no notices, it is a retry
    EXPECT_EQ(bench.exchange.orders.size(), 2u);
    EXPECT_EQ(bench.sms.sent.size(), 1u);
    bench.ticks.now += kPass;
    bench.Step(task, 7.2);  // its fill: the run ends
    EXPECT_EQ(bench.exchange.orders.size(), 2u);
    EXPECT_EQ(task.ymcs, 1);
    bench.exchange.outcomes = {Refused("账户余额不足")};
    bench.ticks.now += kPass;
    task.sccjj = 8;
    bench.Step(task, 7.2);
    EXPECT_EQ(bench.exchange.orders.size(), 3u) << "no pause left";
    EXPECT_EQ(bench.sms.sent.size(), 2u) << "a new run notifies again";
}

TEST(OrderBackoffTest, ARefusedClearingPausesClearingsNotSales) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = BaseTask();
    task.cxcz = 1;
    bench.exchange.holding = Holding(3);
    bench.exchange.outcomes = {Refused("x"), Refused("y")};
    bench.Step(task, 8.8);  // a refused sale
    bench.ticks.now += kPass;
    bench.Step(task, 11);  // the clearing is not held by the sales' pause
    ASSERT_EQ(bench.exchange.orders.size(), 2u);
    EXPECT_EQ(task.qjsx.crossed, 1);
    bench.ticks.now += engine::kFirstRefusalPauseMs;  // past the sales' first pause
    bench.StepAndRead(task, 8.8);                      // its fill is read
    ASSERT_EQ(bench.exchange.orders.size(), 3u) << "the refused clearing did not lengthen the sales' pause";
    EXPECT_EQ(bench.exchange.orders[2].type, "sell-market");

    // A new excursion within the clearings' pause sells nothing and marks nothing; after it, it
    // sells, without a second notice.
    bench.exchange.outcomes = {Refused("z")};
    bench.ticks.now += kPass;
    bench.Step(task, 11);  // refused again (the sale's fill ended the last run): a minute's pause
    ASSERT_EQ(bench.exchange.orders.size(), 4u);
    bench.ticks.now += kPass;
    bench.Step(task, 8);  // inside: the flags go down
    bench.ticks.now += kPass;
    bench.Step(task, 11);
    EXPECT_EQ(bench.exchange.orders.size(), 4u);
    EXPECT_EQ(task.qjsx.crossed, 0) << "the bound is tried again once the pause has passed";
    const size_t sms = bench.sms.sent.size();
    bench.ticks.now += engine::kFirstRefusalPauseMs;
    bench.Step(task, 11);
    ASSERT_EQ(bench.exchange.orders.size(), 5u);
    EXPECT_EQ(task.qjsx.crossed, 1);
    EXPECT_EQ(bench.sms.sent.size(), sms);
}

}  // namespace
