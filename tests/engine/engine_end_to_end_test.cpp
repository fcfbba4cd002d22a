// The strategy step end to end on each exchange: the engine session's live collaborators over the
// account-taking routers, a fake exchange on loopback, data.db in a temporary folder. A task whose
// price has fallen far enough places exactly one order of the right amount and precision, has its
// journal row and task row written with the outcome, and moves on.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "client/engine/engine_session.h"
#include "client/engine/sms_notice.h"
#include "client/engine/strategy_step.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/symbol_info.h"
#include "client/store/journal_store.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_store.h"
#include "tests/exchanges/linked_store_fixture.h"
#include "tests/support/fake_exchanges_fixture.h"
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
    exchanges::LoadSymbolInfo(exchange);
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
    const engine::StepResult result = engine::RunRangeStrategyStep(task, session.StepServices());

    EXPECT_EQ(fake.request_count(OrderEndpoint(exchange)), 1u);
    const auto orders = fake.Orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].amount, c.amount_sent);
    EXPECT_EQ(orders[0].price, c.price_sent);
    EXPECT_EQ(fake.request_count(OrderStateEndpoint(exchange)), 1u);

    const auto journal = vantorel::SelectJournalRows(store.state().TaskDatabase());
    ASSERT_EQ(journal.rows.size(), 1u);
    const vantorel::JournalRow& row = journal.rows[0].row;
    EXPECT_EQ(row.market, exchange);
    EXPECT_EQ(row.currency, "btc_usdt");
    EXPECT_EQ(row.attribute, "限价买入");
    EXPECT_EQ(row.status, "完全成交");
    EXPECT_EQ(row.content, "第1次买入，买入量为0.123456,当前价格：6500.1234上次成交价：7000>>>满足条件条件-" +
                               result.task.rwxx.hl_ftzt);

    EXPECT_EQ(result.ordersPlaced, 1);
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
    EXPECT_EQ(session.exchange().QueryOrderState("59378", pair), "");
    EXPECT_EQ(fake.request_count(balance_endpoint), 1u);
}

std::string ExchangeName(const ::testing::TestParamInfo<ExchangeCase>& info) {
    static const char* kNames[] = {"Huobi", "Binance", "Fcoin", "Okex"};
    return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(FourExchanges, EngineEndToEndTest,
                         ::testing::Values(ExchangeCase{fakes::kBtcUsdtTerms[0], "0.1234", "6500.12"},
                                           ExchangeCase{fakes::kBtcUsdtTerms[1], "0.1234", "6500.12"},
                                           ExchangeCase{fakes::kBtcUsdtTerms[2], "0.1234", "6500.12"},
                                           ExchangeCase{fakes::kBtcUsdtTerms[3], "0.123", "6500.1234"}),
                         ExchangeName);

}  // namespace
