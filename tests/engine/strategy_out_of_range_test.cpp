// A price outside the range through the step: the clearing sale and its row for every outcome,
// the stop record, and sequences of excursions (one handling per excursion and bound).
#include <gtest/gtest.h>

#include <ostream>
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
using enginetest::Unknown;
using enginetest::UnreadState;

// Starts from BaseTask and sets cxcz to 1, which the tests here pair with a market sale of the
// whole holding when the price leaves the range, while BaseTask's cxcz 0 only records a stop. ymcs
// 2 and sccjl 0.5 are nonzero so that a reset to 0 can be told apart from no change.
vantorel::TaskRecord ClearingTask() {
    vantorel::TaskRecord task = BaseTask();  // range 2..10
    task.cxcz = 1;
    task.ymcs = 2;
    task.sccjl = 0.5;
    return task;
}

// One row per outcome of the clearing sale: confirm goes into jccjzt, outcome is the exchange's
// answer to the order, state is what a later state query returns, and status and content are the
// journal row expected for that pair.
struct ClearingCase {
    const char* name;
    int32_t confirm;
    exchanges::OrderOutcome outcome;
    exchanges::OrderState state;
    std::string status;
    std::string content;
    bool resets;            // ymcs and sccjl back to 0
    bool dueAgain = false;  // coins unsold: the bound is due again (after the clearing pause)
};
// Prints only the case name, so a failing case is reported by name and not as the struct's raw
// bytes.
void PrintTo(const ClearingCase& c, std::ostream* os) { *os << c.name; }

class ClearingOutcomeTest : public ::testing::TestWithParam<ClearingCase> {};

// Price 11 is above the upper bound 10. This checks that each outcome gets one market sale of the
// whole holding, one SMS, one sound and one 区间超限 row, and then checks how the bound flags and
// counters end.
TEST_P(ClearingOutcomeTest, UpperBoundSale) {
    const ClearingCase& c = GetParam();
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = ClearingTask();
    task.jccjzt = c.confirm;
    bench.exchange.outcomes = {c.outcome};
    bench.exchange.state = c.state;
    // Holding reads are served in order: 3 is read before the sale and decides its amount, and 0
    // is read after it, which is the available quantity asserted at the end.
    bench.exchange.holdings = {Holding(3), Holding(0)};

    const engine::StepResult result = bench.StepAndRead(task, 11);

    ASSERT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.exchange.orders[0].type, "sell-market");
    EXPECT_EQ(bench.exchange.orders[0].amount, "3");
    EXPECT_EQ(bench.exchange.orders[0].price, "");
    ASSERT_EQ(bench.sms.sent.size(), 1u);
    EXPECT_EQ(bench.sms.sent[0].content, "您好，btc_usdt区间超限，执行卖出，当前价11");
    EXPECT_EQ(bench.sound.played, std::vector<std::string>{"2.mp3"});
    ASSERT_EQ(bench.journal.rows.size(), 1u);
    EXPECT_EQ(bench.journal.rows[0].attribute, "区间超限");
    EXPECT_EQ(bench.journal.rows[0].content, c.content);
    EXPECT_EQ(bench.journal.rows[0].status, c.status);
    // The upper flag is set once the bound is handled. Only the partly filled cancel leaves coins
    // unsold, so that case keeps the flag at 0 and the bound stays due.
    EXPECT_EQ(result.task.qjsx.crossed, c.dueAgain ? 0 : 1);
    EXPECT_EQ(result.task.qjxx.crossed, 0);
    // Every outcome but the refused order resets ymcs and sccjl, while sccjj keeps 8 in all of
    // them.
    EXPECT_EQ(result.task.ymcs, c.resets ? 0 : 2);
    EXPECT_EQ(result.task.sccjl, c.resets ? 0 : 0.5);
    EXPECT_EQ(result.task.sccjj, 8);  // never moved outside the range
    EXPECT_EQ(result.task.rwxx.sl.available, 0);
}

