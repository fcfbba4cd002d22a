// The strategy step end to end on each exchange: the engine session's live collaborators over the
// account-taking routers, a fake exchange on loopback, data.db in a temporary folder. A task whose
// price has fallen far enough places exactly one order of the right amount and precision, has its
// journal row and task row written with the outcome, and moves on. The trading worker's passes on
// an account whose signed endpoint fails keep the holding and decide nothing out of the range, on
// an exchange that refuses every order they place a few orders an hour, and an accepted order is
// followed pass after pass (and across a restart) until the exchange says how it ended.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client/engine/engine_session.h"
#include "client/engine/sms_notice.h"
#include "client/engine/strategy_step.h"
#include "client/engine/trading_worker.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/symbol_info.h"
#include "client/shell/task_grid_rows.h"
#include "client/store/journal_store.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_store.h"
#include "tests/exchanges/linked_store_fixture.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/power_cut_vfs.h"
#include "tests/support/stored_task.h"
#include "tests/support/task_builder.h"

namespace {

struct ExchangeCase {
    fakes::BtcUsdtTerms terms;
    const char* amount_sent;  // 0.123456 cut to the pair's amount decimals
    const char* price_sent;   // 6500.1234 cut to the pair's price decimals
};
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.terms.symbol; }

class EngineEndToEndTest : public ::testing::TestWithParam<ExchangeCase>, public fakes::FourFakeExchanges {
protected:
    LinkedStore store;
};

// Hands notices to nobody: this test is about the order.
class NoSms final : public engine::SmsSender {
public:
    void Send(const std::string&, const std::string&) override {}
};

TEST_P(EngineEndToEndTest, BuyAfterAFallPlacesOneOrderJournalsItAndMovesOn) {
    const ExchangeCase& c = GetParam();
    const char* exchange = c.terms.exchange;
    store.Link(exchange);
    store.state().OrderFeedbackDelay = 0;
    fakes::FakeExchange& fake = Fake(exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, c.terms);
    exchanges::LoadSymbolInfo(exchanges::LinkedAccount());
    exchanges::SetHuobiAccountId("K", "100009");
    fake.ClearRequests();

    vantorel::TaskRecord task = vantorel::test_support::PriceFallTask(100001, 0.123456);
    vantorel::Database& db = store.state().TaskDatabase();
    ASSERT_TRUE(vantorel::InsertTaskRow(db, task));

    NoSms sms;
    engine::LiveOrderRecords records(store.state());
    engine::EngineSession session({store.state(), sms, records, {}}, engine::TakeSnapshot(store.state()));
    task.ssjg = session.exchange().QueryTickerPrice(task.bz);
    ASSERT_EQ(task.ssjg, 6500.1234);
    const engine::StepResult placed = engine::RunRangeStrategyStep(task, session.StepServices());

    EXPECT_EQ(fake.request_count(OrderEndpoint(exchange)), 1u);
    const auto orders = fake.Orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].amount, c.amount_sent);
    EXPECT_EQ(orders[0].price, c.price_sent);
    // In flight with its id; the next pass asks about it.
    EXPECT_EQ(fake.request_count(OrderStateEndpoint(exchange)), 0u);
    ASSERT_EQ(vantorel::PendingOrders(db).size(), 1u);
    EXPECT_EQ(vantorel::PendingOrders(db)[0].orderId, orders[0].id);
    EXPECT_EQ(placed.task.ymcs, 0);
    const engine::StepResult result = engine::FollowTaskOrders(task, session.StepServices());
    EXPECT_EQ(fake.request_count(OrderStateEndpoint(exchange)), 1u);

    const auto journal = vantorel::SelectJournalRows(store.state().TaskDatabase());
    ASSERT_EQ(journal.rows.size(), 1u);
    const vantorel::JournalRow& row = journal.rows[0].row;
    EXPECT_EQ(row.market, exchange);
    EXPECT_EQ(row.currency, "btc_usdt");
    EXPECT_EQ(row.attribute, "限价买入");
    EXPECT_EQ(row.status, "完全成交");
    EXPECT_EQ(row.content, "第1次买入，买入量为0.123456,当前价格：6500.1234上次成交价：7000>>>满足条件条件-" +
                               placed.task.rwxx.hl_ftzt + "（订单号：" + orders[0].id + "）");

    EXPECT_EQ(placed.ordersPlaced, 1);
    EXPECT_EQ(result.task.ymcs, 1);
    EXPECT_EQ(result.task.sccjj, 6500.1234);
    EXPECT_EQ(result.task.sccjl, 0.123456);
    EXPECT_EQ(result.task.rwxx.sl.available, 0.5);
    EXPECT_TRUE(store.ErrorRows().empty());

    // The outcome is in data.db with the journal row, before the worker writes its row.
    auto stored = vantorel::QueryTable(db, "SELECT ymcs, sccjj FROM Task WHERE rwid = '100001'");
    ASSERT_TRUE(stored);
    stored->NextRow();
    EXPECT_EQ(stored->FieldText("ymcs"), "1");
    EXPECT_EQ(stored->FieldText("sccjj"), "6500.1234");
    EXPECT_TRUE(vantorel::PendingOrders(db).empty());
    EXPECT_FALSE(records.HasUnsaved());
}

// The account's signed endpoints fail (HTTP 503) while the price still comes: the step's exchange
// gives no holding and no order state, never a holding of 0 or a state of "未成交".
TEST_P(EngineEndToEndTest, AFailingAccountGivesNoHoldingAndNoOrderState) {
    const fakes::BtcUsdtTerms& terms = GetParam().terms;
    const char* exchange = terms.exchange;
    store.Link(exchange);
    fakes::FakeExchange& fake = Fake(exchange);
    fake.SetTicker(terms.symbol, fakes::FakeTicker{.last = "6500.1234"});
    fake.SetBalances({{terms.coin, "2.25"}});
    fake.ServePathsOf("59378");
    exchanges::SetHuobiAccountId("K", "100009");
    const std::string balance_endpoint = BalanceEndpoint(exchange);
    const std::string page = "<html><body>503 Service Unavailable</body></html>";
    fake.SetAnswer(balance_endpoint, page, 503);
    fake.SetAnswer(OrderStateEndpoint(exchange), page, 503);

    NoSms sms;
    engine::LiveOrderRecords records(store.state());
    engine::EngineSession session({store.state(), sms, records, {}}, engine::TakeSnapshot(store.state()));
    const vantorel::TradingPair pair{"btc", "usdt"};
    EXPECT_EQ(session.exchange().QueryTickerPrice(pair), 6500.1234);
    EXPECT_EQ(session.exchange().QueryCoinBalance(pair), std::nullopt);
    EXPECT_TRUE(session.exchange().ReadOrderState({"59378", pair, "buy-limit", "0.5"}).unreadable());
    EXPECT_EQ(fake.request_count(balance_endpoint), 1u);
}

