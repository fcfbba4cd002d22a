// Buying inside the range through the step: the order and its journal row for every outcome, how
// the outcome moves the task on (or not), an order followed across steps until it ends, the amount
// by multiple, the SMS notice and the sound, and the stop before and during an order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "client/engine/strategy_order.h"
#include "step_fixture.h"

namespace {

using enginetest::Accepted;
using enginetest::BaseTask;
using enginetest::EndedState;
using enginetest::FilledState;
using enginetest::OpenState;
using enginetest::Refused;
using enginetest::StepBench;
using enginetest::Unknown;
using enginetest::UnreadState;

// At 7.2 (the buy trigger of the base task) after a high of 8.
const std::string kTail = "上次成交价：8>>>满足条件条件-从8回落11.11% 从7.2反弹0.00%";
// Passed to Unknown as the exchange's text. The expected row carries it once, closed by "！". A
// different text, such as "HTTP 502" in UnknownWithAServerError, gets the same closing clause
// appended after it instead.
const std::string kNoAnswer = "下单无应答，订单状态未知，请到交易所核实";

// One row of the parameter table. The task fields and the fake exchange's answers go in; the
// expected single journal row and whether the task takes the buy come out.
struct BuyCase {
    const char* name;
    std::string price_type;  // mrxdjglx
    int32_t by_multiple;     // sfascmrgsd
    int32_t confirm;         // jccjzt
    // What the fake exchange answers to the one order the step places.
    exchanges::OrderOutcome outcome;
    std::vector<exchanges::OrderState> states;  // answers of the state queries
    // Expected status of that row after the step and the first state read of the next pass.
    std::string status;
    std::string content;  // the row; "{tail}" stands for its tail, which ends it when not given
    // True when the buy is taken at once: sccjj becomes 7.2, ymcs 1 and sccjl the ordered amount.
    // When false they must stay at 8, 0 and 1.
    bool advances;
};
// gtest calls this to print a parameter in failure messages, and only the case name is printed.
void PrintTo(const BuyCase& c, std::ostream* os) { *os << c.name; }

// Swaps the first "{tail}" (six characters) for kTail, or appends kTail when the marker is absent.
// Refused rows have no marker, so "…执行空买入！,当前价格：7.2" gets kTail added at its end; filled rows keep
// text such as "（订单号：A1）" after it.
std::string WithTail(std::string content) {
    const size_t at = content.find("{tail}");
    if (at == std::string::npos) return content + kTail;
    return content.replace(at, 6, kTail);
}

// Fixture for the table below; it adds nothing to TestWithParam.
class BuyOutcomeTest : public ::testing::TestWithParam<BuyCase> {};

TEST_P(BuyOutcomeTest, OrderRowAndTask) {
    const BuyCase& c = GetParam();
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.mrxdjglx = c.price_type;
    task.sfascmrgsd = c.by_multiple;
    // With ascmrslmr 2 and sccjl 1, a case that buys by multiple expects an amount of "2", the
    // others "1".
    task.ascmrslmr = 2;
    task.sccjl = 1;
    task.jccjzt = c.confirm;
    // One outcome per order placed. The states answer the state queries in order, and cases with
    // none expect no read.
    bench.exchange.outcomes = {c.outcome};
    bench.exchange.states = {c.states.begin(), c.states.end()};
    // Two holding reads. The second answers the read after the order, which is why the task shows
    // 1 available below.
    bench.exchange.holdings = {vantorel::PositionQuantity{0, 0, 0}, vantorel::PositionQuantity{1, 0, 1}};

    // The step, then the first state read in the next pass.
    const engine::StepResult result = bench.StepAndRead(task, 7.2);

    // Any price type other than "市价" is expected to give a limit order priced at 7.2. Market
    // orders carry an empty price.
    const bool limit = c.price_type != "市价";
    ASSERT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.exchange.orders[0].type, limit ? "buy-limit" : "buy-market");
    EXPECT_EQ(bench.exchange.orders[0].amount, c.by_multiple ? "2" : "1");
    EXPECT_EQ(bench.exchange.orders[0].price, limit ? "7.2" : "");
    // The sound plays for every outcome in the table, refusals and unknowns included.
    EXPECT_EQ(bench.sound.played, std::vector<std::string>{"1.mp3"});
    ASSERT_EQ(bench.journal.rows.size(), 1u);
    const vantorel::JournalRow& row = bench.journal.rows[0];
    EXPECT_EQ(row.market, "火币网");
    EXPECT_EQ(row.currency, "btc_usdt");
    EXPECT_EQ(row.object, "区间交易");
    EXPECT_EQ(row.attribute, limit ? "限价买入" : "市价买入");
    EXPECT_EQ(row.content, WithTail(c.content));
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(result.ordersPlaced, 1);
    EXPECT_EQ(result.journalRows, static_cast<int32_t>(bench.journal.writes.size()) - 1)
        << "its row, and an ending written by the read";
    // The holding is read again after the order.
    EXPECT_EQ(result.task.rwxx.sl.available, 1);
    // Only three kinds of case advance: a fill seen by the read, an acceptance with jccjzt 0 that
    // needs no read, and an unknown outcome.
    if (c.advances) {
        EXPECT_EQ(result.task.sccjj, 7.2);
        EXPECT_EQ(result.task.ymcs, 1);
        EXPECT_EQ(result.task.sccjl, c.by_multiple ? 2 : 1);
    } else {
        EXPECT_EQ(result.task.sccjj, 8);
        EXPECT_EQ(result.task.ymcs, 0);
        EXPECT_EQ(result.task.sccjl, 1);  // also when buying by multiple: nothing was bought
    }
}