// Seven outcomes. Unconfirmed sets confirm 0, so its row says 未确认成交 rather than waiting on a
// query. Refused is the only case with resets false, and Unknown resets just like a fill.
INSTANTIATE_TEST_SUITE_P(
    Table, ClearingOutcomeTest,
    ::testing::Values(
        ClearingCase{"Filled", 1, Accepted("9"), FilledState(), "完全成交",
                     "达到区间上限临界值10，共卖出3当前价格：11，已清空！（订单号：9）", true},
        ClearingCase{"StillOpen", 1, Accepted("9"), OpenState(), "未知",
                     "达到区间上限临界值10，共卖出3，当前价格：11，交易所已接受订单（订单号：9），等待查询成交",
                     true},
        ClearingCase{
            "StateUnreadable", 1, Accepted("9"), UnreadState("交易所返回HTTP 502"), "未知",
            "达到区间上限临界值10，共卖出3，当前价格：11，交易所已接受订单（订单号：9），等待查询成交", true},
        ClearingCase{
            "CancelledAfterAPartialFill", 1, Accepted("9"), EndedState("1"), "未成交",
            "达到区间上限临界值10，共卖出3，当前价格：11，交易所已结束订单（订单号：9），未完全成交，已成交1，"
            "区间超限卖出暂停1分钟",
            true, true},
        ClearingCase{"Unconfirmed", 0, Accepted("9"), UnreadState(), "未知",
                     "达到区间上限临界值10，共卖出3，当前价格：11，交易所已接受订单（订单号：9），未确认成交",
                     true},
        ClearingCase{"Refused", 1, Refused("余额不足"), UnreadState(), "未成交",
                     "达到区间上限临界值10，共卖出3，当前价格：11，余额不足!", false},
        ClearingCase{
            "Unknown", 1, Unknown("下单无应答，订单状态未知，请到交易所核实"), UnreadState(), "未知",
            "达到区间上限临界值10，共卖出3，当前价格：11，下单无应答，订单状态未知，请到交易所核实！", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Price 1.5 is below the lower bound 2, so the row names the lower bound and only qjxx is flagged.
// With no outcome queued, the bench's own order id order-1 appears in the text. The task is
// checked in place, so StepAndRead updates the caller's task.
TEST(OutOfRangeTest, LowerBoundSaleText) {
    StepBench bench;
    vantorel::TaskRecord task = ClearingTask();
    bench.exchange.holdings = {Holding(3), Holding(0)};
    bench.StepAndRead(task, 1.5);
    ASSERT_EQ(bench.journal.rows.size(), 1u);
    EXPECT_EQ(bench.journal.rows[0].content,
              "达到区间下限临界值2，共卖出3，当前价格：1.5，已清空！（订单号：order-1）");
    EXPECT_EQ(task.qjxx.crossed, 1);
    EXPECT_EQ(task.qjsx.crossed, 0);
}

// With cxcz 0, the first step below the range writes one stop row. The second step at 1.2 is the
// same excursion and adds nothing. Neither step places an order, sends an SMS, plays a sound or
// reads the balance, and the task stays running.
TEST(OutOfRangeTest, StopRecordOncePerExcursion) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = BaseTask();  // cxcz 0
    bench.Step(task, 1.5);
    bench.Step(task, 1.2);
    ASSERT_EQ(bench.journal.rows.size(), 1u);
    EXPECT_EQ(bench.journal.rows[0].attribute, "区间超限");
    EXPECT_EQ(bench.journal.rows[0].content, "达到区间临界值2当前价格：1.5已停止！");
    EXPECT_EQ(bench.journal.rows[0].status, "未知");
    EXPECT_TRUE(bench.exchange.orders.empty());
    EXPECT_TRUE(bench.sms.sent.empty());
    EXPECT_TRUE(bench.sound.played.empty());
    EXPECT_EQ(bench.exchange.balance_reads, 0);
    EXPECT_EQ(task.rwxx.rwzt, 1);  // the task keeps running
}

// Clearing is on but the holding reads 0. A stop row is recorded instead of a sale, only once
// across 11 and 12, and ymcs stays 2.
TEST(OutOfRangeTest, ClearingWithNothingHeldRecordsAStop) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = ClearingTask();
    bench.exchange.holding = Holding(0);
    bench.Step(task, 11);
    bench.Step(task, 12);
    ASSERT_EQ(bench.journal.rows.size(), 1u);
    EXPECT_EQ(bench.journal.rows[0].content, "达到区间临界值10当前价格：11已停止！");
    EXPECT_TRUE(bench.exchange.orders.empty());
    EXPECT_TRUE(bench.sms.sent.empty());
    EXPECT_TRUE(bench.sound.played.empty());
    EXPECT_EQ(task.ymcs, 2);
}

// With 2 amount decimals, 0.004 cuts to 0.00. No order goes out, and the step records the same
// stop row as an empty holding.
TEST(OutOfRangeTest, DustThatCutsToZeroIsNotCleared) {
    StepBench bench;
    vantorel::TaskRecord task = ClearingTask();
    bench.exchange.amount_decimals = 2;
    bench.exchange.holding = Holding(0.004);
    bench.Step(task, 11);
    EXPECT_TRUE(bench.exchange.orders.empty());
    ASSERT_EQ(bench.journal.rows.size(), 1u);
    EXPECT_EQ(bench.journal.rows[0].content, "达到区间临界值10当前价格：11已停止！");
}

// The step reads the account and does not rely on rwxx.sl, so 3 is sold although the stored value
// is 0.
TEST(OutOfRangeTest, ReadsTheHoldingBeforeDeciding) {
    // The stored holding says 0 (stale); the account holds 3: the stop-loss still sells.
    StepBench bench;
    vantorel::TaskRecord task = ClearingTask();
    task.rwxx.sl = Holding(0);
    bench.exchange.holding = Holding(3);
    bench.Step(task, 1.5);
    ASSERT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.exchange.orders[0].amount, "3");
}