const char* const kExchangeNames[] = {"Huobi", "Binance", "Fcoin", "Okex"};

std::string ExchangeName(const ::testing::TestParamInfo<ExchangeCase>& info) {
    return kExchangeNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(FourExchanges, EngineEndToEndTest,
                         ::testing::Values(ExchangeCase{fakes::kBtcUsdtTerms[0], "0.1234", "6500.12"},
                                           ExchangeCase{fakes::kBtcUsdtTerms[1], "0.1234", "6500.12"},
                                           ExchangeCase{fakes::kBtcUsdtTerms[2], "0.1234", "6500.12"},
                                           ExchangeCase{fakes::kBtcUsdtTerms[3], "0.123", "6500.1234"}),
                         ExchangeName);

// --- The trading worker's pass on a failing or refusing account --------------------------------

// The steps' clock, moved by the test.
class FakeTicks final : public engine::TickSource {
public:
    int64_t now = 1'000'000;
    int64_t NowMs() override { return now; }
};

class RecordingSms final : public engine::SmsSender {
public:
    std::vector<std::string> sent;
    void Send(const std::string&, const std::string& content) override { sent.push_back(content); }
};

// The worker's passes on data.db with the live exchange: the task rows are loaded into TaskList
// as at a start, and each pass runs what the trading worker runs.
class WorkerPasses : public fakes::FourFakeExchanges {
protected:
    void Start(const char* exchange, std::initializer_list<vantorel::TaskRecord> tasks) {
        store.Link(exchange);
        exchanges::LoadSymbolInfo(exchanges::LinkedAccount());
        exchanges::SetHuobiAccountId("K", "100009");
        vantorel::Database& db = store.state().TaskDatabase();
        for (const vantorel::TaskRecord& task : tasks) ASSERT_TRUE(vantorel::InsertTaskRow(db, task));
        ASSERT_TRUE(vantorel::LoadTasks(store.state()));
        store.state().OrderFeedbackDelay = 0;
        store.state().AutoTradingOn = 1;
    }
    void Pass() {
        engine::RunTradingPass(store.state(),
                               engine::LiveLoopDeps({store.state(), sms, *records, {}, &backoff, &ticks}));
    }
    // The client started again on the same data.db: the start's recovery, the tasks loaded anew,
    // the records (and what they know of orders in flight) made afresh.
    void Restart() {
        records.reset();
        vantorel::RecoverInterruptedOrders(store.state().TaskDatabase());
        store.state().ClearTaskList();
        ASSERT_TRUE(vantorel::LoadTasks(store.state()));
        records = std::make_unique<engine::LiveOrderRecords>(store.state());
    }
    std::optional<vantorel::TaskRecord> StoredTask(int32_t rwid) {
        return vantorel::test_support::StoredTask(store.state().TaskDatabase(), rwid);
    }
    std::vector<vantorel::JournalRow> Journal() {
        std::vector<vantorel::JournalRow> rows;
        for (const auto& row : vantorel::SelectJournalRows(store.state().TaskDatabase()).rows)
            rows.push_back(row.row);
        return rows;
    }

    LinkedStore store;
    RecordingSms sms;
    FakeTicks ticks;
    engine::OrderBackoff backoff;
    std::unique_ptr<engine::LiveOrderRecords> records =
        std::make_unique<engine::LiveOrderRecords>(store.state());
};

enum class AccountFailure { kServerError, kRefusedSignature };

class FailingAccountTest : public ::testing::TestWithParam<std::tuple<int, AccountFailure>>,
                           public WorkerPasses {};

// A task on btc_usdt holding 2.25 btc, range 6000..7000, last trade at 6500: inside the range it
// neither buys nor sells at 6500.1234; above the range it clears its holding.
vantorel::TaskRecord HoldingTask() {
    vantorel::TaskRecord t = vantorel::test_support::PriceFallTask(100001, 0.1);
    t.qjsx = {7000, 0};
    t.qjxx = {6000, 0};
    t.sccjj = t.zgwj = t.zdwj = 6500;
    t.cxcz = 1;
    t.rwxx.sl = {2.25, 0, 2.25};
    return t;
}

TEST_P(FailingAccountTest, TheWorkerKeepsTheHoldingAndDecidesNothingAtACrossingUntilTheAccountAnswers) {
    const auto& [index, failure] = GetParam();
    const fakes::BtcUsdtTerms& terms = fakes::kBtcUsdtTerms[index];
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    fake.SetBalances({{terms.coin, "2.25"}, {terms.quote, "10000"}});
    Start(terms.exchange, {HoldingTask()});
    // The account's signed endpoint fails while the prices come.
    const std::string balance = BalanceEndpoint(terms.exchange);
    if (failure == AccountFailure::kServerError) {
        fake.SetAnswer(balance, "<html><body>503 Service Unavailable</body></html>", 503);
    } else {
        const Refusal refusal = SignatureRefusal(terms.exchange);
        fake.SetAnswer(balance, refusal.body, refusal.status);
    }

    Pass();  // inside the range
    std::optional<vantorel::TaskRecord> stored = StoredTask(100001);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rwxx.dqj, 6500.1234) << "the pass stepped the task";
    EXPECT_EQ(stored->rwxx.sl, (vantorel::PositionQuantity{2.25, 0, 2.25})) << "the holding is kept";

    fake.SetTicker(terms.symbol, fakes::FakeTicker{.last = "7100"});
    Pass();  // above the range
    Pass();
    stored = StoredTask(100001);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rwxx.dqj, 7100);
    EXPECT_EQ(stored->qjsx.crossed, 0) << "no flag: the next pass tries again";
    EXPECT_TRUE(Journal().empty()) << "no stop record";
    EXPECT_TRUE(fake.Orders().empty());
    EXPECT_EQ(fake.request_count(OrderEndpoint(terms.exchange)), 0u);

    // The account answers again: the holding above the bound is cleared, once.
    fake.SetAnswer(balance, std::nullopt);
    Pass();
    Pass();
    const auto orders = fake.Orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].amount, "2.25");
    const auto journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].attribute, "区间超限");
    EXPECT_EQ(journal[0].status, "完全成交");
    EXPECT_EQ(StoredTask(100001)->qjsx.crossed, 1);
    EXPECT_TRUE(store.ErrorRows().empty());
}

