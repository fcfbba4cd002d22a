// The life of an order through the step: first recorded as an unknown outcome leaves it (journal
// row "未知", the task counted once), then sent, then its outcome recorded (journal row, task row and
// in-flight record together) before the holding is read again; an order in flight asked about
// again, also after a restart, until it ends. Records that cannot be written send nothing, make no
// noise and keep the step from any further order.
#include "client/engine/order_life.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "order_sequences.h"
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

// The task fields an order's outcome moves.
struct Counts {
    int32_t ymcs;
    double sccjj;
    double sccjl;
    int32_t upperCrossed;
};
Counts CountsOf(const vantorel::TaskRecord& task) {
    return {task.ymcs, task.sccjj, task.sccjl, task.qjsx.crossed};
}
bool operator==(const Counts& a, const Counts& b) {
    return a.ymcs == b.ymcs && a.sccjj == b.sccjj && a.sccjl == b.sccjl && a.upperCrossed == b.upperCrossed;
}
std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << "ymcs " << c.ymcs << " sccjj " << c.sccjj << " sccjl " << c.sccjl << " upper "
              << c.upperCrossed;
}

// The task fields a sequence of orders moves, both bounds' flags included.
struct SequenceCounts {
    int32_t ymcs;
    double sccjj;
    double sccjl;
    int32_t upperCrossed;
    int32_t lowerCrossed;
    bool operator==(const SequenceCounts&) const = default;
};
SequenceCounts SequenceCountsOf(const vantorel::TaskRecord& task) {
    return {task.ymcs, task.sccjj, task.sccjl, task.qjsx.crossed, task.qjxx.crossed};
}
std::ostream& operator<<(std::ostream& os, const SequenceCounts& c) {
    return os << "ymcs " << c.ymcs << " sccjj " << c.sccjj << " sccjl " << c.sccjl << " upper "
              << c.upperCrossed << " lower " << c.lowerCrossed;
}