// The names become the test suffixes through the lambda at the end. Refused rows put the reason
// before "执行空买入！" and only "账户余额不足" gets its own status. An empty reason becomes "交易所拒绝下单". A
// limit refusal adds a comma after the reason, and the by-multiple one does not.
INSTANTIATE_TEST_SUITE_P(
    Table, BuyOutcomeTest,
    ::testing::Values(
        BuyCase{"MarketFilled",
                "市价",
                0,
                1,
                Accepted("A1"),
                {FilledState()},
                "完全成交",
                "第1次买入，买入量为1,当前价格：7.2{tail}（订单号：A1）",
                true},
        BuyCase{
            "MarketStillOpen",
            "市价",
            0,
            1,
            Accepted("A1"),
            {OpenState("0.2")},
            "未知",
            "第1次买入，买入量为1,当前价格：7.2{tail}，交易所已接受订单（订单号：A1），等待查询成交",
            false},
        BuyCase{"MarketStateUnreadable",
                "市价",
                0,
                1,
                Accepted("A1"),
                {UnreadState("交易所返回HTTP 502")},
                "未知",
                "第1次买入，买入量为1,当前价格：7.2{tail}，交易所已接受订单（订单号：A1），等待查询成交",
                false},
        BuyCase{"MarketCancelled",
                "市价",
                0,
                1,
                Accepted("A1"),
                {EndedState()},
                "未成交",
                "第1次买入，买入量为1,当前价格：7.2{tail}，交易所已结束订单（订单号：A1），未成交任何数量，买入暂停1分钟",
                false},
        BuyCase{"MarketAcceptedUnconfirmed",
                "市价",
                0,
                0,
                Accepted("A1"),
                {},
                "未知",
                "第1次买入，买入量为1,当前价格：7.2{tail}，交易所已接受订单（订单号：A1），未确认成交",
                true},
        BuyCase{"MarketRefused",
                "市价",
                0,
                1,
                Refused("最小下单量不足"),
                {},
                "未成交",
                "第1次买入，买入量为1，最小下单量不足执行空买入！,当前价格：7.2",
                false},
        BuyCase{"RefusedUnconfirmedStillRefused",
                "市价",
                0,
                0,
                Refused("最小下单量不足"),
                {},
                "未成交",
                "第1次买入，买入量为1，最小下单量不足执行空买入！,当前价格：7.2",
                false},
        BuyCase{"RefusedForBalance",
                "市价",
                0,
                1,
                Refused("账户余额不足"),
                {},
                "余额不足",
                "第1次买入，买入量为1，账户余额不足执行空买入！,当前价格：7.2",
                false},
        BuyCase{"RefusedWithoutReason",
                "市价",
                0,
                1,
                Refused(""),
                {},
                "未成交",
                "第1次买入，买入量为1，交易所拒绝下单执行空买入！,当前价格：7.2",
                false},
        BuyCase{"LimitRefusedPutsAComma",
                "限价",
                0,
                1,
                Refused("价格超出范围"),
                {},
                "未成交",
                "第1次买入，买入量为1，价格超出范围,执行空买入！,当前价格：7.2",
                false},
        BuyCase{"LimitByMultipleRefusedHasNoComma",
                "限价",
                1,
                1,
                Refused("价格超出范围"),
                {},
                "未成交",
                "第1次买入，买入量为2，价格超出范围执行空买入！,当前价格：7.2",
                false},
        BuyCase{"LimitByMultipleFilled",
                "限价",
                1,
                1,
                Accepted("A1"),
                {FilledState()},
                "完全成交",
                "第1次买入，买入量为2,当前价格：7.2{tail}（订单号：A1）",
                true},
        BuyCase{"UnknownAdvances",
                "市价",
                0,
                1,
                Unknown(kNoAnswer),
                {},
                "未知",
                "第1次买入，买入量为1,当前价格：7.2{tail}，下单无应答，订单状态未知，请到交易所核实！",
                true},
        BuyCase{"UnknownWithAServerError",
                "限价",
                0,
                0,
                Unknown("HTTP 502"),
                {},
                "未知",
                "第1次买入，买入量为1,当前价格：7.2{tail}，HTTP 502，订单状态未知，请到交易所核实！",
                true}),
    [](const auto& info) { return std::string(info.param.name); });