INSTANTIATE_TEST_SUITE_P(
    FourExchanges, FailingAccountTest,
    ::testing::Combine(::testing::Range(0, 4),
                       ::testing::Values(AccountFailure::kServerError, AccountFailure::kRefusedSignature)),
    [](const auto& info) {
        return std::string(kExchangeNames[std::get<0>(info.param)]) +
               (std::get<1>(info.param) == AccountFailure::kServerError ? "ServerError" : "RefusedSignature");
    });

class RefusingExchangeTest : public ::testing::TestWithParam<int>, public WorkerPasses {};

TEST_P(RefusingExchangeTest, AnHourOfRefusedBuysCostsAFewOrdersAndOneSms) {
    const fakes::BtcUsdtTerms& terms = fakes::kBtcUsdtTerms[GetParam()];
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    // No money to buy with: the exchange refuses every buy in its own words.
    fake.SetBalances({{terms.coin, "0.5"}, {terms.quote, "0"}});
    fake.SetCheckFunds(true);
    store.state().SetSms({1, "13800138000"});
    Start(terms.exchange, {vantorel::test_support::PriceFallTask(100001, 0.1234)});

    // A pass every 30 seconds of the steps' clock for an hour (the worker's are at least 3 s
    // apart; these are fewer only to keep the proxied Binance quick); the price stays low enough
    // to buy.
    for (int64_t second = 0; second < 3600; second += 30) {
        Pass();
        ticks.now += 30'000;
    }

    // Orders after 0, 1, 3, 7, 15 and 31 minutes, each refused, each with its rows.
    EXPECT_EQ(fake.request_count(OrderEndpoint(terms.exchange)), 6u);
    EXPECT_TRUE(fake.Orders().empty()) << "nothing booked";
    const auto journal = Journal();
    EXPECT_EQ(journal.size(), 6u);
    for (const auto& row : journal) EXPECT_NE(row.status, "完全成交");
    EXPECT_EQ(store.ErrorRows().size(), 6u);
    EXPECT_EQ(sms.sent.size(), 1u) << "one SMS for the run of refusals";
    EXPECT_EQ(StoredTask(100001)->ymcs, 0);
}

INSTANTIATE_TEST_SUITE_P(FourExchanges, RefusingExchangeTest, ::testing::Range(0, 4),
                         [](const auto& info) { return std::string(kExchangeNames[info.param]); });

// --- An accepted order followed until it ends ----------------------------------------------------

class OrderInFlightTest : public ::testing::TestWithParam<int>, public WorkerPasses {
protected:
    const fakes::BtcUsdtTerms& terms() const { return fakes::kBtcUsdtTerms[GetParam()]; }
    fakes::FakeExchange& fake() { return Fake(terms().exchange); }
    // The buying task, its market served, its passes 30 s apart on the steps' clock.
    void StartBuying() {
        fakes::ServeBtcUsdtAfterAFall(fake(), terms());
        Start(terms().exchange, {vantorel::test_support::PriceFallTask(100001, 0.1234)});
    }
    void Passes(int count) {
        for (int i = 0; i < count; ++i) {
            Pass();
            ticks.now += 30'000;
        }
    }
    size_t OrdersSent() { return fake().request_count(OrderEndpoint(terms().exchange)); }
    size_t StateReads() { return fake().request_count(OrderStateEndpoint(terms().exchange)); }
    std::string OpenForFivePassesAcrossARestart();
};

TEST_P(OrderInFlightTest, AStateEndpointThatFailsForTenPassesThenWorksBooksOneOrderCountedOnce) {
    StartBuying();
    // The reads of the ten passes after the order get a 502 page.
    fake().FailStateReads(10);
    Passes(11);
    EXPECT_EQ(OrdersSent(), 1u);
    EXPECT_EQ(StateReads(), 10u) << "once per pass after the one that placed it";
    EXPECT_EQ(StoredTask(100001)->ymcs, 0);
    auto journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].status, "未知");
    ASSERT_EQ(fake().Orders().size(), 1u);
    const std::string id = fake().Orders()[0].id;
    EXPECT_NE(journal[0].content.find("订单号：" + id), std::string::npos) << journal[0].content;

    Passes(1);
    EXPECT_EQ(OrdersSent(), 1u);
    EXPECT_EQ(fake().Orders().size(), 1u) << "exactly one booked order";
    journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].status, "完全成交");
    EXPECT_NE(journal[0].content.find("（订单号：" + id + "）"), std::string::npos) << journal[0].content;
    const std::optional<vantorel::TaskRecord> task = StoredTask(100001);
    EXPECT_EQ(task->ymcs, 1) << "advanced once";
    EXPECT_EQ(task->sccjj, 6500.1234);
    EXPECT_TRUE(vantorel::PendingOrders(store.state().TaskDatabase()).empty());
}

// A limit buy open for five passes, with a restart in between: nothing else is sent, the row names
// the order and the grid shows the task waiting for it. Its id.
std::string OrderInFlightTest::OpenForFivePassesAcrossARestart() {
    StartBuying();
    fake().SetNewOrderLife(fakes::FakeOrderLife::OpenThenFilled(6));
    Passes(3);
    Restart();
    Passes(2);
    EXPECT_EQ(OrdersSent(), 1u) << "nothing while it is in flight, also after the restart";
    EXPECT_EQ(StateReads(), 4u) << "from the pass after the one that placed it";
    EXPECT_EQ(StoredTask(100001)->ymcs, 0);
    const auto journal = Journal();
    EXPECT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal.at(0).status, "未知");
    const std::string id = fake().Orders().at(0).id;
    EXPECT_NE(journal.at(0).content.find("订单号：" + id), std::string::npos);
    EXPECT_EQ(vantorel::OrderWaits(store.state().TaskDatabase()),
              (std::map<int32_t, std::vector<vantorel::OrderWait>>{{100001, {{id, ""}}}}))
        << "the grid shows the task waiting for it";
    return id;
}

