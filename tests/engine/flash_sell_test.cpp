// Flash sell on a scripted exchange: the quantity read just before the order and cut to the pair's
// decimals, each outcome with its journal row (and "已清空！" only for a confirmed fill), an
// unknown order never sent again, a sale not ended at its state read followed by the task's steps
// like the task's own orders, and selling every task.
#include "client/engine/flash_sell.h"

#include <gtest/gtest.h>

#include "client/engine/strategy_step.h"
#include "client/store/program_state.h"
#include "tests/engine/step_fixture.h"
#include "tests/support/task_builder.h"

namespace engine {
namespace {

using vantorel::TaskRecord;

using enginetest::Accepted;
using enginetest::EndedState;
using enginetest::FakeStop;
using enginetest::FakeTicks;
using enginetest::FilledState;
using enginetest::OpenState;
using enginetest::RecordingJournal;
using enginetest::ScriptedExchange;
using enginetest::UnreadState;

// The exchange's calls in order, as one list of texts.
std::vector<std::string> Calls(const ScriptedExchange& exchange) {
    // Every order is listed before every state read, whatever order they really ran in, so this
    // list cannot show interleaving. A market sell has an empty price, which gives entries such as
    // "sell-market:1.2345::btc".
    std::vector<std::string> calls;
    for (const auto& order : exchange.orders)
        calls.push_back(order.type + ":" + order.amount + ":" + order.price + ":" + order.pair.coin);
    for (const auto& id : exchange.state_queries) calls.push_back("state:" + id);
    return calls;
}

// A sale's collaborators: a Binance account holding 1.23456789 btc, its orders accepted as "7".
struct SaleBench {
    // The journal keeps a pointer to this bench's own exchange, so a bench must stay where it was
    // built: a copy's journal would still point at the original exchange.
    SaleBench() {
        exchange.market = vantorel::kBinanceName;
        // Only the first field is offered for sale, and it is cut rather than rounded to four
        // decimals: 1.23456789 becomes 1.2345, where rounding would give 1.2346. The zero case
        // below, {0, 2, 2}, sells nothing even though its third field is 2.
        exchange.holding = vantorel::PositionQuantity{1.23456789, 0, 1.23456789};
        // The id "7" comes back as the order number in the row text and as the "state:7" query.
        exchange.outcomes = {Accepted("7")};
        journal.exchange = &exchange;
    }
    // The 5 is the delay before any state read, in seconds. It shows up as one stop wait of 5000
    // and as the progress text "等待5秒". The services refer to this bench's members, so they must
    // not outlive it.
    FlashSellServices services() { return {exchange, stop, journal, 5}; }
    ScriptedExchange exchange;
    FakeTicks ticks;
    // `stop` is built from `ticks`, so `ticks` has to be declared above it to be constructed
    // first.
    FakeStop stop{ticks};
    RecordingJournal journal;
};

// The pair is the coin with "_usdt" appended, as in the row's "btc_usdt". The price set here is
// what the row text prints after "当前价格：".
TaskRecord PricedTask(int32_t id, const std::string& coin = "btc") {
    TaskRecord t = vantorel::test_support::SimpleTask(id, coin);
    t.ssjg = 6500.5;
    return t;
}

// Keeps only each sale's outcome and drops its detail text, for checks that compare outcome lists
// alone.
std::vector<FlashSellOutcome> Outcomes(const std::vector<FlashSale>& sales) {
    std::vector<FlashSellOutcome> outcomes;
    for (const FlashSale& sale : sales) outcomes.push_back(sale.outcome);
    return outcomes;
}

struct SaleCase {
    const char* name;
    exchanges::OrderOutcome order;
    std::deque<exchanges::OrderState> states;  // answers of the state query
    FlashSellOutcome outcome;
    const char* status;
    const char* content;
    // The exchange calls expected from this case, in the format produced by Calls.
    std::vector<std::string> calls;
    // Stop waits in milliseconds. There is one 5000 wait when an order is accepted and a state
    // read follows, and none otherwise.
    std::vector<int64_t> waits;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const SaleCase& c, std::ostream* os) { *os << c.name; }

class FlashSellOutcomeTest : public ::testing::TestWithParam<SaleCase> {};

const exchanges::OrderOutcome kAccepted = Accepted("7");

TEST_P(FlashSellOutcomeTest, OneOrderOfTheQuantityReadBeforeItAndARowThatSaysWhatHappened) {
    const SaleCase& c = GetParam();
    SaleBench bench;
    bench.exchange.outcomes = {c.order};
    bench.exchange.states = c.states;
    // The fallback answer once the queued states are used up.
    bench.exchange.state = UnreadState();

    const FlashSale sale = SellTaskHolding(PricedTask(1), bench.services());
    EXPECT_EQ(sale.outcome, c.outcome);
    // The detail carries the amount sold only for a sale that ended partly filled. Here that is
    // the "0.5" from EndedState("0.5"). It is empty for every other outcome.
    EXPECT_EQ(sale.detail, c.outcome == FlashSellOutcome::kPartlyFilled ? "0.5" : "") << "the amount sold";

    // The quantity is read exactly once, just before the order, and is not read again after the
    // order.
    EXPECT_EQ(bench.exchange.balance_reads, 1);
    EXPECT_EQ(Calls(bench.exchange), c.calls);
    EXPECT_EQ(bench.stop.waits, c.waits);
    // The count of shielded sections matches the calls one for one. Filled, for example, has one
    // order and one state read, so two sections; Refused has one.
    EXPECT_EQ(static_cast<size_t>(bench.stop.shielded_sections),
              bench.exchange.orders.size() + bench.exchange.state_queries.size())
        << "the order with its records, and each state read with its record, are not cut by a stop";
    // A single row per sale, even though the sale's row is written several times as it moves
    // along.
    ASSERT_EQ(bench.journal.rows.size(), 1u);
    const vantorel::JournalRow& row = bench.journal.rows[0];
    // A flash sell's row always carries the same market display name, object and attribute. Only
    // its status and content differ by outcome.
    EXPECT_EQ(row.market, "币安网");
    EXPECT_EQ(row.currency, "btc_usdt");
    EXPECT_EQ(row.object, "区间交易");
    EXPECT_EQ(row.attribute, "闪电卖出");
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.content, c.content);
    // Only a confirmed full fill says the holding is cleared. A partial fill, an open order or an
    // unread state never does.
    EXPECT_EQ(row.content.find("已清空") != std::string::npos, c.outcome == FlashSellOutcome::kFilled);
    // Both StillOpen and StateUnreadable leave the sale on the journal's in-flight list. That list
    // is how a later step asks about the sale again.
    EXPECT_EQ(bench.journal.inFlight.size(), c.outcome == FlashSellOutcome::kInFlight ? 1u : 0u)
        << "a sale that has not ended is followed on";
}

// A market sell of the cut quantity with no price, followed by one state read of the accepted id.
const std::vector<std::string> kOrderThenState = {"sell-market:1.2345::btc", "state:7"};
// A refused sell, or one whose answer was lost, has no id to read. It is not sent a second time
// either, so the order is the only call.
const std::vector<std::string> kOrderOnly = {"sell-market:1.2345::btc"};

// An unreadable state counts as in flight, like an open order, not as unknown. Unknown is kept for
// an order whose own answer was lost. A partly filled order that the exchange ended gets status
// "未成交", the same status as a refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlashSellOutcomeTest,
    ::testing::Values(
        SaleCase{"Filled",
                 kAccepted,
                 {FilledState()},
                 FlashSellOutcome::kFilled,
                 "完全成交",
                 "用户执行闪电卖出，共卖出1.2345当前价格：6500.5，已清空！（订单号：7）",
                 kOrderThenState,
                 {5000}},
        SaleCase{"PartlyFilledThenCancelled",
                 kAccepted,
                 {EndedState("0.5")},
                 FlashSellOutcome::kPartlyFilled,
                 "未成交",
                 "用户执行闪电卖出，卖出1.2345当前价格：6500.5，交易所已结束订单（订单号：7），未完全成交，"
                 "已成交0.5",
                 kOrderThenState,
                 {5000}},
        SaleCase{"StillOpen",
                 kAccepted,
                 {OpenState()},
                 FlashSellOutcome::kInFlight,
                 "未知",
                 "用户执行闪电卖出，卖出1.2345当前价格：6500.5，交易所已接受订单（订单号：7），等待查询成交",
                 kOrderThenState,
                 {5000}},
        SaleCase{"StateUnreadable",
                 kAccepted,
                 {UnreadState("交易所返回HTTP 502")},
                 FlashSellOutcome::kInFlight,
                 "未知",
                 "用户执行闪电卖出，卖出1.2345当前价格：6500.5，交易所已接受订单（订单号：7），等待查询成交",
                 kOrderThenState,
                 {5000}},
        SaleCase{"Refused",
                 enginetest::Refused("余额不足"),
                 {},
                 FlashSellOutcome::kRefused,
                 "未成交",
                 "用户执行闪电卖出，卖出1.2345当前价格：6500.5，交易所拒绝：余额不足，未卖出！",
                 kOrderOnly,
                 {}},
        SaleCase{"AnswerLost",
                 enginetest::Unknown("下单无应答"),
                 {},
                 FlashSellOutcome::kUnknown,
                 "未知",
                 "用户执行闪电卖出，卖出1.2345当前价格：6500.5，下单无应答，订单状态未知，请到交易所核实！",
                 kOrderOnly,
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case stops before any order. The told text is empty only when there was nothing to sell,
// and it otherwise names the reason.
TEST(FlashSellTest, NothingIsOfferedWhenTheQuantityIsZeroDustOrUnreadableOrTheExchangeIsPaused) {
    const std::string pause = "交易所限制请求频率，暂停至12:00:03";
    struct Case {
        const char* name;
        // nullopt stands for a balance read that failed.
        std::optional<vantorel::PositionQuantity> available;
        std::string pause;
        // A pause reported by the balance read itself, as opposed to `pause`, which can also hit
        // after a successful read.
        std::string balancePause;
        FlashSale sale;
        std::string told;  // by "闪电卖出" of this task
    } cases[] = {
        {"Zero", vantorel::PositionQuantity{0, 2, 2}, "", "", {FlashSellOutcome::kNothingToSell, ""}, ""},
        {"DustBelowTheDecimals",
         vantorel::PositionQuantity{0.00009, 0, 0.00009},
         "",
         "",
         {FlashSellOutcome::kNothingToSell, ""},
         ""},
        {"Unreadable",
         std::nullopt,
         "",
         "",
         {FlashSellOutcome::kBalanceUnreadable, ""},
         "无法读取可用数量，未执行闪电卖出，请稍后再试！"},
        {"UnreadableInAPause",
         std::nullopt,
         pause,
         "",
         {FlashSellOutcome::kPaused, pause},
         pause + "，未执行闪电卖出，请稍后再试！"},
        {"UnreadableInAPauseOfTheBalance",
         std::nullopt,
         "",
         pause,
         {FlashSellOutcome::kPaused, pause},
         pause + "，未执行闪电卖出，请稍后再试！"},
        {"PausedAfterTheRead",
         vantorel::PositionQuantity{1, 0, 1},
         pause,
         "",
         {FlashSellOutcome::kPaused, pause},
         pause + "，未执行闪电卖出，请稍后再试！"},
    };
    // Each case gets a fresh bench, so no exchange or journal state carries over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaleBench bench;
        bench.exchange.holding = c.available;
        bench.exchange.pause = c.pause;
        bench.exchange.balance_pause = c.balancePause;
        const FlashSale sale = SellTaskHolding(PricedTask(1), bench.services());
        // Compares both outcome and detail. A pause puts its own text in the detail, whether it
        // came during the read or right after it.
        EXPECT_EQ(sale, c.sale);
        EXPECT_EQ(FlashSellOneText(sale), c.told);
        EXPECT_EQ(bench.exchange.balance_reads, 1);
        // No order and no journal row: nothing is recorded for a sale that was never sent.
        EXPECT_TRUE(bench.exchange.orders.empty());
        EXPECT_TRUE(bench.journal.rows.empty());
    }
    // When the detail is not empty, it is put in parentheses after the unreadable-quantity phrase.
    EXPECT_EQ(FlashSellOneText({FlashSellOutcome::kBalanceUnreadable, "交易所无应答"}),
              "无法读取可用数量（交易所无应答），未执行闪电卖出，请稍后再试！");
}

TEST(FlashSellTest, ASaleIsOnRecordBeforeItsOrderLeavesAndIsNotSentWhenItCannotBe) {
    SaleBench bench;
    bench.exchange.states = {FilledState()};
    EXPECT_EQ(SellTaskHolding(PricedTask(1), bench.services()).outcome, FlashSellOutcome::kFilled);
    const auto& writes = bench.journal.writes;
    // The journal gets three writes in this order. First the "sent" row goes out before the order,
    // so writes[0] sees 0 orders. Then "in flight" follows acceptance, and "outcome" follows the
    // state read.
    ASSERT_EQ(bench.journal.Kinds(), (std::vector<std::string>{"sent", "in flight", "outcome"}));
    EXPECT_EQ(writes[0].orders, 0u);
    EXPECT_EQ(writes[0].row.status, "未知");
    EXPECT_EQ(writes[0].row.content,
              "用户执行闪电卖出，卖出1.2345当前价格：6500.5，订单已发出，等待交易所应答");
    // The text the row would show if the program stopped between sending the order and learning
    // its result.
    EXPECT_EQ(bench.journal.Interrupted(0),
              "用户执行闪电卖出，卖出1.2345当前价格：6500.5，订单已发出，程序在得到结果前中断，订单状态未知，"
              "请到交易所核实！");
    EXPECT_EQ(bench.journal.Sent(0).rwid, 1) << "the sale is of task 1: it waits for it";
    // The in-flight write happens after the order was placed.
    EXPECT_EQ(writes[1].orders, 1u);
    for (const auto& write : writes) EXPECT_FALSE(write.task) << "a flash sell changes no task row";

    SaleBench refused;
    // When the journal refuses the first "sent" write, the first sale stops there. No order is
    // placed and no further task is tried, so both outcomes are kNotRecorded.
    refused.journal.refuseSent = true;
    const auto outcomes = Outcomes(SellAllHoldings({PricedTask(1), PricedTask(2)}, refused.services()));
    EXPECT_EQ(outcomes,
              (std::vector<FlashSellOutcome>{FlashSellOutcome::kNotRecorded, FlashSellOutcome::kNotRecorded}))
        << "the rest is not tried";
    // Only the first task reached its balance read before the refused write ended the run.
    EXPECT_EQ(refused.exchange.balance_reads, 1);
    EXPECT_TRUE(refused.exchange.orders.empty());
    EXPECT_TRUE(refused.journal.rows.empty());
}

TEST(FlashSellTest, ASaleStillOpenHoldsItsTaskUntilAStepReadsItsEnd) {
    enginetest::StepBench bench;
    // A holding of 2 gives the amount "2" in the row's content. With ssjg 8, the content prints
    // price 8.
    bench.exchange.holding = vantorel::PositionQuantity{2, 0, 2};
    bench.exchange.states = {OpenState()};
    vantorel::TaskRecord task = enginetest::BaseTask();
    task.ssjg = 8;
    const FlashSellServices services{bench.exchange, bench.stop, bench.journal, 5};
    ASSERT_EQ(SellTaskHolding(task, services).outcome, FlashSellOutcome::kInFlight);
    ASSERT_EQ(bench.exchange.orders.size(), 1u);

    // A pass at a price that would buy: the sale is asked about first, is still open, and the task
    // buys nothing.
    bench.exchange.states = {OpenState()};
    // Per the comment above, 7.2 is a price at which this task would buy.
    engine::StepResult result = bench.Step(task, 7.2);
    EXPECT_EQ(bench.exchange.orders.size(), 1u) << "nothing while the sale is in flight";
    // The first "order-1" read comes from the sale itself. The second comes from this step, which
    // asks about the in-flight sale before doing any trading.
    EXPECT_EQ(bench.exchange.state_queries, (std::vector<std::string>{"order-1", "order-1"}));
    // The buy count stays 0, because the open sale held the task back.
    EXPECT_EQ(result.task.ymcs, 0);

    // The next pass reads its fill: the sale's row is final, the task (which it never changes)
    // trades again in the same step.
    bench.exchange.states = {FilledState(), FilledState()};
    result = bench.Step(task, 7.2);
    // The step that read the fill also rewrote the sale's row in place to its final status and
    // text.
    EXPECT_EQ(bench.journal.rows[0].status, "完全成交");
    EXPECT_EQ(bench.journal.rows[0].content,
              "用户执行闪电卖出，共卖出2当前价格：8，已清空！（订单号：order-1）");
    ASSERT_EQ(bench.exchange.orders.size(), 2u);
    // Once the sale has ended, the same step goes on to place the task's market buy.
    EXPECT_EQ(bench.exchange.orders[1].type, "buy-market");
    result = bench.Follow(task);  // the buy's first read
    // The buy counts toward ymcs only after Follow reads it, not when it is placed.
    EXPECT_EQ(result.task.ymcs, 1);
}

TEST(FlashSellTest, SellingAllSellsEveryTaskInOrderEachForWhatTheExchangeHoldsThen) {
    SaleBench bench;
    bench.exchange.outcomes = {Accepted("7"), Accepted("8")};
    // The second task's pair was emptied by the first sale; the third holds 2.5.
    bench.exchange.holdings = {vantorel::PositionQuantity{1.23456789, 0, 1.23456789},
                               vantorel::PositionQuantity{0, 0, 0}, vantorel::PositionQuantity{2.5, 0, 2.5}};
    TaskRecord stopped_other_type = PricedTask(2);
    // A task of another type is still read and sold; selling all does not filter by type.
    stopped_other_type.rwlx = "条件单";
    const std::vector<TaskRecord> tasks = {PricedTask(1), stopped_other_type, PricedTask(3, "eth")};

    const auto outcomes = Outcomes(SellAllHoldings(tasks, bench.services()));

    EXPECT_EQ(outcomes,
              (std::vector<FlashSellOutcome>{FlashSellOutcome::kFilled, FlashSellOutcome::kNothingToSell,
                                             FlashSellOutcome::kFilled}));
    EXPECT_EQ(bench.exchange.balance_reads, 3) << "every task, whatever its type or running flag";
    EXPECT_EQ(
        Calls(bench.exchange),
        (std::vector<std::string>{"sell-market:1.2345::btc", "sell-market:2.5::eth", "state:7", "state:8"}));
    // Two rows, one per order. The task with nothing to sell writes none.
    EXPECT_EQ(bench.journal.rows.size(), 2u);
    // An empty task list reads nothing and returns an empty list of sales.
    EXPECT_TRUE(SellAllHoldings({}, bench.services()).empty());
}

struct SummaryCase {
    const char* name;
    std::vector<FlashSale> sales;
    std::string text;
};
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class FlashSellSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(FlashSellSummaryTest, AllSoldOnlyWhenEverySaleFilledOrHadNothingToSell) {
    EXPECT_EQ(FlashSellAllText(GetParam().sales), GetParam().text);
}

// A second "全部闪电卖出" while the first one's sale is still open: its coins are frozen, so nothing
// is sold, and the text says so and names the sale still waiting.
TEST(FlashSellTest, ASecondSellAllWhileTheFirstsSaleIsOpenSaysNothingWasSoldAndNamesIt) {
    SaleBench bench;
    bench.exchange.states = {OpenState()};
    ASSERT_EQ(Outcomes(SellAllHoldings({PricedTask(1)}, bench.services())),
              (std::vector<FlashSellOutcome>{FlashSellOutcome::kInFlight}));
    // The sale's coins are now held in the second field, leaving nothing available to sell.
    bench.exchange.holding = vantorel::PositionQuantity{0, 1.23456789, 1.23456789};  // frozen by it
    // Built from the journal's in-flight list as market name, pair and order number. It is read
    // before the second run so the summary can name these sales.
    const std::vector<std::string> earlier = FlashSalesInFlight(bench.journal);
    EXPECT_EQ(earlier, std::vector<std::string>{"币安网 btc_usdt（订单号：7）"});
    const auto outcomes = SellAllHoldings({PricedTask(1)}, bench.services());
    EXPECT_EQ(FlashSellAllText(outcomes, earlier),
              "没有可卖出的数量，未卖出任何币。\n"
              "以下之前的闪电卖出订单仍在交易所等待成交（其币被冻结，本次无法卖出），将继续查询：\n"
              "币安网 btc_usdt（订单号：7）");
    // The second run placed no order; the only order is still the first one.
    EXPECT_EQ(bench.exchange.orders.size(), 1u);
}

// Every sale leaves before anyone waits; the feedback delay is waited once for them all.
TEST(FlashSellTest, SellingAllWaitsTheDelayOnceForAllItsSales) {
    SaleBench bench;
    bench.exchange.outcomes = {Accepted("7"), Accepted("8"), Accepted("9")};
    bench.exchange.holding = vantorel::PositionQuantity{1, 0, 1};
    // Runs as each order is placed. It checks that no state read has happened yet, so all sales
    // leave before any wait.
    bench.exchange.on_order = [&] { EXPECT_TRUE(bench.exchange.state_queries.empty()); };
    const auto outcomes =
        Outcomes(SellAllHoldings({PricedTask(1), PricedTask(2), PricedTask(3)}, bench.services()));
    EXPECT_EQ(outcomes, std::vector<FlashSellOutcome>(3, FlashSellOutcome::kFilled));
    // One 5000 ms wait covers all three sales, not one wait per sale.
    EXPECT_EQ(bench.stop.waits, std::vector<int64_t>{5000});
    // The states are read in the same order as the orders were placed.
    EXPECT_EQ(bench.exchange.state_queries, (std::vector<std::string>{"7", "8", "9"}));
}

// A stop (the client closes on a signal) at the n-th of three orders: that sale runs to its end
// and stays in flight on record, unread; no further sale, no feedback wait, no state read.
TEST(FlashSellTest, AStopEndsSellingAllAtItsNextSafePointLeavingItsSalesInFlight) {
    const struct Case {
        const char* name;
        size_t stopAtOrder;  // 0: no stop
        std::vector<FlashSellOutcome> outcomes;
        std::vector<int64_t> waits;
        size_t stateReads;
    } cases[] = {
        {"NoStop", 0, std::vector<FlashSellOutcome>(3, FlashSellOutcome::kFilled), {5000}, 3},
        {"AtTheFirstOrder",
         1,
         {FlashSellOutcome::kInFlight, FlashSellOutcome::kStopped, FlashSellOutcome::kStopped},
         {},
         0},
        {"AtTheLastOrder", 3, std::vector<FlashSellOutcome>(3, FlashSellOutcome::kInFlight), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaleBench bench;
        bench.exchange.outcomes = {Accepted("7"), Accepted("8"), Accepted("9")};
        bench.exchange.holding = vantorel::PositionQuantity{1, 0, 1};
        // orders already contains the new order when this runs, so stopAtOrder 1 stops at the
        // first order. Zero never matches, which is why 0 means no stop.
        bench.exchange.on_order = [&] {
            if (bench.exchange.orders.size() == c.stopAtOrder) bench.stop.stop = true;
        };
        const std::vector<FlashSale> sales =
            SellAllHoldings({PricedTask(1), PricedTask(2), PricedTask(3)}, bench.services());
        EXPECT_EQ(Outcomes(sales), c.outcomes);
        EXPECT_EQ(bench.stop.waits, c.waits);
        EXPECT_EQ(bench.exchange.state_queries.size(), c.stateReads);
        // With a stop, only the orders up to and including the stopping one are placed. Without
        // one, all three are placed.
        const size_t placed = c.stopAtOrder == 0 ? 3 : c.stopAtOrder;
        EXPECT_EQ(bench.exchange.orders.size(), placed);
        EXPECT_EQ(bench.journal.rows.size(), placed) << "each sale placed is on record";
        // After a stop, no state is read, so every placed sale stays on the in-flight list. At the
        // last order that is all three, none kStopped and no wait.
        EXPECT_EQ(bench.journal.inFlight.size(), c.stopAtOrder == 0 ? 0 : placed)
            << "a sale not read stays in flight for the next start";
    }
    // Sales that were stopped before their order get their own "程序关闭，未下单" line. The one in-flight
    // sale counts both as accepted and as still waiting.
    EXPECT_EQ(
        FlashSellAllText(
            {{FlashSellOutcome::kInFlight}, {FlashSellOutcome::kStopped}, {FlashSellOutcome::kStopped}}),
        "全部闪电卖出未能全部完成：\n交易所已接受：1\n其中尚未成交、继续查询：1\n交易所拒绝：0\n"
        "状态未知，请到交易所核实：0\n无可卖数量：0\n无法读取可用数量：0\n程序关闭，未下单：2\n"
        "记录请查看下单记录！");
}

// What the user is told the command waits for, in turn, and "" once it is done.
TEST(FlashSellTest, ItsProgressSaysWhatTheSalesWaitForAndEndsEmpty) {
    SaleBench bench;
    // The eth task reads zero. So it gets a read line but no selling line.
    bench.exchange.holdings = {vantorel::PositionQuantity{1, 0, 1}, vantorel::PositionQuantity{0, 0, 0}};
    std::vector<std::string> said;
    FlashSellServices services = bench.services();
    // Collects every progress text, in the order it was reported.
    services.progress = [&](const std::string& text) { said.push_back(text); };
    SellAllHoldings({PricedTask(1), PricedTask(2, "eth")}, services);
    // The last text is empty, to clear the progress once the command has finished.
    EXPECT_EQ(said, (std::vector<std::string>{
                        "闪电卖出：正在读取btc_usdt的可用数量…", "闪电卖出：正在卖出btc_usdt…",
                        "闪电卖出：正在读取eth_usdt的可用数量…", "闪电卖出：等待5秒后查询成交…",
                        "闪电卖出：正在查询btc_usdt的订单（订单号：7）…", ""}));
}

using O = FlashSellOutcome;
// Nothing to sell, or no task, gives the "nothing sold" line. All filled or nothing to sell gives
// "all sold". Anything else gives a breakdown, where accepted counts filled, in-flight, not-filled
// and partly filled sales. EveryOutcome shows this: 3 accepted. Optional lines appear only when
// their count is above zero. Repeated reasons are listed once. The closing "记录请查看下单记录！" line
// appears in these rows only when something was accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, FlashSellSummaryTest,
    ::testing::Values(
        SummaryCase{"NoTask", {}, "没有可卖出的数量，未卖出任何币。"},
        SummaryCase{
            "NothingToSell", {{O::kNothingToSell}, {O::kNothingToSell}}, "没有可卖出的数量，未卖出任何币。"},
        SummaryCase{"FilledOrNothingToSell",
                    {{O::kFilled}, {O::kNothingToSell}, {O::kFilled}},
                    "已全部按市价卖出，记录请查看下单记录！"},
        SummaryCase{"SalesStillInFlight",
                    {{O::kFilled}, {O::kInFlight}, {O::kInFlight}, {O::kNothingToSell}},
                    "全部闪电卖出未能全部完成：\n交易所已接受：3\n其中尚未成交、继续查询：2\n"
                    "交易所拒绝：0\n状态未知，请到交易所核实：0\n无可卖数量：1\n无法读取可用数量：0\n"
                    "记录请查看下单记录！"},
        SummaryCase{"EveryOutcome",
                    {{O::kFilled},
                     {O::kRefused},
                     {O::kUnknown},
                     {O::kNothingToSell},
                     {O::kBalanceUnreadable},
                     {O::kRefused},
                     {O::kNotFilled},
                     {O::kInFlight}},
                    "全部闪电卖出未能全部完成：\n交易所已接受：3\n其中尚未成交、继续查询：1\n"
                    "其中已结束未成交：1\n交易所拒绝：2\n"
                    "状态未知，请到交易所核实：1\n无可卖数量：1\n无法读取可用数量：1\n"
                    "记录请查看下单记录！"},
        SummaryCase{"NothingReadable",
                    {{O::kBalanceUnreadable}, {O::kBalanceUnreadable}},
                    "全部闪电卖出未能全部完成：\n交易所已接受：0\n交易所拒绝：0\n"
                    "状态未知，请到交易所核实：0\n无可卖数量：0\n无法读取可用数量：2"},
        SummaryCase{"PartlyFilledSalesCountAsSoldWithTheirAmounts",
                    {{O::kFilled}, {O::kPartlyFilled, "0.05"}, {O::kPartlyFilled, "0.1"}},
                    "全部闪电卖出未能全部完成：\n交易所已接受：3\n其中部分成交后结束：2（已卖出0.05、0.1）\n"
                    "交易所拒绝：0\n状态未知，请到交易所核实：0\n无可卖数量：0\n无法读取可用数量：0\n"
                    "记录请查看下单记录！"},
        SummaryCase{"UnreadAndPausedSayWhy",
                    {{O::kBalanceUnreadable, "交易所无应答"},
                     {O::kBalanceUnreadable, "交易所无应答"},
                     {O::kBalanceUnreadable, "交易所返回HTTP 502"},
                     {O::kPaused, "交易所限制请求频率，暂停至12:00:03"}},
                    "全部闪电卖出未能全部完成：\n交易所已接受：0\n交易所拒绝：0\n"
                    "状态未知，请到交易所核实：0\n无可卖数量：0\n"
                    "无法读取可用数量：3（交易所无应答、交易所返回HTTP 502）\n"
                    "交易所限制请求频率，未下单：1（交易所限制请求频率，暂停至12:00:03）"},
        SummaryCase{"RecordsCouldNotBeWritten",
                    {{O::kFilled}, {O::kNotRecorded}, {O::kNotRecorded}},
                    "全部闪电卖出未能全部完成：\n交易所已接受：1\n交易所拒绝：0\n"
                    "状态未知，请到交易所核实：0\n无可卖数量：0\n无法读取可用数量：0\n"
                    "记录无法写入，未下单：2\n记录请查看下单记录！"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