// The step must not sleep for OrderFeedbackDelay. With the delay at 7, the order goes in flight at
// once. A pass 3000 ms later asks nothing, and the pass at 7000 ms asks and finds it open. The
// pass at 10000 ms finds it filled, and only then do the row and ymcs change.
TEST(StrategyBuyTest, NobodyWaitsTheFirstReadComesInTheFirstPassAfterTheDelay) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    bench.settings.OrderFeedbackDelay = 7;
    bench.exchange.outcomes = {Accepted("8812")};
    bench.exchange.states = {OpenState(), FilledState()};
    engine::StepResult result = bench.Step(task, 7.2);
    // No wait was recorded, so the delay is kept by comparing ticks across passes rather than by
    // blocking.
    EXPECT_TRUE(bench.stop.waits.empty());
    EXPECT_TRUE(bench.exchange.state_queries.empty());
    EXPECT_EQ(bench.journal.Kinds(), (std::vector<std::string>{"sent", "in flight"}))
        << "its id on record as soon as the answer came";
    ASSERT_EQ(bench.journal.inFlight.size(), 1u);
    EXPECT_EQ(bench.journal.inFlight[0].orderId, "8812");
    // Until a read ends it, the row written at sending has status "未知".
    EXPECT_EQ(bench.journal.rows.at(0).status, "未知");
    EXPECT_EQ(result.task.ymcs, 0);

    bench.ticks.now += 3000;  // a pass within the delay: not asked yet
    bench.Step(task, 7.2);
    EXPECT_TRUE(bench.exchange.state_queries.empty());
    bench.ticks.now += 4000;  // the first pass after it
    bench.Step(task, 7.2);
    EXPECT_EQ(bench.exchange.state_queries, (std::vector<std::string>{"8812"}));
    EXPECT_EQ(bench.journal.Kinds().size(), 2u) << "a read that leaves it open writes nothing";
    bench.ticks.now += 3000;
    result = bench.Step(task, 7.2);
    EXPECT_TRUE(bench.stop.waits.empty());
    EXPECT_EQ(bench.exchange.state_queries, (std::vector<std::string>{"8812", "8812"}));
    // Still one order: the three passes at 7.2 while it was open placed nothing more.
    EXPECT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.journal.rows.at(0).status, "完全成交");
    EXPECT_EQ(result.task.ymcs, 1);
    EXPECT_EQ(result.task.sccjj, 7.2);
}

// The state endpoint fails for ten passes, then answers: one order, counted once, and its row
// ends "完全成交" with its id.
TEST(StrategyBuyTest, AStateThatCannotBeReadKeepsTheOrderInFlightUntilItCanBe) {
    // The price drops by 0.01 per pass (7.2, 7.19 … 7.1), yet only the first pass places an order.
    // Passes 1 to 10 each query it and get an unreadable answer.
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    // A fixed answer for every query, unlike the queued states of other tests.
    bench.exchange.state = UnreadState();
    for (int pass = 0; pass <= 10; ++pass) {
        const engine::StepResult result = bench.Step(task, 7.2 - pass * 0.01);
        EXPECT_EQ(result.task.ymcs, 0) << pass;
        bench.ticks.now += engine::kLongestRefusalPauseMs;  // no pause would hold it back either
    }
    EXPECT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.exchange.state_queries.size(), 10u) << "once per pass after the one that placed it";
    // No outcome is queued, so the bench accepts with id "order-1", and the row shows it.
    EXPECT_EQ(bench.journal.rows.at(0).content,
              "第1次买入，买入量为1,当前价格：7.2" + kTail + "，交易所已接受订单（订单号：order-1），等待查询成交");

    // From the next query on the order reads as filled. The same row is rewritten, not a second
    // one added.
    bench.exchange.state = FilledState();
    const engine::StepResult result = bench.Step(task, 7.0);
    EXPECT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.journal.rows.size(), 1u);
    EXPECT_EQ(bench.journal.rows[0].status, "完全成交");
    EXPECT_EQ(bench.journal.rows[0].content,
              "第1次买入，买入量为1,当前价格：7.2" + kTail + "（订单号：order-1）");
    EXPECT_EQ(result.task.ymcs, 1);
    EXPECT_EQ(result.task.sccjj, 7.2) << "the price of the order, not of the pass that read its fill";
    EXPECT_TRUE(bench.journal.inFlight.empty());
}