TEST_P(OrderInFlightTest, ALimitOrderOpenForFivePassesAndARestartThenFilled) {
    OpenForFivePassesAcrossARestart();
    Passes(3);
    EXPECT_EQ(OrdersSent(), 1u);
    ASSERT_EQ(Journal().size(), 1u);
    EXPECT_EQ(Journal()[0].status, "完全成交");
    EXPECT_EQ(StoredTask(100001)->ymcs, 1);
    EXPECT_EQ(StoredTask(100001)->sccjj, 6500.1234);
    EXPECT_TRUE(vantorel::PendingOrders(store.state().TaskDatabase()).empty());
}

TEST_P(OrderInFlightTest, ALimitOrderOpenForFivePassesAndARestartThenCancelledAtTheExchange) {
    const std::string id = OpenForFivePassesAcrossARestart();
    ASSERT_TRUE(fake().CancelAtExchange(id));
    fake().SetNewOrderLife(fakes::FakeOrderLife::OpenThenFilled(100));
    Passes(1);
    auto journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].status, "未成交");
    EXPECT_NE(
        journal[0].content.find("交易所已结束订单（订单号：" + id + "），未成交任何数量，买入暂停1分钟"),
        std::string::npos)
        << journal[0].content;
    // As before the order, and the buys pause as after a refusal: a minute later it buys again.
    EXPECT_EQ(OrdersSent(), 1u);
    EXPECT_EQ(StoredTask(100001)->ymcs, 0);
    Passes(2);
    EXPECT_EQ(OrdersSent(), 2u);
}

TEST_P(OrderInFlightTest, APartialFillThenACancelCountsOneBuyOfTheAmountFilled) {
    StartBuying();
    fake().SetNewOrderLife(fakes::FakeOrderLife::PartlyFilledThenCancelled(2, "0.05"));
    Passes(4);
    const auto journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].status, "未成交");
    EXPECT_NE(journal[0].content.find("未完全成交，已成交0.05"), std::string::npos) << journal[0].content;
    const std::optional<vantorel::TaskRecord> task = StoredTask(100001);
    EXPECT_EQ(task->ymcs, 1) << "one buy, of what was filled";
    EXPECT_EQ(task->sccjl, 0.05);
    EXPECT_EQ(task->sccjj, 6500.1234);
    // Partly filled then cancelled on every read, the price held for 3 minutes: nothing else.
    fake().SetNewOrderLife(fakes::FakeOrderLife::PartlyFilledThenCancelled(0, "0.05"));
    Passes(6);
    EXPECT_EQ(OrdersSent(), 1u);
    EXPECT_EQ(StoredTask(100001)->ymcs, 1);
}

// A market buy of 100 usdt that the exchange ends after half its money was spent: its last quantity
// is the money filled, as a full fill's is the money it was sent with, so a buy by multiple after it
// is a sum of money too.
TEST_P(OrderInFlightTest, AMarketBuyEndedAfterHalfItsMoneyCountsTheMoneyFilled) {
    fakes::ServeBtcUsdtAfterAFall(fake(), terms());
    vantorel::TaskRecord task = vantorel::test_support::PriceFallTask(100001, 100);
    task.mrxdjglx = "市价";
    Start(terms().exchange, {task});
    ASSERT_TRUE(fake().SetNewOrderLife(fakes::FakeOrderLife::PartlyFilledThenCancelled(0, "0.0077", "50")));
    Passes(2);
    ASSERT_EQ(OrdersSent(), 1u);
    ASSERT_EQ(fake().Orders().size(), 1u);
    const fakes::FakeOrder order = fake().Orders()[0];
    EXPECT_EQ(order.amount.empty() ? order.price : order.amount, "100") << "OKEX sends the money as the price";
    const auto journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].status, "未成交");
    EXPECT_NE(journal[0].content.find("未完全成交，已成交0.0077"), std::string::npos) << journal[0].content;
    const std::optional<vantorel::TaskRecord> stored = StoredTask(100001);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ymcs, 1);
    EXPECT_DOUBLE_EQ(stored->sccjl, 50) << "the money filled, not the 0.0077 coins";
}

// Huobi's error table names "order-queryorder-invalid" for a query of an order it does not have:
// answered so for 6 minutes, the order ends as any "no such order" does.
TEST_P(OrderInFlightTest, AnOrderHuobiAnswersQueryOrderInvalidForSixMinutesEndsUnknown) {
    if (std::string(terms().exchange) != vantorel::kHuobiName) GTEST_SKIP() << "Huobi's own code";
    huobi.SetNoSuchOrderCode("order-queryorder-invalid");
    StartBuying();
    fake().SetNewOrderLife(fakes::FakeOrderLife::OpenThenFilled(100));
    Passes(1);
    ASSERT_EQ(fake().Orders().size(), 1u);
    const std::string id = fake().Orders()[0].id;
    ASSERT_TRUE(fake().ForgetOrder(id));
    Passes(12);  // 6 minutes
    const auto journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].status, "未知");
    EXPECT_NE(journal[0].content.find("没有此订单（订单号：" + id + "）"), std::string::npos)
        << journal[0].content;
    EXPECT_TRUE(vantorel::PendingOrders(store.state().TaskDatabase()).empty()) << "no longer asked about";
    EXPECT_EQ(StoredTask(100001)->ymcs, 1);
    EXPECT_EQ(OrdersSent(), 1u);
}

