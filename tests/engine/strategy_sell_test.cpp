// Selling inside the range through the step: the four forms (whole holding or fixed amount, market
// or limit) against every outcome, their journal rows byte for byte, the dust rules (read once the
// outcome is on record), the SMS and the sound.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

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

// At 8.8 (the sell trigger of the base task) after a low of 8.
const std::string kTail = "上次成交价：8>>>满足条件条件-从8.8回落0.00% 从8反弹10.00%";

enum class Outcome { Filled, StillOpen, Cancelled, Refused, Unknown };

struct SellForm {
    const char* name;
    bool whole;
    bool market;
};

class SellFormTest : public ::testing::TestWithParam<std::tuple<SellForm, Outcome>> {};

TEST_P(SellFormTest, OrderRowAndTask) {
    const auto& [form, outcome] = GetParam();
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.sfdcmrhycmc = form.whole;
    task.mcxdjglx = form.market ? "市价" : "限价";
    task.mcmc = 1;
    task.ymcs = 2;
    task.sccjl = 0.5;
    // Before the sale 3 (shown, and read again to decide a whole sale on), after it what the form
    // leaves (a whole sale all of it).
    bench.exchange.holdings = {vantorel::PositionQuantity{3, 0, 3}};
    if (form.whole) bench.exchange.holdings.push_back(vantorel::PositionQuantity{3, 0, 3});
    bench.exchange.holdings.push_back(
        vantorel::PositionQuantity{form.whole ? 0.0 : 2.0, 0, form.whole ? 0.0 : 2.0});
    switch (outcome) {
        case Outcome::Filled:
            bench.exchange.state = FilledState();
            break;
        case Outcome::StillOpen:
            bench.exchange.state = OpenState();
            break;
        case Outcome::Cancelled:
            bench.exchange.state = EndedState();
            break;
        case Outcome::Refused:
            bench.exchange.outcomes = {Refused("可用余额不足")};
            break;
        case Outcome::Unknown:
            bench.exchange.outcomes = {Unknown("下单无应答，订单状态未知，请到交易所核实")};
            break;
    }

    const engine::StepResult result = bench.StepAndRead(task, 8.8);

    ASSERT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.exchange.orders[0].type, form.market ? "sell-market" : "sell-limit");
    EXPECT_EQ(bench.exchange.orders[0].amount, form.whole ? "3" : "1");
    EXPECT_EQ(bench.exchange.orders[0].price, form.market ? "" : "8.8");
    EXPECT_EQ(bench.sound.played, std::vector<std::string>{"2.mp3"});

    const std::string head = form.whole ? "达到要求！全部卖出，卖出量为3" : "达到要求！卖出1股";
    std::string content;
    std::string status;
    switch (outcome) {
        case Outcome::Filled:
            content =
                (form.whole ? head : "达到要求！" + head) + "，当前价格：8.8" + kTail + "（订单号：order-1）";
            status = "完全成交";
            break;
        case Outcome::StillOpen:
            content = (form.whole ? head : "达到要求！" + head) + "，当前价格：8.8" + kTail +
                      "，交易所已接受订单（订单号：order-1），等待查询成交";
            status = "未知";
            break;
        case Outcome::Cancelled:
            content = (form.whole ? head : "达到要求！" + head) + "，当前价格：8.8" + kTail +
                      "，交易所已结束订单（订单号：order-1），未成交任何数量，卖出暂停1分钟";
            status = "未成交";
            break;
        case Outcome::Refused:
            content = head + "，可用余额不足执行空卖出！,当前价格：8.8" + kTail;
            status = "未成交";
            break;
        case Outcome::Unknown:
            content = (form.whole ? head : "达到要求！" + head) + "，当前价格：8.8" + kTail +
                      "，下单无应答，订单状态未知，请到交易所核实！";
            status = "未知";
            break;
    }
    ASSERT_EQ(bench.journal.rows.size(), 1u);
    EXPECT_EQ(bench.journal.rows[0].attribute, form.market ? "市价卖出" : "限价卖出");
    EXPECT_EQ(bench.journal.rows[0].content, content);
    EXPECT_EQ(bench.journal.rows[0].status, status);

    const bool advances = outcome == Outcome::Filled || outcome == Outcome::Unknown;
    EXPECT_EQ(result.task.sccjj, advances ? 8.8 : 8);
    if (!advances) {
        EXPECT_EQ(result.task.ymcs, 2);
        EXPECT_EQ(result.task.sccjl, 0.5);
    } else if (form.whole) {
        EXPECT_EQ(result.task.ymcs, 0);
        EXPECT_EQ(result.task.sccjl, 0);
    } else {
        EXPECT_EQ(result.task.ymcs, 2);
        EXPECT_EQ(result.task.sccjl, 1);
    }
}