// A limit buy open for a few passes while the price falls further: nothing else is bought; then
// the exchange says how it ended, and the end decides: a fill counts, a partial fill counts what was
// filled, an end with nothing filled pauses the buys as a refusal does.
TEST(StrategyBuyTest, AnOrderInFlightEndsAsTheExchangeSaysAndHoldsTheTaskMeanwhile) {
    // Five passes 3000 ms apart place one limit order and read it three times as open; the fourth
    // read returns the chosen end.
    enum class End { kFilled, kPartly, kNothing };
    for (const End end : {End::kFilled, End::kPartly, End::kNothing}) {
        SCOPED_TRACE(static_cast<int>(end));
        StepBench bench;
        bench.settings.SmsReminderOn = 1;
        vantorel::TaskRecord task = BaseTask();
        task.mrxdjglx = "限价";
        // FilledState("1") fills the whole amount of 1, EndedState("0.4") ends it with 0.4 filled,
        // and EndedState() ends it with nothing filled.
        const exchanges::OrderState last = end == End::kFilled   ? FilledState("1")
                                           : end == End::kPartly ? EndedState("0.4")
                                                                 : EndedState();
        bench.exchange.states = {OpenState(), OpenState(), OpenState(), last};
        for (int pass = 0; pass < 5; ++pass) {  // 3 s apart: read from the third pass on
            bench.Step(task, 7.2 - pass * 0.1);
            bench.ticks.now += 3000;
        }
        EXPECT_EQ(bench.exchange.orders.size(), 1u);
        EXPECT_EQ(bench.exchange.state_queries.size(), 3u);
        // The SMS and the sound go out once, for the single order, not once per pass.
        EXPECT_EQ(bench.sms.sent.size(), 1u);
        EXPECT_EQ(bench.sound.played.size(), 1u);
        // The task stays at ymcs 0 for as long as the order is open.
        EXPECT_EQ(task.ymcs, 0);

        // At a price that buys only from the old last trade price (8): the order's end decides.
        const engine::StepResult result = bench.Step(task, 7.1);
        EXPECT_EQ(bench.journal.rows[0].status, end == End::kFilled ? "完全成交" : "未成交");
        EXPECT_EQ(bench.exchange.orders.size(), 1u) << "no new order at the read that ended it";
        // The last journal write is the "outcome" that ended the order, and it carries the task as
        // changed by that end.
        const auto& ending = bench.journal.writes.back();
        EXPECT_EQ(ending.kind, "outcome");
        ASSERT_TRUE(ending.task);
        EXPECT_EQ(ending.task->ymcs, result.task.ymcs) << "the count goes with the ending";
        if (end == End::kFilled) {
            EXPECT_EQ(result.task.ymcs, 1);
            EXPECT_EQ(result.task.sccjj, 7.2);
            EXPECT_EQ(result.task.sccjl, 1);
        } else if (end == End::kPartly) {
            EXPECT_NE(bench.journal.rows[0].content.find(
                          "交易所已结束订单（订单号：order-1），未完全成交，已成交0.4"),
                      std::string::npos)
                << bench.journal.rows[0].content;
            EXPECT_EQ(result.task.ymcs, 1) << "one buy, of what was filled";
            EXPECT_EQ(result.task.sccjj, 7.2);
            // sccjl takes the filled 0.4, not the ordered 1.
            EXPECT_EQ(result.task.sccjl, 0.4);
        } else {
            EXPECT_EQ(result.task.ymcs, 0);
            EXPECT_EQ(result.task.sccjj, 8);
            // The buys pause as after a refusal: a minute later one buy again, without notices.
            bench.ticks.now += 30'000;
            bench.Step(task, 7.1);
            EXPECT_EQ(bench.exchange.orders.size(), 1u);
            bench.ticks.now += 30'000;
            bench.Step(task, 7.1);
            ASSERT_EQ(bench.exchange.orders.size(), 2u);
            EXPECT_EQ(bench.exchange.orders[1].price, "7.1");
            EXPECT_EQ(bench.sms.sent.size(), 1u);
            EXPECT_EQ(bench.sound.played.size(), 1u);
        }
    }
}