// The exchange answers for 6 minutes that it has no such order: after 3 such reads spanning 5
// minutes the order ends "未知" with the note to check, counted once, and the task is free.
TEST_P(OrderInFlightTest, AnOrderTheExchangeDoesNotKnowForSixMinutesEndsUnknownCountedOnce) {
    StartBuying();
    fake().SetNewOrderLife(fakes::FakeOrderLife::OpenThenFilled(100));
    Passes(1);
    ASSERT_EQ(fake().Orders().size(), 1u);
    const std::string id = fake().Orders()[0].id;
    ASSERT_TRUE(fake().ForgetOrder(id));
    Passes(10);  // 5 minutes: reads at 30 s .. 5 min
    auto journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].status, "未知");
    ASSERT_EQ(vantorel::PendingOrders(store.state().TaskDatabase()).size(), 1u) << "not 5 minutes yet";
    EXPECT_GE(vantorel::PendingOrders(store.state().TaskDatabase())[0].unknownReads, 3);
    Passes(2);
    journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].status, "未知");
    EXPECT_NE(journal[0].content.find("没有此订单（订单号：" + id + "）"), std::string::npos) << journal[0].content;
    EXPECT_NE(journal[0].content.find("请到交易所核实"), std::string::npos);
    EXPECT_TRUE(vantorel::PendingOrders(store.state().TaskDatabase()).empty()) << "no longer asked about";
    const std::optional<vantorel::TaskRecord> task = StoredTask(100001);
    EXPECT_EQ(task->ymcs, 1) << "counted once, as an interrupted order";
    EXPECT_EQ(task->sccjj, 6500.1234);
    EXPECT_EQ(OrdersSent(), 1u) << "never sent again";
    const size_t reads = StateReads();
    Passes(2);
    EXPECT_EQ(StateReads(), reads);
}

// Why an order still waits, as the journal row and the grid say it: reads answered about another
// order for a minute, then "open" again, then an error page, then "no such order". The row and the
// grid's status change when the reason does, and nothing is written while the reads say "open" or
// repeat the last reason (counted by a trigger on the journal row's content).
TEST_P(OrderInFlightTest, TheRowAndTheGridSayWhyAnOrderStillWaitsWrittenWhenTheReasonChanges) {
    StartBuying();
    fake().SetNewOrderLife(fakes::FakeOrderLife::OpenThenFilled(100));
    Passes(2);
    ASSERT_EQ(fake().Orders().size(), 1u);
    const std::string id = fake().Orders()[0].id;
    vantorel::Database& db = store.state().TaskDatabase();
    ASSERT_TRUE(db.Execute("CREATE TABLE row_writes(n INTEGER)"));
    ASSERT_TRUE(db.Execute("INSERT INTO row_writes VALUES (0)"));
    ASSERT_TRUE(
        db.Execute("CREATE TRIGGER count_row_writes AFTER UPDATE OF content ON Single_record "
                   "BEGIN UPDATE row_writes SET n = n + 1; END"));
    const auto row_writes = [&] {
        auto rows = vantorel::QueryTable(db, "SELECT n FROM row_writes");
        rows->NextRow();
        return rows->FieldText("n");
    };
    const std::string open_row = Journal().at(0).content;
    ASSERT_NE(open_row.find("（订单号：" + id + "），等待查询成交"), std::string::npos) << open_row;
    // What the grid shows in the task's status column.
    const auto grid_status = [&] {
        const vantorel::GridRow row =
            vantorel::BuildGridRow(*StoredTask(100001), 1, vantorel::OrderWaits(db));
        return row.texts[vantorel::kGridStatusColumn];
    };
    const std::string waiting = "等待订单结束（订单号：" + id + "）";
    EXPECT_EQ(grid_status(), waiting);

    const char* other_id = "10000999";
    fake().ScriptOrder({.id = other_id,
                        .symbol = terms().symbol,
                        .amount = "0.1234",
                        .states = {fake().StateWords().filled}});
    fake().AnswerStateReadsWith(id, {other_id});
    const size_t reads = StateReads();
    Passes(3);
    EXPECT_EQ(StateReads(), reads + 3);
    const std::string other = "，上次查询：交易所返回的订单号不符";
    EXPECT_EQ(Journal().at(0).content, open_row + other);
    EXPECT_EQ(Journal().at(0).status, "未知");
    EXPECT_EQ(grid_status(), waiting + other);
    EXPECT_EQ(row_writes(), "1") << "once for three reads with the same reason";

    fake().AnswerStateReadsWith(id, {});
    Passes(4);
    EXPECT_EQ(Journal().at(0).content, open_row);
    EXPECT_EQ(grid_status(), waiting);
    EXPECT_EQ(row_writes(), "2") << "once when the reads say \"open\" again, then nothing";

    fake().FailStateReads(2);
    Passes(2);
    EXPECT_EQ(Journal().at(0).content, open_row + "，上次查询：交易所返回HTTP 502");
    EXPECT_EQ(row_writes(), "3");

    // "No such order": written when it begins; the answers that follow are counted, not written
    // as a change.
    ASSERT_TRUE(fake().ForgetOrder(id));
    Passes(2);
    EXPECT_EQ(Journal().at(0).content, open_row + "，上次查询：交易所称没有此订单（第1次）");
    EXPECT_EQ(grid_status(), waiting + "，上次查询：交易所称没有此订单（第1次）");
    EXPECT_EQ(row_writes(), "4") << "once for two such answers";
    ASSERT_EQ(vantorel::PendingOrders(db).size(), 1u);
    EXPECT_EQ(vantorel::PendingOrders(db)[0].unknownReads, 2);

    // A restart reads the reason and the count back: the next such answer counts on, as no change.
    Restart();
    Passes(1);
    EXPECT_EQ(Journal().at(0).content, open_row + "，上次查询：交易所称没有此订单（第1次）");
    EXPECT_EQ(row_writes(), "4");
    EXPECT_EQ(vantorel::PendingOrders(db)[0].unknownReads, 3);
    EXPECT_EQ(OrdersSent(), 1u);
    EXPECT_EQ(StoredTask(100001)->ymcs, 0);
}

INSTANTIATE_TEST_SUITE_P(FourExchanges, OrderInFlightTest, ::testing::Range(0, 4),
                         [](const auto& info) { return std::string(kExchangeNames[info.param]); });

// Rejected, expired or cancelled at every read while the price holds for 3 minutes: the first end
// pauses the buys as a refusal does; one order after the pause, one SMS.
class UnfilledEndTest : public ::testing::TestWithParam<std::tuple<int, fakes::FakeOrderLife::End>>,
                        public WorkerPasses {};

