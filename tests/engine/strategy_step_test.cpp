// The frame of the strategy step: the index precondition, the range test with its tolerance, the
// statistics and display texts, and the confirmation delays measured on the tick source.
#include "client/engine/strategy_step.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "step_fixture.h"

namespace {

using enginetest::BaseTask;
using enginetest::StepBench;

// --- Precondition ----------------------------------------------------------------------------------

struct PreconditionCase {
    const char* name;
    int32_t on;
    std::string index;
    std::string comparison;
    double threshold;
    std::string change;  // changePercent of the index's slot
    bool passes;
};
void PrintTo(const PreconditionCase& c, std::ostream* os) { *os << c.name; }

class PreconditionTest : public ::testing::TestWithParam<PreconditionCase> {};

TEST_P(PreconditionTest, FailingPreconditionReturnsTheTaskUnchanged) {
    const PreconditionCase& c = GetParam();
    StepBench bench;
    const int32_t slot = exchanges::IndexSlotOfName(c.index);
    if (slot >= 0) bench.quotes[static_cast<size_t>(slot)].changePercent = c.change;
    vantorel::TaskRecord task = BaseTask();
    task.sfxzqztj = c.on;
    task.zs = c.index;
    task.qzzftj = c.comparison;
    task.zfz = c.threshold;
    task.rwxx.dqj = 1;
    task.rwxx.cbj = 2;
    bench.exchange.holding = vantorel::PositionQuantity{3, 0, 3};
    task.ssjg = 8.5;
    const vantorel::TaskRecord before = task;

    const engine::StepResult result = engine::RunRangeStrategyStep(task, bench.Services());

    if (c.passes) {
        EXPECT_EQ(result.task.rwxx.dqj, 8.5);
        EXPECT_EQ(result.task.rwxx.cbj, 8);
        EXPECT_EQ(bench.exchange.balance_reads, 1);
    } else {
        EXPECT_EQ(result.task, before);
        EXPECT_EQ(task, before);
        EXPECT_EQ(bench.exchange.balance_reads, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreconditionTest,
    ::testing::Values(PreconditionCase{"Off", 0, "BTC指数", "大于", 50, "1.00", true},
                      PreconditionCase{"AboveAtThreshold", 1, "BTC指数", "大于", 2, "2.00", true},
                      PreconditionCase{"AboveJustBelow", 1, "BTC指数", "大于", 2, "1.99", false},
                      PreconditionCase{"BelowAtThreshold", 1, "ETH指数", "小于", 2, "2.00", true},
                      PreconditionCase{"BelowJustAbove", 1, "ETH指数", "小于", 2, "2.01", false},
                      PreconditionCase{"NegativeChange", 1, "LTC指数", "小于", -1.5, "-2.37", true},
                      PreconditionCase{"LastSlot", 1, "BCH指数", "大于", 0.5, "0.51", true},
                      PreconditionCase{"EmptyChangeReadsZero", 1, "ETC指数", "小于", 0, "", true},
                      PreconditionCase{"TextChangeReadsZero", 1, "ETC指数", "大于", 0.01, "n/a", false},
                      PreconditionCase{"UnknownIndex", 1, "XRP指数", "大于", -100, "5", false},
                      PreconditionCase{"UnknownComparison", 1, "BTC指数", "等于", 2, "2.00", false},
                      PreconditionCase{"ComparisonIsCaseAndByteExact", 1, "btc指数", "大于", -100, "5",
                                       false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrategyStepTest, AnIndexTheMonitorCouldNotReadFailsThePrecondition) {
    // Before the first refresh, or after a request that failed, the slot holds no change: that is
    // no change of 0, so neither comparison passes.
    for (const char* comparison : {"小于", "大于"}) {
        StepBench bench;
        bench.quotes[1] = exchanges::IndexQuote{};
        vantorel::TaskRecord task = BaseTask();
        task.sfxzqztj = 1;
        task.zs = "ETH指数";
        task.qzzftj = comparison;
        task.zfz = 0;
        task.ssjg = 7.2;  // a buy, were the precondition met
        const vantorel::TaskRecord before = task;
        EXPECT_EQ(engine::RunRangeStrategyStep(task, bench.Services()).task, before) << comparison;
        EXPECT_TRUE(bench.exchange.orders.empty()) << comparison;
        EXPECT_EQ(bench.exchange.balance_reads, 0) << comparison;
    }
}

TEST(StrategyStepTest, ZeroPriceReturnsTheTaskUnchanged) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.rwxx.dqj = 5;
    task.ssjg = 0;
    const vantorel::TaskRecord before = task;
    EXPECT_EQ(engine::RunRangeStrategyStep(task, bench.Services()).task, before);
    EXPECT_EQ(bench.exchange.balance_reads, 0);
}

// --- Range test ------------------------------------------------------------------------------------

struct RangeCase {
    const char* name;
    double upper;
    double lower;
    double price;
    bool inside;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeBoundaryTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeBoundaryTest, InsideClearsTheFlagsOutsideRecordsTheBound) {
    const RangeCase& c = GetParam();
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.qjsx = {c.upper, 1};
    task.qjxx = {c.lower, 1};
    // The last trade at the price itself: no trigger fires either way.
    task.sccjj = task.zgwj = task.zdwj = c.price;
    const engine::StepResult result = bench.Step(task, c.price);
    if (c.inside) {
        EXPECT_EQ(result.task.qjsx.crossed, 0);
        EXPECT_EQ(result.task.qjxx.crossed, 0);
        EXPECT_EQ(bench.exchange.balance_reads, 1);
    } else {
        EXPECT_EQ(result.task.qjsx.crossed, 1);
        EXPECT_EQ(result.task.qjxx.crossed, 1);
        EXPECT_EQ(bench.exchange.balance_reads, 0);
    }
    EXPECT_TRUE(bench.exchange.orders.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RangeBoundaryTest,
    ::testing::Values(
        RangeCase{"AtUpper", 10, 2, 10, true}, RangeCase{"WithinToleranceAboveUpper", 10, 2, 10 + 5e-8, true},
        RangeCase{"JustAboveUpper", 10, 2, 10 + 1e-6, false}, RangeCase{"AtLower", 10, 2, 2, true},
        RangeCase{"WithinToleranceBelowLower", 10, 2, 2 - 5e-8, true},
        RangeCase{"JustBelowLower", 10, 2, 2 - 1e-6, false}, RangeCase{"Middle", 10, 2, 6, true},
        // A pair priced around 1e-6: a fixed 1e-7 would put all of these inside.
        RangeCase{"CheapAtUpper", 1.2e-6, 1.0e-6, 1.2e-6, true},
        RangeCase{"CheapInside", 1.2e-6, 1.0e-6, 1.1e-6, true},
        RangeCase{"CheapAboveUpper", 1.2e-6, 1.0e-6, 1.21e-6, false},
        RangeCase{"CheapBelowLower", 1.2e-6, 1.0e-6, 0.99e-6, false},
        RangeCase{"CheapWithinRelativeTolerance", 1.2e-6, 1.0e-6, 1.2e-6 * (1 + 5e-8), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrategyStepTest, CheapPairNeitherBuysNorSellsWithoutAMove) {
    // Last trade 1e-6, 1 % either way: the absolute 1e-7 tolerance would find the price both at
    // the buy trigger and at the sell trigger.
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.qjsx = {2e-6, 0};
    task.qjxx = {0.5e-6, 0};
    task.sccjj = task.zgwj = task.zdwj = 1e-6;
    task.cjxdmr = 1;
    task.cjszmc = 1;
    task.mcmc = 1;
    bench.exchange.holding = vantorel::PositionQuantity{5, 0, 5};
    bench.Step(task, 1e-6);
    bench.Step(task, 1.005e-6);
    bench.Step(task, 0.995e-6);
    EXPECT_TRUE(bench.exchange.orders.empty());
    bench.Step(task, 0.99e-6);
    ASSERT_EQ(bench.exchange.orders.size(), 1u);
    EXPECT_EQ(bench.exchange.orders[0].type, "buy-market");
}

// --- Statistics and display texts --------------------------------------------------------------------

TEST(StrategyStepTest, StatisticsOfTheWorkedExample) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.qjsx = {20, 0};
    task.zgwj = 12;
    task.zdwj = 8;
    task.sccjj = 10;
    bench.exchange.holding = vantorel::PositionQuantity{2, 1, 3};
    const engine::StepResult result = bench.Step(task, 10);
    EXPECT_DOUBLE_EQ(result.task.gwhl, 20);  // measured against the price, not the high
    EXPECT_DOUBLE_EQ(result.task.dwft, 25);
    EXPECT_EQ(result.task.rwxx.hl_ftzt, "从12回落20.00% 从8反弹25.00%");
    EXPECT_EQ(result.task.rwxx.sl, (vantorel::PositionQuantity{2, 1, 3}));
    EXPECT_DOUBLE_EQ(result.task.rwxx.sz, 20);
    EXPECT_DOUBLE_EQ(result.task.rwxx.ykbfb, 0);
    EXPECT_DOUBLE_EQ(result.task.rwxx.dqj, 10);
    EXPECT_DOUBLE_EQ(result.task.rwxx.cbj, 10);
}

TEST(StrategyStepTest, DistanceTextsAndProfit) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();  // range 2..10
    task.sccjj = 6.4;
    task.cjszmc = 50;
    bench.exchange.holding = vantorel::PositionQuantity{2, 0, 2};
    const engine::StepResult result = bench.Step(task, 8);
    EXPECT_EQ(result.task.rwxx.zhiyin, "20.00%(10)卖出全部");
    EXPECT_EQ(result.task.rwxx.zhisun, "75.00%(2)卖出全部");
    EXPECT_DOUBLE_EQ(result.task.rwxx.ykbfb, 25);
    EXPECT_DOUBLE_EQ(result.task.rwxx.yk, 3.2);
    EXPECT_DOUBLE_EQ(result.task.rwxx.sz, 16);
}

TEST(StrategyStepTest, PriceAtTheHighKeepsExtremesButRecomputesTheRest) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.zgwj = 9;
    task.zdwj = 3;
    task.gwhl = 4.5;
    task.dwft = 7.25;
    task.rwxx.hl_ftzt = "上次的文字";
    task.cjszmc = 50;  // no sale at the high
    bench.exchange.holding = vantorel::PositionQuantity{1, 0, 1};
    const engine::StepResult result = bench.Step(task, 9);
    EXPECT_EQ(result.task.zgwj, 9);
    EXPECT_EQ(result.task.zdwj, 3);
    EXPECT_EQ(result.task.gwhl, 4.5);
    EXPECT_EQ(result.task.dwft, 7.25);
    EXPECT_EQ(result.task.rwxx.hl_ftzt, "上次的文字");
    EXPECT_EQ(result.task.rwxx.sz, 9);
    EXPECT_EQ(result.task.rwxx.zhiyin, "10.00%(10)卖出全部");
}

TEST(StrategyStepTest, NewLowAndNewHighResetTheirPercentages) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.zgwj = 9;
    task.zdwj = 7;
    task.cjxdmr = 90;  // no trade gets in the way
    task.cjszmc = 90;
    vantorel::TaskRecord low = bench.Step(task, 6.5).task;
    EXPECT_EQ(low.zdwj, 6.5);
    EXPECT_EQ(low.dwft, 0);
    vantorel::TaskRecord high = bench.Step(task, 9.5).task;
    EXPECT_EQ(high.zgwj, 9.5);
    EXPECT_EQ(high.gwhl, 0);
    EXPECT_EQ(high.zdwj, 6.5);  // the extremes are never reset
}

TEST(StrategyStepTest, ZeroDivisorsGiveZeroTexts) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.sccjj = 0;  // no cost price
    task.zdwj = 0;   // no low yet
    task.zgwj = 0;
    task.cjxdmr = 0;
    task.mrcs = 0;
    const engine::StepResult result = bench.Step(task, 5);
    EXPECT_EQ(result.task.rwxx.ykbfb, 0);
    EXPECT_EQ(result.task.dwft, 0);
    EXPECT_EQ(result.task.rwxx.hl_ftzt, "从5回落0.00% 从0反弹0.00%");
    for (const std::string& text :
         {result.task.rwxx.hl_ftzt, result.task.rwxx.zhiyin, result.task.rwxx.zhisun}) {
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    }
}

TEST(StrategyStepTest, FailedBalanceReadKeepsTheLastHolding) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.rwxx.sl = {4, 1, 5};
    bench.exchange.holding = std::nullopt;
    const engine::StepResult result = bench.Step(task, 8.4);
    EXPECT_EQ(result.task.rwxx.sl, (vantorel::PositionQuantity{4, 1, 5}));
    EXPECT_DOUBLE_EQ(result.task.rwxx.sz, 4 * 8.4);
}

// --- Confirmation delays -------------------------------------------------------------------------------

struct DelayCase {
    const char* name;
    bool buy_side;
    int64_t start_ms;        // tick count at the first step
    bool see_turning_point;  // the first step finds the price at its low (buy) or high (sell)
    int64_t later_ms;        // when the rebound or fall-back is met, after the first step
    bool trades;
};
void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }

class ConfirmationDelayTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(ConfirmationDelayTest, TradesOnlyWhenTheTurnCameSoonEnough) {
    const DelayCase& c = GetParam();
    StepBench bench;
    bench.ticks.now = c.start_ms;
    vantorel::TaskRecord task = BaseTask();  // last trade 8, 10 % either way
    bench.exchange.holding = vantorel::PositionQuantity{3, 0, 3};
    if (c.buy_side) {
        task.zdgdftmr = 1;
        task.mrycqrsj = 10;
        if (c.see_turning_point)
            bench.Step(task, 7.0);  // new low: turning point
        else
            task.zdwj = 7.0;  // loaded with the low already seen
        bench.ticks.now += c.later_ms;
        bench.Step(task, 7.105);  // 1.5 % above the low, still below 7.2
    } else {
        task.zggdhlmc = 1;
        task.mcycqrsj = 10;
        if (c.see_turning_point)
            bench.Step(task, 9.0);  // new high: turning point
        else
            task.zgwj = 9.0;
        bench.ticks.now += c.later_ms;
        bench.Step(task, 8.9);  // 1.12 % below the high, still above 8.8
    }
    EXPECT_EQ(bench.exchange.orders.size(), c.trades ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfirmationDelayTest,
    ::testing::Values(DelayCase{"BuyReboundAfter4s", true, 1'000'000, true, 4'000, true},
                      DelayCase{"BuyReboundAfter12s", true, 1'000'000, true, 12'000, false},
                      DelayCase{"BuyReboundAtTheLimit", true, 1'000'000, true, 10'000, true},
                      DelayCase{"BuyFreshTaskWaitsForALow", true, 1'000'000, false, 4'000, false},
                      // 25 days of uptime: past the 32-bit signed range of milliseconds.
                      DelayCase{"BuyAfter25DaysUptime", true, 2'160'000'000, true, 4'000, true},
                      DelayCase{"BuyFreshTaskAfter25DaysUptime", true, 2'160'000'000, false, 4'000, false},
                      DelayCase{"SellFallBackAfter4s", false, 1'000'000, true, 4'000, true},
                      DelayCase{"SellFallBackAfter12s", false, 1'000'000, true, 12'000, false},
                      DelayCase{"SellFreshTaskWaitsForAHigh", false, 1'000'000, false, 4'000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrategyStepTest, NoBuysLeftLeavesTheTicksAlone) {
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.ymcs = 3;  // = mrcs
    task.gdsj = 11;
    task.cfsj = 12;
    const engine::StepResult result = bench.Step(task, 3);
    EXPECT_TRUE(bench.exchange.orders.empty());
    EXPECT_EQ(result.task.gdsj, 11);
    EXPECT_EQ(result.task.cfsj, 12);
}

}  // namespace