// A fresh read of 0 outweighs the stored 2.5. A stop is recorded instead of a sale, and the stored
// holding becomes 0.
TEST(OutOfRangeTest, AHoldingReadAsNothingRecordsTheStop) {
    // The task last held 2.5; the coins were sold by hand: no sale the exchange would refuse.
    StepBench bench;
    vantorel::TaskRecord task = ClearingTask();
    task.rwxx.sl = Holding(2.5);
    bench.exchange.holding = Holding(0);
    bench.Step(task, 1.5);
    EXPECT_TRUE(bench.exchange.orders.empty());
    ASSERT_EQ(bench.journal.rows.size(), 1u);
    EXPECT_EQ(bench.journal.rows[0].content, "达到区间临界值2当前价格：1.5已停止！");
    EXPECT_EQ(task.rwxx.sl, Holding(0));
}

// Both queued reads fail, so the steps at 11 and 11.5 write nothing, flag nothing and keep the
// stored 2.5. The third step falls through to holding, reads 2.5, and sells it.
TEST(OutOfRangeTest, AnUnreadableHoldingDecidesNothingUntilItCanBeRead) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = ClearingTask();
    task.rwxx.sl = Holding(2.5);
    // The queue answers first; once it is empty, holding answers every later read.
    bench.exchange.holdings = {std::nullopt, std::nullopt};
    bench.exchange.holding = Holding(2.5);
    for (double price : {11.0, 11.5}) {
        const engine::StepResult result = bench.Step(task, price);
        EXPECT_EQ(result.journalRows + result.ordersPlaced, 0) << price;
    }
    EXPECT_TRUE(bench.exchange.orders.empty());
    EXPECT_TRUE(bench.journal.writes.empty()) << "no stop record";
    EXPECT_TRUE(bench.sms.sent.empty());
    EXPECT_TRUE(bench.sound.played.empty());
    EXPECT_EQ(task.qjsx.crossed, 0) << "no flag: the next pass tries again";
    EXPECT_EQ(task.rwxx.sl, Holding(2.5)) << "the last holding is kept";
    // The account answers again: the stop-loss sells what it holds.
    bench.Step(task, 11.5);
    ASSERT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.exchange.orders[0].amount, "2.5");
    EXPECT_EQ(task.qjsx.crossed, 1);
}

// failWithTask makes the combined write of the row and the task fail, so the flag is not set in
// memory either. The next step then writes them as one "with task" write, carrying that step's
// price 11.5 and the flagged task equal to the result.
TEST(OutOfRangeTest, TheStopRecordAndTheFlagAreWrittenTogetherOrNotAtAll) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();  // cxcz 0
    bench.journal.failWithTask = true;
    bench.Step(task, 11);
    EXPECT_EQ(task.qjsx.crossed, 0) << "not written: the next pass tries again";
    bench.journal.failWithTask = false;
    const engine::StepResult result = bench.Step(task, 11.5);
    ASSERT_EQ(bench.journal.Kinds(), std::vector<std::string>{"with task"});
    const auto& write = bench.journal.writes[0];
    EXPECT_EQ(write.row.content, "达到区间临界值10当前价格：11.5已停止！");
    ASSERT_TRUE(write.task);
    EXPECT_EQ(write.task->qjsx.crossed, 1);
    EXPECT_EQ(write.task->qjxx.crossed, 0);
    EXPECT_EQ(*write.task, result.task);
}