TEST_P(UnfilledEndTest, AnOrderEndedUnfilledOnEveryReadCostsAtMostTwoOrdersAndOneSms) {
    const auto& [index, end] = GetParam();
    const fakes::BtcUsdtTerms& terms = fakes::kBtcUsdtTerms[index];
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    if (!fake.SetNewOrderLife({0, end, {}})) GTEST_SKIP() << "no such word on this exchange";
    store.state().SetSms({1, "13800138000"});
    Start(terms.exchange, {vantorel::test_support::PriceFallTask(100001, 0.1234)});
    for (int pass = 0; pass < 7; ++pass) {  // 3 minutes, 30 s apart
        Pass();
        ticks.now += 30'000;
    }
    const size_t sent = fake.request_count(OrderEndpoint(terms.exchange));
    EXPECT_LE(sent, 2u);
    EXPECT_GE(sent, 2u) << "one again after the first pause";
    EXPECT_EQ(sms.sent.size(), 1u);
    EXPECT_EQ(StoredTask(100001)->ymcs, 0);
    for (const auto& row : Journal()) EXPECT_EQ(row.status, "未成交");
}

std::string UnfilledEndName(const ::testing::TestParamInfo<std::tuple<int, fakes::FakeOrderLife::End>>& info) {
    static const char* kEnds[] = {"Filled", "Cancelled", "PartlyFilled", "Rejected", "Expired"};
    return std::string(kExchangeNames[std::get<0>(info.param)]) + kEnds[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(FourExchanges, UnfilledEndTest,
                         ::testing::Combine(::testing::Range(0, 4),
                                            ::testing::Values(fakes::FakeOrderLife::End::kRejected,
                                                              fakes::FakeOrderLife::End::kExpired,
                                                              fakes::FakeOrderLife::End::kCancelled)),
                         UnfilledEndName);

// 50 tasks with fill confirmation and a feedback delay of 5 s: one pass places their 50 orders, each
// in flight with its id at once, and waits for none of them (each wait would end in a state read);
// the first pass at least 5 s later asks about each once.
class FiftyTasksTest : public ::testing::Test, public WorkerPasses {};

TEST_F(FiftyTasksTest, OnePassPlacesFiftyConfirmedOrdersWithoutWaitingForAny) {
    const fakes::BtcUsdtTerms& terms = fakes::kBtcUsdtTerms[0];
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    Start(terms.exchange, {});
    vantorel::Database& db = store.state().TaskDatabase();
    for (int32_t i = 0; i < 50; ++i)
        ASSERT_TRUE(vantorel::InsertTaskRow(db, vantorel::test_support::PriceFallTask(200001 + i, 0.1234)));
    store.state().ClearTaskList();
    ASSERT_TRUE(vantorel::LoadTasks(store.state()));
    store.state().OrderFeedbackDelay = 5;

    Pass();
    EXPECT_EQ(fake.request_count(OrderEndpoint(terms.exchange)), 50u);
    EXPECT_EQ(fake.request_count(OrderStateEndpoint(terms.exchange)), 0u);
    const auto pending = vantorel::PendingOrders(db);
    ASSERT_EQ(pending.size(), 50u);
    for (const auto& order : pending) EXPECT_TRUE(order.InFlight()) << order.rwid;

    ticks.now += 3000;  // within the delay
    Pass();
    EXPECT_EQ(fake.request_count(OrderStateEndpoint(terms.exchange)), 0u);
    ticks.now += 2000;
    Pass();
    EXPECT_EQ(fake.request_count(OrderStateEndpoint(terms.exchange)), 50u);
    EXPECT_EQ(fake.request_count(OrderEndpoint(terms.exchange)), 50u);
    EXPECT_TRUE(vantorel::PendingOrders(db).empty()) << "each read filled";
}

// Every SQLite file of the test goes through the counting file system: installed before the
// fixture opens data.db.
struct CountedSqliteFiles {
    CountedSqliteFiles() { vantorel::test_support::InstallPowerCutVfs(false); }
};

// A falling market where nothing is ordered: every task at a new low in every pass. The pass
// writes the 50 rows in one commit that does not wait for the disk (a new low is what was seen);
// the next durable commit carries it.
class FallingMarketTest : public ::testing::Test, public CountedSqliteFiles, public WorkerPasses {};

TEST_F(FallingMarketTest, FiftyTasksAtANewLowEveryPassMakeOneCommitAPassWithoutASync) {
    using vantorel::test_support::LogCommitsSoFar;
    using vantorel::test_support::SyncsSoFar;
    const fakes::BtcUsdtTerms& terms = fakes::kBtcUsdtTerms[0];
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    Start(terms.exchange, {});
    vantorel::Database& db = store.state().TaskDatabase();
    // Last trade at 7000, a buy only under 6650: the prices below make new lows and no order.
    for (int32_t i = 0; i < 50; ++i)
        ASSERT_TRUE(vantorel::InsertTaskRow(db, vantorel::test_support::PriceFallTask(200001 + i, 0.1234)));
    store.state().ClearTaskList();
    ASSERT_TRUE(vantorel::LoadTasks(store.state()));

    for (int pass = 0; pass < 5; ++pass) {
        SCOPED_TRACE(pass);
        const int low = 6800 - pass;
        fake.SetTicker(terms.symbol, fakes::FakeTicker{.last = std::to_string(low)});
        const int64_t commits = LogCommitsSoFar();
        const int64_t syncs = SyncsSoFar().total();
        Pass();
        EXPECT_EQ(LogCommitsSoFar() - commits, 1);
        EXPECT_EQ(SyncsSoFar().total() - syncs, 0);
        for (int32_t rwid : {200001, 200050}) {
            const std::optional<vantorel::TaskRecord> stored = StoredTask(rwid);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->zdwj, low) << "the row holds the new low";
        }
    }
    EXPECT_EQ(fake.request_count(OrderEndpoint(terms.exchange)), 0u);
    EXPECT_EQ(vantorel::test_support::UnsyncedChanges(), std::vector<std::string>{"data.db-wal: write"});
    // An order's record is a durable commit: the log is written in order, so its sync carries the
    // passes' rows to the disk as well.
    ASSERT_TRUE(vantorel::InsertTaskRow(db, vantorel::test_support::PriceFallTask(300001, 0.1)));
    EXPECT_TRUE(vantorel::test_support::UnsyncedChanges().empty());
}

// "No such order" read after read: the row says so once, when it begins, in a durable commit; the
// count of the answers that follow goes on record in commits that do not wait for the disk.
class NoSuchOrderTest : public ::testing::Test, public CountedSqliteFiles, public WorkerPasses {};

TEST_F(NoSuchOrderTest, AnswersThatRepeatNoSuchOrderAreCountedWithoutASync) {
    using vantorel::test_support::SyncsSoFar;
    const fakes::BtcUsdtTerms& terms = fakes::kBtcUsdtTerms[0];
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    ASSERT_TRUE(fake.SetNewOrderLife(fakes::FakeOrderLife::OpenThenFilled(100)));
    Start(terms.exchange, {vantorel::test_support::PriceFallTask(100001, 0.1234)});
    const auto pass = [&] {
        Pass();
        ticks.now += 30'000;
    };
    pass();  // the order, in flight
    ASSERT_EQ(fake.Orders().size(), 1u);
    ASSERT_TRUE(fake.ForgetOrder(fake.Orders()[0].id));
    int64_t syncs = SyncsSoFar().total();
    pass();
    EXPECT_GT(SyncsSoFar().total(), syncs) << "the reason began: its row is on the disk";
    for (int read = 2; read <= 4; ++read) {
        SCOPED_TRACE(read);
        syncs = SyncsSoFar().total();
        pass();
        EXPECT_EQ(SyncsSoFar().total(), syncs);
        const auto pending = vantorel::PendingOrders(store.state().TaskDatabase());
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].unknownReads, read);
    }
    EXPECT_NE(Journal().at(0).content.find("交易所称没有此订单（第1次）"), std::string::npos)
        << Journal().at(0).content;
}