std::string SellCaseName(const ::testing::TestParamInfo<std::tuple<SellForm, Outcome>>& info) {
    static const char* kOutcomes[] = {"Filled", "StillOpen", "Cancelled", "Refused", "Unknown"};
    return std::string(std::get<0>(info.param).name) + kOutcomes[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Table, SellFormTest,
                         ::testing::Combine(::testing::Values(SellForm{"WholeMarket", true, true},
                                                              SellForm{"FixedMarket", false, true},
                                                              SellForm{"WholeLimit", true, false},
                                                              SellForm{"FixedLimit", false, false}),
                                            ::testing::Values(Outcome::Filled, Outcome::StillOpen,
                                                              Outcome::Cancelled, Outcome::Refused,
                                                              Outcome::Unknown)),
                         SellCaseName);

// A sale due at 8.8 whose holding reads answer in turn: the one shown with the statistics, then
// the one a whole-holding sale is decided on. The task's row holds 3 from an earlier read.
struct HoldingReadCase {
    const char* name;
    bool whole;
    std::optional<double> shown;
    std::optional<double> decided;  // not asked for a fixed-amount sale
    std::optional<std::string> sold;
};
void PrintTo(const HoldingReadCase& c, std::ostream* os) { *os << c.name; }

class HoldingReadTest : public ::testing::TestWithParam<HoldingReadCase> {};

TEST_P(HoldingReadTest, AWholeSaleSellsOnlyTheHoldingThisStepReadToDecideOn) {
    const HoldingReadCase& c = GetParam();
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.sfdcmrhycmc = c.whole ? 1 : 0;
    task.rwxx.sl = vantorel::PositionQuantity{3, 0, 3};
    const auto read = [](std::optional<double> available) {
        return available ? std::optional(vantorel::PositionQuantity{*available, 0, *available})
                         : std::nullopt;
    };
    bench.exchange.holdings = {read(c.shown)};
    if (c.whole) bench.exchange.holdings.push_back(read(c.decided));
    bench.exchange.holding = std::nullopt;  // every later read fails
    bench.Step(task, 8.8);
    if (!c.sold) {
        EXPECT_TRUE(bench.exchange.orders.empty()) << "nothing decided on the 3 of an earlier read";
        EXPECT_TRUE(bench.journal.rows.empty());
        EXPECT_EQ(task.sccjj, 8) << "the task waits for a later pass";
        return;
    }
    ASSERT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.exchange.orders[0].amount, *c.sold);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HoldingReadTest,
    ::testing::Values(HoldingReadCase{"WholeBothRead", true, 3, 2.5, "2.5"},
                      HoldingReadCase{"WholeShownUnreadDecidedRead", true, std::nullopt, 2.5, "2.5"},
                      HoldingReadCase{"WholeShownReadDecidedUnread", true, 3, std::nullopt, std::nullopt},
                      HoldingReadCase{"WholeNothingRead", true, std::nullopt, std::nullopt, std::nullopt},
                      HoldingReadCase{"FixedNothingRead", false, std::nullopt, std::nullopt, "1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrategySellTest, WithoutConfirmationAnAcceptedSaleAdvancesUnknown) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.jccjzt = 0;
    task.sfdcmrhycmc = 1;
    task.ymcs = 2;
    bench.exchange.holding = vantorel::PositionQuantity{3, 0, 3};
    const engine::StepResult result = bench.Step(task, 8.8);
    EXPECT_TRUE(bench.exchange.state_queries.empty());
    EXPECT_TRUE(bench.stop.waits.empty());
    EXPECT_EQ(bench.journal.rows.at(0).status, "未知");
    EXPECT_EQ(result.task.sccjj, 8.8);
    EXPECT_EQ(result.task.ymcs, 0);
}

struct DustCase {
    const char* name;
    std::string coin;
    bool market;
    std::optional<double> left;  // available after the sale; none: it cannot be read
    bool filled;
    bool resets;  // ymcs and sccjl back to 0
};
void PrintTo(const DustCase& c, std::ostream* os) { *os << c.name; }

class DustTest : public ::testing::TestWithParam<DustCase> {};

TEST_P(DustTest, FixedAmountSaleThatLeavesDust) {
    const DustCase& c = GetParam();
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.bz = {c.coin, "usdt"};
    task.mcxdjglx = c.market ? "市价" : "限价";
    task.ymcs = 2;
    task.sccjl = 0.5;
    bench.exchange.state = c.filled ? FilledState() : EndedState();
    // Before the sale, and after it while it is in flight; then the holding the dust is decided on.
    bench.exchange.holdings = {vantorel::PositionQuantity{1.0005, 0, 1.0005},
                               vantorel::PositionQuantity{1.0005, 0, 1.0005}};
    bench.exchange.holdings.push_back(c.left ? std::optional(vantorel::PositionQuantity{*c.left, 0, *c.left})
                                             : std::nullopt);
    bench.StepAndRead(task, 8.8);
    ASSERT_EQ(bench.exchange.orders.size(), 1u);
    // The ending is on record with the decision owed; nothing of the holding read yet: a process
    // that ends now leaves the decision to the next start's first step.
    const auto& ending = bench.journal.writes.back();
    ASSERT_EQ(ending.kind, "outcome");
    ASSERT_TRUE(ending.task);
    EXPECT_EQ(ending.task->ymcs, 2);
    EXPECT_EQ(bench.exchange.balance_reads, 2);
    const bool owed = c.market || c.filled;
    ASSERT_EQ(bench.journal.inFlight.size(), owed ? 1u : 0u);
    if (owed) {
        EXPECT_TRUE(bench.journal.inFlight[0].DustOwed());
    }

    // The next step decides.
    const engine::StepResult result = bench.Follow(task);
    EXPECT_EQ(bench.exchange.balance_reads, owed ? 3 : 2);
    EXPECT_EQ(result.task.ymcs, c.resets ? 0 : 2);
    // A filled fixed sale then sets the last quantity to the amount sold.
    EXPECT_EQ(result.task.sccjl, c.filled ? 1 : (c.resets ? 0 : 0.5));
    EXPECT_FALSE(result.rowDecides) << "the decision's commit carries the task row";
    const bool decided = owed && c.left.has_value();
    EXPECT_EQ(bench.journal.writes.back().kind, decided ? "dust" : "outcome");
    if (decided) {
        ASSERT_TRUE(bench.journal.writes.back().task);
        EXPECT_EQ(bench.journal.writes.back().task->ymcs, c.resets ? 0 : 2) << "the decision goes with the record";
    }
    EXPECT_EQ(bench.journal.inFlight.size(), owed && !decided ? 1u : 0u) << "an unreadable holding leaves it owed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DustTest,
    ::testing::Values(DustCase{"EthMarketCancelled", "eth", true, 0.0005, false, true},
                      DustCase{"EthMarketAtThreshold", "eth", true, 0.001, false, true},
                      DustCase{"EthMarketAboveThreshold", "eth", true, 0.0011, false, false},
                      DustCase{"BtcMarketKeepsCount", "btc", true, 0.0005, false, false},
                      DustCase{"BtcMarketNothingLeft", "btc", true, 0, false, true},
                      DustCase{"EthLimitCancelled", "eth", false, 0.0005, false, false},
                      DustCase{"EthLimitFilled", "eth", false, 0.0005, true, true},
                      DustCase{"EthMarketUnreadableDecidesNothing", "eth", true, std::nullopt, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A sale of 1 of 1.0005 eth (a fixed-amount sale filled, or a whole-holding sale that ended after
// 1 was sold, which counts as a fixed-amount sale of it); the holding read that decides its dust
// fails for a minute while the price asks for a buy: nothing is bought on the old count of buys.
// Once the holding reads (dust) the buys are reset and the buy that goes is the first.
TEST(StrategySellTest, NoOrderWhileTheDustDecisionIsOwed) {
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole holding, partly filled" : "fixed amount, filled");
        StepBench bench;
        vantorel::TaskRecord task = BaseTask();
        task.bz = {"eth", "usdt"};
        task.ymcs = 2;
        task.sccjl = 0.5;
        task.sfdcmrhycmc = whole ? 1 : 0;
        bench.exchange.state = whole ? EndedState("1") : FilledState();
        bench.exchange.holding = vantorel::PositionQuantity{1.0005, 0, 1.0005};
        bench.StepAndRead(task, 8.8);
        ASSERT_EQ(bench.exchange.orders.size(), 1u);
        ASSERT_EQ(bench.journal.inFlight.size(), 1u);
        ASSERT_TRUE(bench.journal.inFlight[0].DustOwed());
        bench.exchange.state = FilledState();

        // 7.2 is 18 % below the sale's 8.8: a buy is due, 2 of 3 done.
        bench.exchange.holding = std::nullopt;
        for (int pass = 0; pass < 3; ++pass) {
            bench.Step(task, 7.2);
            bench.ticks.now += 30'000;
        }
        EXPECT_EQ(bench.exchange.orders.size(), 1u) << "no buy while the decision is owed";
        EXPECT_EQ(task.ymcs, 2);
        ASSERT_EQ(bench.journal.inFlight.size(), 1u);

        bench.exchange.holding = vantorel::PositionQuantity{0.0005, 0, 0.0005};
        const engine::StepResult decided = bench.StepAndRead(task, 7.2);
        ASSERT_EQ(bench.exchange.orders.size(), 2u);
        EXPECT_EQ(bench.exchange.orders[1].type, "buy-market");
        EXPECT_EQ(bench.journal.rows.back().content.rfind("第1次买入", 0), 0u)
            << bench.journal.rows.back().content;
        EXPECT_EQ(decided.task.ymcs, 1) << "the buys reset by the dust, then this one";
        EXPECT_TRUE(bench.journal.inFlight.empty());
    }
}

TEST(StrategySellTest, HoldingThatCutsToZeroIsNotOffered) {
    for (double holding : {0.0, 0.00004}) {
        StepBench bench;
        bench.settings.SmsReminderOn = 1;
        vantorel::TaskRecord task = BaseTask();
        task.sfdcmrhycmc = 1;
        bench.exchange.amount_decimals = 4;
        bench.exchange.holding = vantorel::PositionQuantity{holding, 0, holding};
        bench.Step(task, 8.8);
        EXPECT_TRUE(bench.exchange.orders.empty()) << holding;
        EXPECT_TRUE(bench.sms.sent.empty()) << holding;
        EXPECT_TRUE(bench.sound.played.empty()) << holding;
    }
}

TEST(StrategySellTest, SmsNoticeSaysRise) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = BaseTask();
    bench.exchange.holding = vantorel::PositionQuantity{3, 0, 3};
    bench.Step(task, 8.80004);
    ASSERT_EQ(bench.sms.sent.size(), 1u);
    EXPECT_EQ(bench.sms.sent[0].content, "您好，btcusdt上涨10.00%执行卖出，当前价8.8000");
}

TEST(StrategySellTest, SaleAfterABuyUsesTheTriggerFromBeforeTheBuy) {
    // A sell trigger of 0 %: the buy at 7.2 would move it to 7.2; the step keeps the 8 it began with.
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.cjszmc = 0;
    bench.exchange.holdings = {vantorel::PositionQuantity{0, 0, 0}, vantorel::PositionQuantity{1, 0, 1}};
    bench.Step(task, 7.2);
    ASSERT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.exchange.orders[0].type, "buy-market");
}

}  // namespace