// When the decimals are unknown, no cut is applied and 0.004 is sent as it is, so the exchange
// decides whether to accept it.
TEST(OutOfRangeTest, UnknownDecimalsLeaveTheDecisionToTheOrder) {
    StepBench bench;
    vantorel::TaskRecord task = ClearingTask();
    bench.exchange.amount_decimals = std::nullopt;
    bench.exchange.holding = Holding(0.004);
    bench.Step(task, 11);
    ASSERT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.exchange.orders[0].amount, "0.004");
}

// Two balance reads come from the clearing at 11. The step at 11.5 is the same excursion and adds
// no read. The step at 8 is inside the range and clears the flag, so 10.5 starts a new excursion
// that sells 2 with its own row, SMS and sound.
TEST(OutOfRangeTest, AboveAboveInsideAbove) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = ClearingTask();
    bench.exchange.holdings = {Holding(3), Holding(0)};
    bench.Step(task, 11);    // clears
    bench.Step(task, 11.5);  // handled already: nothing, not even a balance read
    EXPECT_EQ(bench.exchange.balance_reads, 2);
    bench.exchange.holding = Holding(2);
    bench.Step(task, 8);  // inside: flags cleared
    EXPECT_EQ(task.qjsx.crossed, 0);
    bench.Step(task, 10.5);  // a new excursion
    ASSERT_EQ(bench.exchange.orders.size(), 2u);
    EXPECT_EQ(bench.exchange.orders[1].amount, "2");
    EXPECT_EQ(bench.journal.rows.size(), 2u);
    EXPECT_EQ(bench.sms.sent.size(), 2u);
    EXPECT_EQ(bench.sound.played.size(), 2u);
}

// The four reads go 3 and 1 to the upper clearing and 1 and 0 to the lower one. Going straight
// from above to below leaves qjsx set, because only a step inside the range clears it, and the
// lower bound is handled as a new bound with order-2.
TEST(OutOfRangeTest, AboveThenStraightBelow) {
    StepBench bench;
    vantorel::TaskRecord task = ClearingTask();
    bench.exchange.holdings = {Holding(3), Holding(1), Holding(1), Holding(0)};
    bench.StepAndRead(task, 11);
    bench.StepAndRead(task, 1.5);
    ASSERT_EQ(bench.exchange.orders.size(), 2u);
    EXPECT_EQ(bench.exchange.orders[1].amount, "1");
    EXPECT_EQ(bench.journal.rows[1].content,
              "达到区间下限临界值2，共卖出1，当前价格：1.5，已清空！（订单号：order-2）");
    EXPECT_EQ(task.qjsx.crossed, 1);  // until a step inside the range
    EXPECT_EQ(task.qjxx.crossed, 1);
}

// The bounds are swapped (upper 2, lower 10), so price 5 lies beyond both. The upper bound is
// handled first, then the lower, with two orders of 3 and two rows, but only one SMS and one sound
// for the step.
TEST(OutOfRangeTest, LowerBoundAboveUpperReachesBothInOneStep) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = ClearingTask();
    task.qjsx = {2, 0};
    task.qjxx = {10, 0};
    bench.exchange.holdings = {Holding(3), Holding(0), Holding(0)};
    bench.Step(task, 5);
    ASSERT_EQ(bench.exchange.orders.size(), 2u);
    EXPECT_EQ(bench.exchange.orders[0].amount, "3");
    EXPECT_EQ(bench.exchange.orders[1].amount, "3");
    ASSERT_EQ(bench.journal.rows.size(), 2u);
    EXPECT_EQ(bench.journal.rows[0].content.rfind("达到区间上限临界值2", 0), 0u);
    EXPECT_EQ(bench.journal.rows[1].content.rfind("达到区间下限临界值10", 0), 0u);
    EXPECT_EQ(bench.sms.sent.size(), 1u);
    EXPECT_EQ(bench.sound.played.size(), 1u);
}