// A clearing above the range that the exchange cancels with nothing sold: the bound is due again,
// and the holding is sold again after the clearing pause.
class ClearingEndedTest : public ::testing::TestWithParam<int>, public WorkerPasses {};

TEST_P(ClearingEndedTest, AClearingCancelledByTheExchangeIsSoldAgainAfterTheClearingPause) {
    const fakes::BtcUsdtTerms& terms = fakes::kBtcUsdtTerms[GetParam()];
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    fake.SetBalances({{terms.coin, "2.25"}, {terms.quote, "10000"}});
    fake.SetTicker(terms.symbol, fakes::FakeTicker{.last = "7100"});
    ASSERT_TRUE(fake.SetNewOrderLife(fakes::FakeOrderLife::OpenThenCancelled(0)));
    Start(terms.exchange, {HoldingTask()});
    const auto pass = [&] {
        Pass();
        ticks.now += 30'000;
    };
    pass();  // the clearing
    pass();  // read: cancelled, nothing sold
    ASSERT_EQ(fake.Orders().size(), 1u);
    auto journal = Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].status, "未成交");
    EXPECT_EQ(StoredTask(100001)->qjsx.crossed, 0) << "due again";
    ASSERT_TRUE(fake.SetNewOrderLife(fakes::FakeOrderLife::FilledAtOnce()));
    pass();  // within the clearing pause
    EXPECT_EQ(fake.Orders().size(), 1u);
    pass();  // after it: sold again
    pass();  // its fill read
    const auto orders = fake.Orders();
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[1].amount, "2.25");
    journal = Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].attribute, "区间超限");
    EXPECT_EQ(journal[1].status, "完全成交");
    EXPECT_EQ(StoredTask(100001)->qjsx.crossed, 1);
}

// A task at its limit of 2 buys clears its 2.25 btc above the range; the client is started again;
// the exchange cancels the sale with nothing sold. The price then comes back inside the range, low
// enough to buy, for a minute:
// the task has its 2 buys and last quantity back and buys nothing on top of the coins it holds.
TEST_P(ClearingEndedTest, AClearingThatSoldNothingGivesBackTheBuysAndTheLastQuantity) {
    const fakes::BtcUsdtTerms& terms = fakes::kBtcUsdtTerms[GetParam()];
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    fake.SetBalances({{terms.coin, "2.25"}, {terms.quote, "10000"}});
    fake.SetTicker(terms.symbol, fakes::FakeTicker{.last = "7100"});
    ASSERT_TRUE(fake.SetNewOrderLife(fakes::FakeOrderLife::OpenThenCancelled(0)));
    vantorel::TaskRecord task = HoldingTask();
    task.sccjj = task.zgwj = task.zdwj = 6900;  // 6500.1234 is 5.8 % below it: a buy is due there
    task.ymcs = 2;
    task.mrcs = 2;
    task.sccjl = 0.125;
    Start(terms.exchange, {task});
    const auto pass = [&] {
        Pass();
        ticks.now += 30'000;
    };
    pass();  // the clearing
    ASSERT_EQ(fake.Orders().size(), 1u);
    EXPECT_EQ(StoredTask(100001)->ymcs, 0) << "counted while it is being sold";
    Restart();  // what it reset is kept with its record in data.db
    pass();     // read: cancelled, nothing sold
    std::optional<vantorel::TaskRecord> stored = StoredTask(100001);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ymcs, 2);
    EXPECT_EQ(stored->sccjl, 0.125);
    EXPECT_EQ(stored->qjsx.crossed, 0) << "due again";

    fake.SetTicker(terms.symbol, fakes::FakeTicker{.last = "6500.1234"});
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_EQ(fake.Orders().size(), 1u) << "no buy beyond the limit";
    stored = StoredTask(100001);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rwxx.dqj, 6500.1234) << "the passes stepped the task";
    EXPECT_EQ(stored->ymcs, 2);
    EXPECT_EQ(stored->sccjl, 0.125);
}