struct RecordCase {
    const char* name;
    std::function<void(vantorel::TaskRecord&)> setUp;  // on the base task (ymcs 2, sccjl 1)
    double price;
    exchanges::OrderOutcome outcome;
    exchanges::OrderState state;      // what the first state read says
    std::vector<std::string> writes;  // kinds, in turn
    Counts whileSent;                 // the task row recorded before the order
    const char* status;               // the outcome's status word
    Counts after;                     // the task row recorded with the outcome
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class OrderRecordsTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(OrderRecordsTest, RecordedAsUnknownBeforeItLeavesAndWithItsOutcomeBeforeTheHoldingIsRead) {
    const RecordCase& c = GetParam();
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    task.ymcs = 2;
    task.mrcs = 5;
    task.sccjl = 1;
    c.setUp(task);
    bench.exchange.outcomes = {c.outcome};
    bench.exchange.state = c.state;
    bench.exchange.holding = Holding(3);

    // The step, and the first state read of an order it put in flight (the next pass's).
    const engine::StepResult result = bench.StepAndRead(task, c.price);

    ASSERT_EQ(bench.exchange.orders.size(), 1u);
    const auto& writes = bench.journal.writes;
    ASSERT_EQ(bench.journal.Kinds(), c.writes);
    // Before the order: its row says it was sent and the task counts it.
    EXPECT_EQ(writes.front().orders, 0u);
    EXPECT_EQ(writes.front().row.status, "未知");
    EXPECT_NE(writes.front().row.content.find(engine::kSentNote), std::string::npos)
        << writes.front().row.content;
    // Should the program end now, the row tells the user to check at the exchange.
    EXPECT_NE(bench.journal.Interrupted(0).find(engine::kInterruptedNote), std::string::npos)
        << bench.journal.Interrupted(0);
    ASSERT_TRUE(writes.front().task);
    EXPECT_EQ(CountsOf(*writes.front().task), c.whileSent);
    EXPECT_EQ(writes.front().task->rwxx.rwid, task.rwxx.rwid);
    // The answer: on record with the task, before the holding is read again.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[1].orders, 1u);
    EXPECT_LT(writes[1].balanceReads, bench.exchange.balance_reads) << "the holding is read after the record";
    // What the order came to: the answer's commit, or the ending a read wrote.
    const auto& outcome = writes.back();
    EXPECT_EQ(outcome.row.status, c.status);
    ASSERT_TRUE(outcome.task);
    EXPECT_EQ(CountsOf(*outcome.task), c.after);
    EXPECT_EQ(CountsOf(result.task), c.after);
    ASSERT_EQ(bench.journal.rows.size(), 1u) << "the outcome rewrites the row of the order";
    EXPECT_EQ(bench.journal.rows[0].status, c.status);
    EXPECT_EQ(bench.journal.inFlight.size(), c.writes.back() == "in flight" ? 1u : 0u);
    EXPECT_FALSE(result.recordsFailed);
    EXPECT_FALSE(result.rowDecides) << "the outcome's commit carries the step's row: no third commit";
}

const exchanges::OrderState kNoRead = UnreadState("never read");

INSTANTIATE_TEST_SUITE_P(Orders, OrderRecordsTest,
                         ::testing::Values(RecordCase{"ConfirmedBuy",
                                                      [](auto&) {},
                                                      7.2,
                                                      Accepted("81"),
                                                      FilledState(),
                                                      {"sent", "in flight", "outcome"},
                                                      {3, 7.2, 1, 0},
                                                      "完全成交",
                                                      {3, 7.2, 1, 0}},
                                           RecordCase{"BuyStillOpen",
                                                      [](auto&) {},
                                                      7.2,
                                                      Accepted("81"),
                                                      OpenState(),
                                                      {"sent", "in flight"},
                                                      {3, 7.2, 1, 0},
                                                      "未知",
                                                      {2, 8, 1, 0}},
                                           RecordCase{"BuyWhoseStateCannotBeRead",
                                                      [](auto&) {},
                                                      7.2,
                                                      Accepted("81"),
                                                      UnreadState(),
                                                      {"sent", "in flight"},
                                                      {3, 7.2, 1, 0},
                                                      "未知",
                                                      {2, 8, 1, 0}},
                                           // A market buy of 1 usdt that spent 0.5 of it on 0.0694 btc:
                                           // its last quantity is the money, as a full fill's is.
                                           RecordCase{"MarketBuyPartlyFilledCountsTheMoneyFilled",
                                                      [](auto&) {},
                                                      7.2,
                                                      Accepted("81"),
                                                      EndedState("0.0694", "0.5"),
                                                      {"sent", "in flight", "outcome"},
                                                      {3, 7.2, 1, 0},
                                                      "未成交",
                                                      {3, 7.2, 0.5, 0}},
                                           RecordCase{"LimitBuyPartlyFilledCountsTheCoinsFilled",
                                                      [](auto& t) { t.mrxdjglx = "限价"; },
                                                      7.2,
                                                      Accepted("81"),
                                                      EndedState("0.4", "2.88"),
                                                      {"sent", "in flight", "outcome"},
                                                      {3, 7.2, 1, 0},
                                                      "未成交",
                                                      {3, 7.2, 0.4, 0}},
                                           RecordCase{"BuyCancelledWithNothingFilled",
                                                      [](auto&) {},
                                                      7.2,
                                                      Accepted("81"),
                                                      EndedState(),
                                                      {"sent", "in flight", "outcome"},
                                                      {3, 7.2, 1, 0},
                                                      "未成交",
                                                      {2, 8, 1, 0}},
                                           RecordCase{"RefusedBuyLeavesTheTaskAsBefore",
                                                      [](auto&) {},
                                                      7.2,
                                                      Refused("余额不足"),
                                                      kNoRead,
                                                      {"sent", "outcome"},
                                                      {3, 7.2, 1, 0},
                                                      "余额不足",
                                                      {2, 8, 1, 0}},
                                           RecordCase{"BuyWhoseAnswerWasLost",
                                                      [](auto&) {},
                                                      7.2,
                                                      Unknown("下单无应答"),
                                                      kNoRead,
                                                      {"sent", "outcome"},
                                                      {3, 7.2, 1, 0},
                                                      "未知",
                                                      {3, 7.2, 1, 0}},
                                           RecordCase{"UnconfirmedBuy",
                                                      [](auto& t) { t.jccjzt = 0; },
                                                      7.2,
                                                      Accepted("81"),
                                                      kNoRead,
                                                      {"sent", "outcome"},
                                                      {3, 7.2, 1, 0},
                                                      "未知",
                                                      {3, 7.2, 1, 0}},
                                           RecordCase{"WholeHoldingSale",
                                                      [](auto& t) { t.sfdcmrhycmc = 1; },
                                                      8.8,
                                                      Accepted("82"),
                                                      FilledState(),
                                                      {"sent", "in flight", "outcome"},
                                                      {0, 8.8, 0, 0},
                                                      "完全成交",
                                                      {0, 8.8, 0, 0}},
                                           RecordCase{"WholeHoldingSaleStillOpen",
                                                      [](auto& t) { t.sfdcmrhycmc = 1; },
                                                      8.8,
                                                      Accepted("82"),
                                                      OpenState(),
                                                      {"sent", "in flight"},
                                                      {0, 8.8, 0, 0},
                                                      "未知",
                                                      {2, 8, 1, 0}},
                                           RecordCase{"RefusedClearingAboveTheRange",
                                                      [](auto& t) { t.cxcz = 1; },
                                                      11,
                                                      Refused("交易暂停"),
                                                      kNoRead,
                                                      {"sent", "outcome"},
                                                      {0, 8, 0, 1},
                                                      "未成交",
                                                      {2, 8, 1, 1}},
                                           RecordCase{"ClearingAboveTheRange",
                                                      [](auto& t) { t.cxcz = 1; },
                                                      11,
                                                      Accepted("83"),
                                                      FilledState(),
                                                      {"sent", "in flight", "outcome"},
                                                      {0, 8, 0, 1},
                                                      "完全成交",
                                                      {0, 8, 0, 1}},
                                           RecordCase{"ClearingStillOpenCounts",
                                                      [](auto& t) { t.cxcz = 1; },
                                                      11,
                                                      Accepted("83"),
                                                      OpenState(),
                                                      {"sent", "in flight"},
                                                      {0, 8, 0, 1},
                                                      "未知",
                                                      {0, 8, 0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows of a buy and a sale at each moment, byte for byte: the text of an answered order that
// was not refused, and after it, following "，", what is not known yet or was never learnt.
const std::string kBuyRow =
    "第1次买入，买入量为1,当前价格：7.2上次成交价：8>>>满足条件条件-从8回落11.11% 从7.2反弹0.00%";
const std::string kWholeSaleRow =
    "达到要求！全部卖出，卖出量为3，当前价格：8.8上次成交价：8>>>满足条件条件-从8.8回落0.00% 从8反弹10.00%";
const std::string kFixedSaleRow =
    "达到要求！达到要求！卖出1股，当前价格：8.8上次成交价：8>>>满足条件条件-从8.8回落0.00% 从8反弹10.00%";
const std::string kSent = "，订单已发出，等待交易所应答";
const std::string kLost = "，下单无应答，订单状态未知，请到交易所核实！";
const std::string kFollowed81 = "，交易所已接受订单（订单号：81），等待查询成交";
const std::string kEndedBeforeTheAnswer =
    "，订单已发出，程序在得到结果前中断，订单状态未知，请到交易所核实！";

struct RowTextCase {
    const char* name;
    std::function<void(vantorel::TaskRecord&)> setUp;
    double price;
    exchanges::OrderOutcome outcome;
    exchanges::OrderState state;
    std::vector<std::string> rows;  // the row as each write leaves it, in turn
    std::string interrupted;        // what it says should the program end before the outcome
};
void PrintTo(const RowTextCase& c, std::ostream* os) { *os << c.name; }

class RowTextTest : public ::testing::TestWithParam<RowTextCase> {};

TEST_P(RowTextTest, TheRowSaysWhatBecameOfTheOrderAtEachMoment) {
    const RowTextCase& c = GetParam();
    StepBench bench;
    vantorel::TaskRecord task = BaseTask();
    c.setUp(task);
    bench.exchange.outcomes = {c.outcome};
    bench.exchange.state = c.state;
    bench.exchange.holding = Holding(3);
    bench.StepAndRead(task, c.price);
    std::vector<std::string> rows;
    for (const auto& write : bench.journal.writes)
        if (write.kind != "dust") rows.push_back(write.row.content);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(bench.journal.Interrupted(0), c.interrupted);
}

const std::string kClearingRow = "达到区间上限临界值10，共卖出3，当前价格：11";

INSTANTIATE_TEST_SUITE_P(
    Table, RowTextTest,
    ::testing::Values(
        RowTextCase{"ConfirmedBuy",
                    [](auto&) {},
                    7.2,
                    Accepted("81"),
                    FilledState(),
                    {kBuyRow + kSent, kBuyRow + kFollowed81, kBuyRow + "（订单号：81）"},
                    kBuyRow + kEndedBeforeTheAnswer},
        RowTextCase{"BuyStillOpen",
                    [](auto&) {},
                    7.2,
                    Accepted("81"),
                    OpenState(),
                    {kBuyRow + kSent, kBuyRow + kFollowed81},
                    kBuyRow + kEndedBeforeTheAnswer},
        RowTextCase{"BuyCancelledAfterAPartialFill",
                    [](auto&) {},
                    7.2,
                    Accepted("81"),
                    EndedState("0.4"),
                    {kBuyRow + kSent, kBuyRow + kFollowed81,
                     kBuyRow + "，交易所已结束订单（订单号：81），未完全成交，已成交0.4"},
                    kBuyRow + kEndedBeforeTheAnswer},
        RowTextCase{"BuyCancelledWithNothingFilledSaysSoAndThatBuysPause",
                    [](auto&) {},
                    7.2,
                    Accepted("81"),
                    EndedState(),
                    {kBuyRow + kSent, kBuyRow + kFollowed81,
                     kBuyRow + "，交易所已结束订单（订单号：81），未成交任何数量，买入暂停1分钟"},
                    kBuyRow + kEndedBeforeTheAnswer},
        RowTextCase{"FixedAmountSaleCancelledWithNothingFilled",
                    [](auto&) {},
                    8.8,
                    Accepted("82"),
                    EndedState("0.0"),
                    {kFixedSaleRow + kSent, kFixedSaleRow + "，交易所已接受订单（订单号：82），等待查询成交",
                     kFixedSaleRow + "，交易所已结束订单（订单号：82），未成交任何数量，卖出暂停1分钟"},
                    kFixedSaleRow + kEndedBeforeTheAnswer},
        RowTextCase{"UnconfirmedBuyNamesItsId",
                    [](auto& t) { t.jccjzt = 0; },
                    7.2,
                    Accepted("81"),
                    kNoRead,
                    {kBuyRow + kSent, kBuyRow + "，交易所已接受订单（订单号：81），未确认成交"},
                    kBuyRow + kEndedBeforeTheAnswer},
        RowTextCase{"BuyWhoseAnswerWasLost",
                    [](auto&) {},
                    7.2,
                    Unknown("下单无应答，订单状态未知，请到交易所核实"),
                    kNoRead,
                    {kBuyRow + kSent, kBuyRow + kLost},
                    kBuyRow + kEndedBeforeTheAnswer},
        RowTextCase{"BuyWithAServerError",
                    [](auto&) {},
                    7.2,
                    Unknown("HTTP 502"),
                    kNoRead,
                    {kBuyRow + kSent, kBuyRow + "，HTTP 502，订单状态未知，请到交易所核实！"},
                    kBuyRow + kEndedBeforeTheAnswer},
        RowTextCase{"WholeHoldingSaleWhoseAnswerWasLost",
                    [](auto& t) { t.sfdcmrhycmc = 1; },
                    8.8,
                    Unknown("下单无应答，订单状态未知，请到交易所核实"),
                    kNoRead,
                    {kWholeSaleRow + kSent, kWholeSaleRow + kLost},
                    kWholeSaleRow + kEndedBeforeTheAnswer},
        RowTextCase{"FixedAmountSaleWhoseAnswerWasLost",
                    [](auto&) {},
                    8.8,
                    Unknown("下单无应答，订单状态未知，请到交易所核实"),
                    kNoRead,
                    {kFixedSaleRow + kSent, kFixedSaleRow + kLost},
                    kFixedSaleRow + kEndedBeforeTheAnswer},
        RowTextCase{"FixedAmountSaleFilled",
                    [](auto&) {},
                    8.8,
                    Accepted("82"),
                    FilledState(),
                    {kFixedSaleRow + kSent, kFixedSaleRow + "，交易所已接受订单（订单号：82），等待查询成交",
                     kFixedSaleRow + "（订单号：82）"},
                    kFixedSaleRow + kEndedBeforeTheAnswer},
        RowTextCase{
            "ClearingWhoseStateCannotBeRead",
            [](auto& t) { t.cxcz = 1; },
            11,
            Accepted("83"),
            UnreadState("交易所返回HTTP 502"),
            {kClearingRow + kSent, kClearingRow + "，交易所已接受订单（订单号：83），等待查询成交"},
            kClearingRow + kEndedBeforeTheAnswer}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderRecordsTest, OrdersThatCannotBeRecordedAreNotSentAndTheStepPlacesNoOther) {
    // A price that reaches both bounds of an inverted range: two clearing sales in one step.
    struct Case {
        const char* name;
        bool refuseSent;
        bool failOutcome;
        size_t orders;
    } cases[] = {{"RecordBeforeTheOrder", true, false, 0}, {"RecordOfTheOutcome", false, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepBench bench;
        bench.journal.refuseSent = c.refuseSent;
        bench.journal.failOutcome = c.failOutcome;
        vantorel::TaskRecord task = BaseTask();
        task.cxcz = 1;
        task.qjsx = {2, 0};
        task.qjxx = {10, 0};
        bench.exchange.holding = Holding(3);

        const engine::StepResult result = bench.Step(task, 5);

        EXPECT_EQ(bench.exchange.orders.size(), c.orders);
        EXPECT_EQ(result.ordersPlaced, static_cast<int32_t>(c.orders));
        EXPECT_TRUE(result.recordsFailed);
        EXPECT_EQ(result.task.qjxx.crossed, 0) << "the second bound was not tried: it is tried again later";
        EXPECT_EQ(result.task.qjsx.crossed, c.orders == 1 ? 1 : 0);
    }
}

}  // namespace

namespace {

// A buy and a sale in one step: a sell trigger below the buy trigger.
vantorel::TaskRecord BuysAndSellsAt72() {
    vantorel::TaskRecord task = BaseTask();
    task.cjszmc = -20;  // sells from 6.4 up
    return task;
}

TEST(OrderRecordsTest, AnOrderThatIsNotSentMakesNoNoise) {
    struct Case {
        const char* name;
        std::function<void(StepBench&)> setUp;
        size_t orders;
        size_t notices;  // SMS notices and sounds alike
    } cases[] = {
        {"BothSent", [](StepBench&) {}, 2, 2},
        {"TheBuysRecordFails", [](StepBench& b) { b.journal.refuseSent = true; }, 0, 0},
        // The buy went (with its notices); its outcome could not be written: the sale is not sent.
        {"TheBuysOutcomeFails", [](StepBench& b) { b.journal.failOutcome = true; }, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepBench bench;
        bench.settings.SmsReminderOn = 1;
        bench.exchange.holding = Holding(3);
        c.setUp(bench);
        vantorel::TaskRecord task = BuysAndSellsAt72();
        task.jccjzt = 0;  // no buy in flight to hold the sale back
        bench.Step(task, 7.2);
        EXPECT_EQ(bench.exchange.orders.size(), c.orders);
        EXPECT_EQ(bench.sms.sent.size(), c.notices);
        EXPECT_EQ(bench.sound.played.size(), c.notices);
    }
}

TEST(OrderRecordsTest, NoticesGoOutOnceTheOrderIsOnRecordJustBeforeItLeaves) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    vantorel::TaskRecord task = BaseTask();
    bench.exchange.on_order = [&] {
        EXPECT_EQ(bench.journal.Kinds(), std::vector<std::string>{"sent"});
        EXPECT_EQ(bench.sms.sent.size(), 1u);
        EXPECT_EQ(bench.sound.played, std::vector<std::string>{"1.mp3"});
    };
    bench.Step(task, 7.2);
    EXPECT_EQ(bench.exchange.orders.size(), 1u);
}

// A restart: the records hold the order in flight as data.db keeps it, the task as its row was
// written with it. The step asks about it again and sends nothing until it ends.
TEST(OrderRecordsTest, AfterARestartTheOrderInFlightIsAskedAgainAndNothingIsSent) {
    for (const bool filled : {true, false}) {
        SCOPED_TRACE(filled ? "filled" : "cancelled");
        StepBench before;
        vantorel::TaskRecord task = BaseTask();
        task.mrxdjglx = "限价";
        before.exchange.state = OpenState();
        before.Step(task, 7.2);
        ASSERT_EQ(before.journal.inFlight.size(), 1u);
        vantorel::PendingOrder kept = before.journal.inFlight[0];
        EXPECT_EQ(kept.orderId, "order-1");
        kept.acceptedMs = kept.lastReadMs = 0;  // memory only: data.db has no pace
        ASSERT_TRUE(before.journal.writes.back().task);
        vantorel::TaskRecord row = *before.journal.writes.back().task;

        StepBench after;  // the program again, from data.db
        after.journal.rows = before.journal.rows;
        after.journal.inFlight = {kept};
        after.exchange.states = {OpenState(), OpenState()};
        after.Step(row, 7.1);
        after.Step(row, 7.0);
        EXPECT_TRUE(after.exchange.orders.empty());
        EXPECT_EQ(after.exchange.state_queries, (std::vector<std::string>{"order-1", "order-1"}));

        after.exchange.states = {filled ? FilledState() : EndedState()};
        after.exchange.state = FilledState();
        const engine::StepResult result = after.Step(row, 7.1);
        EXPECT_EQ(after.journal.rows[0].status, filled ? "完全成交" : "未成交");
        EXPECT_TRUE(after.journal.inFlight.empty());
        if (filled) {
            EXPECT_TRUE(after.exchange.orders.empty());
            EXPECT_EQ(result.task.ymcs, 1);
            EXPECT_EQ(result.task.sccjj, 7.2);
            EXPECT_EQ(result.task.sccjl, 1);
        } else {
            // As before the order, and the buys pause as after a refusal.
            EXPECT_TRUE(after.exchange.orders.empty());
            EXPECT_EQ(result.task.ymcs, 0);
            EXPECT_EQ(result.task.sccjj, 8);
        }
    }
}


namespace phases {

using engine::ApplyPhase;
using engine::OrderEffect;
using engine::OrderPhase;
using Kind = engine::OrderEffect::Kind;

// Every kind of order walked through its phases in turn, each applied to the task as the one
// before left it (as the records write them: kInFlight's row, then the ending's passes later): a
// task with 2 buys, last trade at 8 of 1, its upper bound not crossed, and the effect of an order
// at 7.2 (a buy of 1: coins for a limit buy, money for a market one) or 8.8 (a sale).
struct Walk {
    OrderPhase phase;
    engine::PhaseDetail detail = {};
};
struct PhaseCase {
    const char* name;
    OrderEffect effect;
    std::vector<Walk> phases;
    Counts after;      // the task row the last phase makes
    std::string dust;  // the dust decision the last phase leaves owed
};
void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

const OrderEffect kBuy{.kind = Kind::kBuy, .amount = 1, .price = 7.2};
const OrderEffect kSellAll{.kind = Kind::kSellAll, .price = 8.8};
const OrderEffect kSellFixedMarket{.kind = Kind::kSellFixed, .amount = 1, .price = 8.8, .market = true};
const OrderEffect kSellFixedLimit{.kind = Kind::kSellFixed, .amount = 1, .price = 8.8};
const OrderEffect kClearing{.kind = Kind::kClearing, .upper = true};
const Counts kBefore{2, 8, 1, 0};
// What the clearing's record keeps of the task before it.
const vantorel::ClearedCounts kCountsBefore{2, 1};
const engine::PhaseDetail kClearedFromBefore{.cleared = &kCountsBefore};
const Walk kFlight{OrderPhase::kInFlight};

class PhaseTableTest : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(PhaseTableTest, EachPhaseInTurnMakesItsTaskRowAndLeavesItsDustDecision) {
    const PhaseCase& c = GetParam();
    vantorel::TaskRecord task = BaseTask();
    task.ymcs = 2;
    task.sccjl = 1;
    ASSERT_EQ(CountsOf(task), kBefore);
    for (const Walk& walk : c.phases) ApplyPhase(task, c.effect, walk.phase, walk.detail);
    EXPECT_EQ(CountsOf(task), c.after);
    EXPECT_EQ(engine::DustOwedAfter(c.effect, c.phases.back().phase), c.dust);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PhaseTableTest,
    ::testing::Values(
        PhaseCase{"BuySent", kBuy, {{OrderPhase::kSent}}, {3, 7.2, 1, 0}, ""},
        PhaseCase{"BuySentThenInterrupted",
                  kBuy,
                  {{OrderPhase::kSent}, {OrderPhase::kInterrupted}},
                  {3, 7.2, 1, 0},
                  ""},
        PhaseCase{"BuyRefused", kBuy, {{OrderPhase::kRefused}}, kBefore, ""},
        PhaseCase{"BuyUnknown", kBuy, {{OrderPhase::kUnknown}}, {3, 7.2, 1, 0}, ""},
        PhaseCase{"BuyAccepted", kBuy, {{OrderPhase::kAccepted}}, {3, 7.2, 1, 0}, ""},
        PhaseCase{"BuyInFlight", kBuy, {kFlight}, kBefore, ""},
        PhaseCase{"BuyFilled", kBuy, {kFlight, {OrderPhase::kFilled}}, {3, 7.2, 1, 0}, ""},
        PhaseCase{"LimitBuyPartlyFilledCountsTheCoins",
                  kBuy,
                  {kFlight, {OrderPhase::kPartlyFilled, {.filled = 0.4}}},
                  {3, 7.2, 0.4, 0},
                  ""},
        // A market buy of 1 (money) that spent 0.5 of it on 0.0694 coins: the money is its last
        // quantity, as the whole 1 would have been.
        PhaseCase{"MarketBuyPartlyFilledCountsTheMoney",
                  kBuy,
                  {kFlight, {OrderPhase::kPartlyFilled, {.filled = 0.5}}},
                  {3, 7.2, 0.5, 0},
                  ""},
        PhaseCase{"BuyEndedUnfilled", kBuy, {kFlight, {OrderPhase::kEndedUnfilled}}, kBefore, ""},
        PhaseCase{"BuyNotAtExchange", kBuy, {kFlight, {OrderPhase::kNotAtExchange}}, {3, 7.2, 1, 0}, ""},
        PhaseCase{"SellAllFilled", kSellAll, {kFlight, {OrderPhase::kFilled}}, {0, 8.8, 0, 0}, ""},
        PhaseCase{"SellAllPartlyFilledIsAFixedSaleOfThePart",
                  kSellAll,
                  {kFlight, {OrderPhase::kPartlyFilled, {.filled = 0.5}}},
                  {2, 8.8, 0.5, 0},
                  vantorel::kDustAfterCount},
        PhaseCase{"SellAllEndedUnfilled", kSellAll, {kFlight, {OrderPhase::kEndedUnfilled}}, kBefore, ""},
        PhaseCase{"SellFixedFilled",
                  kSellFixedLimit,
                  {kFlight, {OrderPhase::kFilled}},
                  {2, 8.8, 1, 0},
                  vantorel::kDustAfterCount},
        PhaseCase{"SellFixedPartlyFilled",
                  kSellFixedLimit,
                  {kFlight, {OrderPhase::kPartlyFilled, {.filled = 0.5}}},
                  {2, 8.8, 0.5, 0},
                  vantorel::kDustAfterCount},
        PhaseCase{"SellFixedNotAtExchangeOwesItsDust",
                  kSellFixedLimit,
                  {kFlight, {OrderPhase::kNotAtExchange}},
                  {2, 8.8, 1, 0},
                  vantorel::kDustAfterCount},
        PhaseCase{"SellFixedLimitEndedUnfilled",
                  kSellFixedLimit,
                  {kFlight, {OrderPhase::kEndedUnfilled}},
                  kBefore,
                  ""},
        PhaseCase{"SellFixedMarketEndedUnfilled",
                  kSellFixedMarket,
                  {kFlight, {OrderPhase::kEndedUnfilled}},
                  kBefore,
                  vantorel::kDustUncounted},
        PhaseCase{"SellFixedMarketRefused",
                  kSellFixedMarket,
                  {{OrderPhase::kRefused}},
                  kBefore,
                  vantorel::kDustUncounted},
        PhaseCase{"SellFixedMarketInFlight", kSellFixedMarket, {kFlight}, kBefore, ""},
        PhaseCase{"DustAfterACountedSale",
                  kSellFixedLimit,
                  {kFlight, {OrderPhase::kFilled}, {OrderPhase::kDustLeft, {.saleCounted = true}}},
                  {0, 8.8, 1, 0},
                  ""},
        PhaseCase{"DustAfterASaleThatDidNotCount",
                  kSellFixedMarket,
                  {kFlight, {OrderPhase::kEndedUnfilled}, {OrderPhase::kDustLeft}},
                  {0, 8, 0, 0},
                  ""},
        PhaseCase{"ClearingInFlightCounts", kClearing, {kFlight}, {0, 8, 0, 1}, ""},
        PhaseCase{"ClearingFilled", kClearing, {kFlight, {OrderPhase::kFilled}}, {0, 8, 0, 1}, ""},
        PhaseCase{
            "ClearingNotAtExchange", kClearing, {kFlight, {OrderPhase::kNotAtExchange}}, {0, 8, 0, 1}, ""},
        // Nothing sold: the buys and the last quantity come back with the coins still held, and the
        // bound is due again.
        PhaseCase{"ClearingEndedUnsoldGivesTheCountsBack",
                  kClearing,
                  {kFlight, {OrderPhase::kEndedUnfilled, kClearedFromBefore}},
                  {2, 8, 1, 0},
                  ""},
        // Coins were sold: its reset stands (no second one); the rest is due again.
        PhaseCase{"ClearingPartlySoldKeepsThemReset",
                  kClearing,
                  {kFlight, {OrderPhase::kPartlyFilled, {.filled = 1, .cleared = &kCountsBefore}}},
                  {0, 8, 0, 0},
                  ""},
        // A clearing kept by an older client has nothing to give back.
        PhaseCase{"ClearingOfAnOlderClientEndedUnsold",
                  kClearing,
                  {kFlight, {OrderPhase::kEndedUnfilled}},
                  {0, 8, 0, 0},
                  ""},
        PhaseCase{"ClearingRefusedMarksItsBound", kClearing, {{OrderPhase::kRefused}}, {2, 8, 1, 1}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A clearing and one or two other orders of its task, each accepted and ended, in every
// interleaving: the task comes to what the rule says for that interleaving (ExpectedTask: the counts
// in the order they were taken, a clearing that sold nothing taken out), whichever of two endings
// is read first. Its records keep nothing of the clearings once they ended.
TEST(OrderSequenceTest, AClearingsEndingComposesWithEveryOtherCountInEveryInterleaving) {
    using enginetest::SequenceOrder;
    for (const size_t others : {1u, 2u}) {
        for (const std::vector<SequenceOrder>& orders : enginetest::SequenceSets(others)) {
            std::map<std::vector<size_t>, vantorel::TaskRecord> results;
            for (const std::vector<size_t>& events : enginetest::Interleavings(orders.size())) {
                SCOPED_TRACE(enginetest::SequenceName(orders, events));
                StepBench bench;
                vantorel::TaskRecord task = enginetest::SequenceTask();
                ASSERT_TRUE(enginetest::RunSequence([&] { return engine::OrderServicesOf(bench.Services()); },
                                                    bench.exchange, orders, events, task));
                EXPECT_EQ(SequenceCountsOf(task), SequenceCountsOf(enginetest::ExpectedTask(orders, events)));
                EXPECT_TRUE(std::none_of(bench.journal.inFlight.begin(), bench.journal.inFlight.end(),
                                         [](const auto& order) { return order.InFlight(); }));
                results[events] = task;
            }
            // A clearing's ending read just before or just after another ending: the same task.
            for (const auto& [events, task] : results) {
                for (size_t at = 0; at + 1 < events.size(); ++at) {
                    const auto ends = [&](size_t place) {
                        return std::count(events.begin(), events.begin() + static_cast<long>(place) + 1,
                                          events[place]) == 2;
                    };
                    if (!ends(at) || !ends(at + 1)) continue;
                    if (!enginetest::IsClearing(orders[events[at]]) &&
                        !enginetest::IsClearing(orders[events[at + 1]]))
                        continue;
                    std::vector<size_t> swapped = events;
                    std::swap(swapped[at], swapped[at + 1]);
                    EXPECT_EQ(SequenceCountsOf(task), SequenceCountsOf(results.at(swapped)))
                        << enginetest::SequenceName(orders, events) << " read the other way";
                }
            }
        }
    }
}

// The other counts a clearing composes with, one at a time: a sale's dust decision made while it is
// in flight, and the task saved in its settings window meanwhile (what was saved is taken as found).
TEST(OrderSequenceTest, AClearingEndedUnsoldKeepsADustDecisionAndASaveMadeWhileItWaited) {
    using enginetest::SequenceOrder;
    const SequenceOrder sale{"SaleFilled", SequenceOrder::Kind::kSale, FilledState(), 0.2, 8.8};
    struct Case {
        const char* name;
        std::function<void(StepBench&, vantorel::TaskRecord&)> meanwhile;  // after the sale's fill
        SequenceCounts after;
    } cases[] = {
        // 2 buys, then the sale of 0.2 and its dust (the buys reset, the sale counted): 0 buys of 0.2.
        {"TheSalesDustDecided",
         [](StepBench& bench, vantorel::TaskRecord& task) {
             bench.exchange.holding = Holding(0);
             bench.exchange.states = {OpenState()};
             bench.ticks.now += 60'000;
             engine::FollowOrders(engine::OrderServicesOf(bench.Services()), task.rwxx.rwid, &task);
         },
         {0, 8.8, 0.2, 0, 0}},
        {"TheTaskSaved",
         [](StepBench&, vantorel::TaskRecord& task) {
             task.ymcs = 1;
             task.sccjl = 0.7;
         },
         {1, 8.8, 0.7, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepBench bench;
        const engine::OrderServices services = engine::OrderServicesOf(bench.Services());
        vantorel::TaskRecord task = enginetest::SequenceTask();
        const std::vector<SequenceOrder> orders = {sale, enginetest::kUpperClearingUnsold};
        // The sale accepted, the clearing accepted, the sale filled.
        ASSERT_TRUE(
            enginetest::RunSequence([&] { return services; }, bench.exchange, orders, {0, 1, 0}, task));
        c.meanwhile(bench, task);
        std::vector<vantorel::PendingOrder> clearing = bench.journal.OrdersOf(task.rwxx.rwid);
        std::erase_if(clearing, [](const auto& order) { return !order.InFlight(); });
        ASSERT_EQ(clearing.size(), 1u);
        bench.exchange.states = {EndedState()};
        EXPECT_EQ(engine::FollowOrder(services, clearing[0], &task), OrderPhase::kEndedUnfilled);
        EXPECT_EQ(SequenceCountsOf(task), c.after);
    }
}

// The counts a clearing keeps read back exactly, in the order they were taken.
TEST(OrderSequenceTest, KeptCountsReadBackExactly) {
    using Kind = engine::TaskCount::Kind;
    const std::vector<engine::TaskCount> counts = {
        {.kind = Kind::kBuy, .quantity = 0.1 + 0.2},
        {.kind = Kind::kSale, .quantity = 1.0 / 3},
        {.kind = Kind::kReset},
        {.kind = Kind::kResetBuys},
        {.kind = Kind::kSet, .quantity = 6500.123456789012, .buys = 7}};
    EXPECT_EQ(engine::ReadCounts(engine::CountsText(counts)), counts) << engine::CountsText(counts);
    EXPECT_TRUE(engine::ReadCounts("").empty());
    EXPECT_EQ(engine::ReadCounts("b0.5 ? =x/1 r"),
              (std::vector<engine::TaskCount>{{.kind = Kind::kBuy, .quantity = 0.5}, {.kind = Kind::kReset}}))
        << "what cannot be read is skipped";
}

TEST(OrderEffectTest, AKeptEffectReadsBackExactly) {
    for (const double value : {0.1 + 0.2, 1.0 / 3, 6500.123456789012, 1e-9, 123456789.123456789}) {
        const OrderEffect effect{.kind = Kind::kSellFixed, .amount = value, .price = value * 7, .market = true};
        EXPECT_EQ(engine::ReadEffect(engine::EffectText(effect)), effect) << engine::EffectText(effect);
    }
    // A record an older client wrote reads as it did.
    EXPECT_EQ(engine::ReadEffect("sell-part;0.5;8.8;1;0"),
              (OrderEffect{.kind = Kind::kSellFixed, .amount = 0.5, .price = 8.8, .market = true}));
}

// The pace of the reads: the first at the feedback delay, then every pass for a minute, every
// 30 s up to 10 minutes, every 2 minutes after; a previous run's order at once.
TEST(ReadPaceTest, AnOrderOpenForAWhileIsAskedLessOften) {
    constexpr int64_t s = 1000;
    struct Case {
        int64_t accepted, last, now;
        bool due;
    } cases[] = {
        {0, 0, 100 * s, true},                // a previous run's
        {100 * s, 0, 104 * s, false},         // within the feedback delay of 5 s
        {100 * s, 0, 105 * s, true},          // the first read
        {100 * s, 157 * s, 159 * s, true},    // first minute: every pass
        {100 * s, 170 * s, 199 * s, false},   // then every 30 s
        {100 * s, 170 * s, 200 * s, true},
        {100 * s, 680 * s, 799 * s, false},   // after 10 minutes every 2 minutes
        {100 * s, 680 * s, 800 * s, true},
    };
    for (const Case& c : cases) {
        vantorel::PendingOrder order;
        order.acceptedMs = c.accepted;
        order.lastReadMs = c.last;
        EXPECT_EQ(engine::ReadDue(order, c.now, 5 * s), c.due) << c.accepted << " " << c.last << " " << c.now;
    }
}

// "No such order" ends an order after 3 such answers in a row over 5 minutes; any other answer
// starts the count again, and so does a clock behind the first answer (a new boot).
TEST(NotAtExchangeTest, ThreeAnswersOverFiveMinutesEndTheOrder) {
    constexpr int64_t kMin = 60 * 1000;
    const exchanges::OrderState gone = exchanges::OrderState::UnknownToExchange("交易所称没有此订单", "-2013");
    vantorel::PendingOrder order;
    order.orderId = "81";
    order.interruptedContent = "第1次买入，订单已发出，程序在得到结果前中断，订单状态未知，请到交易所核实！";
    EXPECT_EQ(engine::EndingOf(order, gone, 10 * kMin).phase, OrderPhase::kInFlight);
    EXPECT_EQ(engine::EndingOf(order, gone, 12 * kMin).phase, OrderPhase::kInFlight);
    EXPECT_EQ(engine::EndingOf(order, OpenState(), 13 * kMin).phase, OrderPhase::kInFlight);
    EXPECT_EQ(order.unknownReads, 0) << "an answer about the order starts the count again";
    for (const int64_t minute : {14, 16, 18}) EXPECT_EQ(engine::EndingOf(order, gone, minute * kMin).phase, OrderPhase::kInFlight);
    EXPECT_EQ(order.unknownReads, 3);
    EXPECT_EQ(order.unknownSinceMs, 14 * kMin);
    const engine::Ending ending = engine::EndingOf(order, gone, 19 * kMin);
    EXPECT_EQ(ending.phase, OrderPhase::kNotAtExchange);
    EXPECT_EQ(ending.status, "未知");
    EXPECT_EQ(ending.content,
              "第1次买入，交易所5分钟内多次回复没有此订单（订单号：81），已停止查询，订单状态未知，请到交易所核实！");

    vantorel::PendingOrder rebooted = order;
    rebooted.unknownReads = 5;
    rebooted.unknownSinceMs = 50 * kMin;  // a clock that started again since
    EXPECT_EQ(engine::EndingOf(rebooted, gone, 2 * kMin).phase, OrderPhase::kInFlight);
    EXPECT_EQ(rebooted.unknownSinceMs, 2 * kMin);
}

// Why a read leaves an order in flight, read after read, and the journal row that says it: the
// reader's reason, "no such order" with the count it began with (the answers that follow it are
// the same kind of reason), nothing while the exchange says "open".
TEST(WaitReasonTest, EachReadThatLeavesTheOrderInFlightSaysWhy) {
    const exchanges::OrderState gone =
        exchanges::OrderState::UnknownToExchange("交易所称没有此订单", "-2013");
    struct Step {
        exchanges::OrderState state;
        const char* reason;
    };
    const Step steps[] = {
        {OpenState(), ""},
        {UnreadState("交易所返回的订单号不符"), "交易所返回的订单号不符"},
        {UnreadState("交易所无应答"), "交易所无应答"},
        {gone, "交易所称没有此订单（第1次）"},
        {gone, "交易所称没有此订单（第1次）"},  // a count is not a change: as it began
        {UnreadState(""), "订单状态无法读取"},
        {OpenState("0.1"), ""},
    };
    vantorel::PendingOrder order;
    order.orderId = "81";
    order.interruptedContent = "第1次买入，订单已发出，程序在得到结果前中断，订单状态未知，请到交易所核实！";
    int64_t now = 60'000;
    for (const Step& step : steps) {
        EXPECT_EQ(engine::EndingOf(order, step.state, now += 30'000).phase, OrderPhase::kInFlight);
        EXPECT_EQ(order.waitReason, step.reason);
        const std::string row = "第1次买入，交易所已接受订单（订单号：81），等待查询成交";
        EXPECT_EQ(engine::WaitingContent(order),
                  order.waitReason.empty() ? row : row + "，上次查询：" + step.reason);
    }
}

}  // namespace phases

}  // namespace