// jccjzt 0 does not make a refusal count: ymcs and sccjj stay put. The pass 3000 ms later is held
// by the pause. After kFirstRefusalPauseMs a second order is accepted and counts at once, with no
// read.
TEST(StrategyBuyTest, RefusedBuyWithoutConfirmationIsPlacedAgainAfterItsPause) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.jccjzt = 0;
    bench.exchange.outcomes = {Refused("系统繁忙"), Accepted("2")};
    bench.Step(task, 7.2);
    EXPECT_EQ(task.ymcs, 0);
    EXPECT_EQ(task.sccjj, 8);
    bench.ticks.now += 3000;  // the next pass
    bench.Step(task, 7.2);
    EXPECT_EQ(bench.exchange.orders.size(), 1u);
    bench.ticks.now += engine::kFirstRefusalPauseMs;
    bench.Step(task, 7.2);
    ASSERT_EQ(bench.exchange.orders.size(), 2u);
    EXPECT_EQ(task.ymcs, 1);
    EXPECT_EQ(task.sccjj, 7.2);
}

// An unknown outcome moves the task on at once (ymcs 1, sccjj 7.2). There is no id to query, and
// the later passes at 7.2 and 7.1 place no order.
TEST(StrategyBuyTest, UnknownBuyIsNeverPlacedAgain) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    bench.exchange.outcomes = {Unknown(kNoAnswer)};
    bench.Step(task, 7.2);
    bench.Step(task, 7.2);
    bench.Step(task, 7.1);
    EXPECT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_TRUE(bench.exchange.state_queries.empty());
    EXPECT_EQ(task.ymcs, 1);
    EXPECT_EQ(task.sccjj, 7.2);
}

// Each StepAndRead buys 10% below the current sccjj, starting at 8 - 8 * 10 / 100 = 7.2. The
// amounts asked of the exchange follow sccjl as it changes after each fill, giving 2, 1, 2, 4, and
// sccjl ends at 4.
TEST(StrategyBuyTest, AmountByMultipleFollowsTheLastQuantity) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.sfascmrgsd = 1;
    task.mcmr = 1;
    task.ascmrslmr = 2;
    task.sccjl = 1;
    task.mrcs = 5;
    for (int i = 0; i < 4; ++i) bench.StepAndRead(task, task.sccjj - task.sccjj * 10 / 100);
    std::vector<std::string> amounts;
    for (const auto& order : bench.exchange.orders) amounts.push_back(order.amount);
    EXPECT_EQ(amounts, (std::vector<std::string>{"2", "1", "2", "4"}));
    EXPECT_EQ(task.ymcs, 4);
    EXPECT_EQ(task.sccjl, 4);
}

// Each pass is refused and the clock passes the longest pause before the next. sccjl never
// changes, so every one of the three orders asks for 2.
TEST(StrategyBuyTest, RefusalsDoNotGrowTheNextAmount) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.sfascmrgsd = 1;
    task.ascmrslmr = 2;
    task.sccjl = 1;
    bench.exchange.outcomes = {Refused("a"), Refused("b"), Refused("c")};
    for (int i = 0; i < 3; ++i) {
        bench.Step(task, 7.2);
        bench.ticks.now += engine::kLongestRefusalPauseMs;  // past the pause
    }
    ASSERT_EQ(bench.exchange.orders.size(), 3u);
    for (const auto& order : bench.exchange.orders) EXPECT_EQ(order.amount, "2");
    EXPECT_EQ(task.sccjl, 1);
}

// With sccjl 0, the amount is mcmr (0.5) whether ymcs is 0 or 2; ascmrslmr 3 plays no part.
TEST(StrategyBuyTest, NoLastQuantityBuysTheBaseAmount) {
    for (int32_t done : {0, 2}) {
        StepBench bench;
        vantorel::TaskRecord task = BaseTask();
        task.sfascmrgsd = 1;
        task.ascmrslmr = 3;
        task.mcmr = 0.5;
        task.sccjl = 0;  // as after selling the whole holding
        task.ymcs = done;
        bench.Step(task, 7.2);
        ASSERT_EQ(bench.exchange.orders.size(), 1u) << done;
        EXPECT_EQ(bench.exchange.orders[0].amount, "0.5") << done;
    }
}