// Two clearings of one task in flight: above the range (the exchange holds it open), then, the price
// back inside and down through the lower bound, below it, which sells every coin. The exchange then
// cancels the first with nothing sold: the task has no buys and no last quantity, as after a
// clearing that sold everything, and its next buy back inside the range is its first.
TEST_P(ClearingEndedTest, TwoClearingsInFlightTheSecondSellsAllTheFirstCancelledLeaveNoBuys) {
    const fakes::BtcUsdtTerms& terms = fakes::kBtcUsdtTerms[GetParam()];
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    fake.SetBalances({{terms.coin, "2.25"}, {terms.quote, "10000"}});
    ASSERT_TRUE(fake.SetNewMarketOrderLife(fakes::FakeOrderLife::OpenThenFilled(100)));
    vantorel::TaskRecord task = HoldingTask();
    task.ymcs = 2;
    task.sccjl = 0.125;
    Start(terms.exchange, {task});
    const auto pass_at = [&](const char* price) {
        fake.SetTicker(terms.symbol, fakes::FakeTicker{.last = price});
        Pass();
        ticks.now += 30'000;
    };
    pass_at("7100");  // above: the first clearing, held open
    ASSERT_EQ(fake.Orders().size(), 1u);
    const std::string first = fake.Orders()[0].id;
    pass_at("6500.1234");  // inside: nothing to buy or sell
    ASSERT_TRUE(fake.SetNewMarketOrderLife(fakes::FakeOrderLife::FilledAtOnce()));
    pass_at("5900");  // below: the second clearing, while the first is open
    ASSERT_EQ(fake.Orders().size(), 2u);
    EXPECT_EQ(fake.Orders()[1].amount, "2.25");
    pass_at("5900");  // the second read filled
    EXPECT_EQ(Journal().at(1).status, "完全成交");
    ASSERT_TRUE(fake.CancelAtExchange(first));
    pass_at("5900");  // the first read cancelled, nothing sold
    auto journal = Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].status, "未成交");
    std::optional<vantorel::TaskRecord> stored = StoredTask(100001);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ymcs, 0);
    EXPECT_EQ(stored->sccjl, 0);
    EXPECT_EQ(stored->qjxx.crossed, 1) << "the lower bound's clearing sold everything";

    pass_at("6100");  // back inside, 6 % under the last trade price: a buy
    ASSERT_EQ(fake.Orders().size(), 3u);
    journal = Journal();
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[2].content.rfind("第1次买入", 0), 0u) << journal[2].content;
}

// A limit buy in flight when the price leaves the range: the clearing goes while the buy waits, the
// buy fills, then the exchange cancels the clearing with nothing sold. The task has its 2 earlier
// buys and the one that filled meanwhile, that one's amount its last quantity.
TEST_P(ClearingEndedTest, AClearingCancelledAfterABuyFilledMeanwhileLeavesTheEarlierBuysAndThatOne) {
    const fakes::BtcUsdtTerms& terms = fakes::kBtcUsdtTerms[GetParam()];
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    fake.SetBalances({{terms.coin, "2.25"}, {terms.quote, "10000"}});
    ASSERT_TRUE(fake.SetNewOrderLife(fakes::FakeOrderLife::OpenThenFilled(1)));
    ASSERT_TRUE(fake.SetNewMarketOrderLife(fakes::FakeOrderLife::OpenThenCancelled(1)));
    vantorel::TaskRecord task = HoldingTask();
    task.ymcs = 2;
    task.sccjl = 0.125;
    Start(terms.exchange, {task});
    const auto pass_at = [&](const char* price) {
        fake.SetTicker(terms.symbol, fakes::FakeTicker{.last = price});
        Pass();
        ticks.now += 30'000;
    };
    pass_at("6100");  // the buy, in flight
    pass_at("7100");  // the buy read open; the clearing
    ASSERT_EQ(fake.Orders().size(), 2u);
    EXPECT_EQ(StoredTask(100001)->ymcs, 0) << "the clearing counted";
    pass_at("7100");  // the buy read filled, the clearing open
    EXPECT_EQ(StoredTask(100001)->ymcs, 1) << "the buy counted after the clearing's reset";
    pass_at("7100");  // the clearing read cancelled, nothing sold
    const auto journal = Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].status, "完全成交");
    EXPECT_EQ(journal[1].status, "未成交");
    const std::optional<vantorel::TaskRecord> stored = StoredTask(100001);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ymcs, 3);
    EXPECT_EQ(stored->sccjl, 0.1);
    EXPECT_EQ(stored->sccjj, 6100);
    EXPECT_EQ(stored->qjsx.crossed, 0) << "due again";
    EXPECT_EQ(fake.Orders().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(FourExchanges, ClearingEndedTest, ::testing::Range(0, 4),
                         [](const auto& info) { return std::string(kExchangeNames[info.param]); });

// Binance rejects every order at a held price, and the client is started again every minute (the
// start's recovery, the records and the pauses made afresh from data.db) with automatic trading on:
// the pause of the buys outlives each restart. In 3 minutes at most 2 orders and one SMS.
class RestartedClientTest : public ::testing::TestWithParam<bool>, public WorkerPasses {};

TEST_P(RestartedClientTest, ThePauseAfterARejectedOrderOutlivesARestart) {
    const bool refused_when_placed = GetParam();
    const fakes::BtcUsdtTerms& terms = fakes::kBtcUsdtTerms[1];
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    if (refused_when_placed) {
        fake.SetBalances({{terms.coin, "0.5"}, {terms.quote, "0"}});
        fake.SetCheckFunds(true);
    } else {
        ASSERT_TRUE(fake.SetNewOrderLife(fakes::FakeOrderLife::Rejected()));
    }
    store.state().SetSms({1, "13800138000"});
    Start(terms.exchange, {vantorel::test_support::PriceFallTask(100001, 0.1234)});
    for (int minute = 0; minute < 3; ++minute) {
        Restart();
        engine::DataFilePauses kept(store.state().TaskDatabase());
        engine::OrderBackoff pauses(&kept);
        for (int pass = 0; pass < 2; ++pass) {
            engine::RunTradingPass(store.state(),
                                   engine::LiveLoopDeps({store.state(), sms, *records, {}, &pauses, &ticks}));
            ticks.now += 30'000;
        }
    }
    const size_t sent = fake.request_count(OrderEndpoint(terms.exchange));
    EXPECT_LE(sent, 2u);
    EXPECT_GE(sent, 2u) << "one again once the first pause has passed";
    EXPECT_EQ(sms.sent.size(), 1u) << "one SMS for the run of refusals, across the restarts";
    EXPECT_EQ(StoredTask(100001)->ymcs, 0);
}

INSTANTIATE_TEST_SUITE_P(BinanceRejects, RestartedClientTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "RefusedWhenPlaced" : "RejectedAtItsFirstRead");
});

}  // namespace