// After the refusal, the flag marks the bound handled. Later steps at 11.5, 12 and 10.5 are all
// above 10 and place no second order or notice, and the counters keep their values.
TEST(OutOfRangeTest, RefusedClearingIsNotRepeatedNorNotifiedAgain) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = ClearingTask();
    bench.exchange.holding = Holding(3);
    bench.exchange.outcomes = {Refused("交易暂停")};
    bench.Step(task, 11);
    for (double price : {11.5, 12.0, 10.5}) bench.Step(task, price);
    EXPECT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.sms.sent.size(), 1u);
    EXPECT_EQ(bench.sound.played.size(), 1u);
    EXPECT_EQ(task.qjsx.crossed, 1);
    EXPECT_EQ(task.ymcs, 2);
    EXPECT_EQ(task.sccjl, 0.5);
}

// ymcs 0 lets the step at 7.2 place a buy, and the first OpenState keeps it in flight. At 11 the
// clearing still sells the 3 the exchange reports, even though the buy is open.
TEST(OutOfRangeTest, AnOrderInFlightNeverHoldsBackTheClearing) {
    StepBench bench;
    vantorel::TaskRecord task = ClearingTask();
    task.ymcs = 0;
    bench.exchange.holdings = {Holding(3), Holding(3), Holding(3)};
    bench.exchange.states = {OpenState(), OpenState()};
    bench.StepAndRead(task, 7.2);  // a buy, still open
    ASSERT_EQ(bench.journal.inFlight.size(), 1u);

    bench.exchange.holding = Holding(3);
    bench.StepAndRead(task, 11);  // the buy asked about again (open); the clearing read filled
    ASSERT_EQ(bench.exchange.orders.size(), 2u);
    EXPECT_EQ(bench.exchange.orders[1].type, "sell-market");
    EXPECT_EQ(bench.exchange.orders[1].amount, "3") << "what the exchange reports available";
    EXPECT_EQ(bench.journal.rows[1].status, "完全成交");
    EXPECT_EQ(task.qjsx.crossed, 1);

    // The buy fills afterwards: it counts on the task as the clearing left it.
    bench.exchange.states = {FilledState()};
    // Follow settles the buy on the task as the clearing left it: ymcs 1, sccjj 7.2, and the upper
    // flag still set, with no new order.
    bench.Follow(task);
    EXPECT_EQ(bench.journal.rows[0].status, "完全成交");
    EXPECT_EQ(task.ymcs, 1);
    EXPECT_EQ(task.sccjj, 7.2);
    EXPECT_EQ(task.qjsx.crossed, 1);
    EXPECT_EQ(bench.exchange.orders.size(), 2u);
}

// The exchange cancels the clearing with nothing sold: the bound is due again once the clearing
// pause has passed, and the sale goes again without its notices.
TEST(OutOfRangeTest, AClearingEndedUnsoldIsSoldAgainAfterTheClearingPause) {
    // The ended order sold nothing, so the row says 未成交 and the flag stays 0. Two 30'000 advances
    // of ticks.now make up the pause, which the row text in the table above gives as one minute.
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = ClearingTask();
    bench.exchange.holding = Holding(3);
    bench.exchange.states = {EndedState()};
    bench.StepAndRead(task, 11);
    ASSERT_EQ(bench.journal.rows.size(), 1u);
    EXPECT_EQ(bench.journal.rows[0].status, "未成交");
    EXPECT_EQ(task.qjsx.crossed, 0);

    // Halfway through the pause, a step above the bound neither sells nor marks the flag.
    bench.ticks.now += 30'000;  // within the pause
    bench.Step(task, 11.5);
    EXPECT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(task.qjsx.crossed, 0) << "nothing marked while held";
    // Once the pause has passed, a second market sale goes out and the flag is set. It sends no
    // new SMS or sound, so each count stays at 1.
    bench.ticks.now += 30'000;
    bench.Step(task, 11.5);
    ASSERT_EQ(bench.exchange.orders.size(), 2u);
    EXPECT_EQ(bench.exchange.orders[1].type, "sell-market");
    EXPECT_EQ(task.qjsx.crossed, 1);
    EXPECT_EQ(bench.sms.sent.size(), 1u);
    EXPECT_EQ(bench.sound.played.size(), 1u);
}

// A stop request ends the step before the clearing: no order is placed, and the bound stays
// unflagged for a later step.
TEST(OutOfRangeTest, StopBeforeTheClearingLeavesTheBoundForLater) {
    StepBench bench;
    vantorel::TaskRecord task = ClearingTask();
    bench.exchange.holding = Holding(3);
    bench.stop.stop = true;
    const engine::StepResult result = bench.Step(task, 11);
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(bench.exchange.orders.empty());
    EXPECT_EQ(task.qjsx.crossed, 0);
}

}  // namespace