// 0.00004 cut to 4 decimals is zero. The buy is dropped before any notice, with no SMS, sound or
// journal row, and the task does not move.
TEST(StrategyBuyTest, AmountThatCutsToZeroIsNotOrdered) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = BaseTask();
    task.mcmr = 0.00004;
    bench.exchange.amount_decimals = 4;
    const engine::StepResult result = bench.Step(task, 7.2);
    EXPECT_TRUE(bench.exchange.orders.empty());
    EXPECT_TRUE(bench.sms.sent.empty());
    EXPECT_TRUE(bench.sound.played.empty());
    EXPECT_TRUE(bench.journal.rows.empty());
    EXPECT_EQ(result.task.ymcs, 0);
}

// on_order checks that the SMS was already sent when the order is placed. The text joins bz into
// "ethbtc" and carries the price 7.2.
TEST(StrategyBuyTest, SmsNoticeBeforeTheOrder) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = BaseTask();
    task.bz = {"eth", "btc"};
    bench.exchange.on_order = [&] { EXPECT_EQ(bench.sms.sent.size(), 1u); };
    bench.Step(task, 7.2);
    ASSERT_EQ(bench.sms.sent.size(), 1u);
    EXPECT_EQ(bench.sms.sent[0].phone, "13800138000");
    EXPECT_EQ(bench.sms.sent[0].content, "您好，ethbtc下跌-10%执行买入，当前价7.2");
}

// With mrfs 0 no order is placed, but the SMS still goes out; no sound plays and no row is
// written. Only jccjzt 0 takes the buy: ymcs 1, sccjj 7.2 and sccjl 2, the by-multiple amount.
TEST(StrategyBuyTest, BuysNotOrderedStillNotifyAndAdvanceOnlyWithoutConfirmation) {
    for (int32_t confirm : {0, 1}) {
        StepBench bench;
        bench.settings.SmsReminderOn = 1;
        vantorel::TaskRecord task = BaseTask();
        task.mrfs = 0;
        task.jccjzt = confirm;
        task.sfascmrgsd = 1;
        task.ascmrslmr = 2;
        task.sccjl = 1;
        const engine::StepResult result = bench.Step(task, 7.2);
        EXPECT_EQ(bench.sms.sent.size(), 1u);
        EXPECT_TRUE(bench.sound.played.empty());
        EXPECT_TRUE(bench.exchange.orders.empty());
        EXPECT_TRUE(bench.journal.rows.empty());
        EXPECT_EQ(result.task.ymcs, confirm ? 0 : 1);
        EXPECT_EQ(result.task.sccjj, confirm ? 8 : 7.2);
        EXPECT_EQ(result.task.sccjl, confirm ? 1 : 2);
    }
}

// A stop raised before the step gives result.stopped and leaves everything untouched: no notice,
// no order, no count.
TEST(StrategyBuyTest, StopBeforeTheOrderPlacesNothing) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    bench.stop.stop = true;
    vantorel::TaskRecord task = BaseTask();
    const engine::StepResult result = bench.Step(task, 7.2);
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(bench.exchange.orders.empty());
    EXPECT_TRUE(bench.sms.sent.empty());
    EXPECT_TRUE(bench.sound.played.empty());
    EXPECT_EQ(result.task.ymcs, 0);
}

// The stop comes while the order call is shielded. The order still lands in flight with its id and
// a row marked "未知". No state is read in that step, even though the exchange would report a fill,
// so ymcs stays 0.
TEST(StrategyBuyTest, AStopAsTheOrderLeavesStillPutsItInFlightWithItsId) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    bench.exchange.on_order = [&] {
        EXPECT_TRUE(bench.stop.in_shield);
        bench.stop.stop = true;
    };
    bench.exchange.state = FilledState();
    const engine::StepResult result = bench.Step(task, 7.2);
    EXPECT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_TRUE(bench.exchange.state_queries.empty());
    ASSERT_EQ(bench.journal.rows.size(), 1u);
    EXPECT_EQ(bench.journal.rows[0].status, "未知");
    ASSERT_EQ(bench.journal.inFlight.size(), 1u);
    EXPECT_EQ(bench.journal.inFlight[0].orderId, "order-1");
    EXPECT_EQ(result.journalRows, 1);
    EXPECT_EQ(result.task.ymcs, 0);
}

}  // namespace
