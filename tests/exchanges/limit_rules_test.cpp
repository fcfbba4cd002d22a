// Every request a module makes has its rule: each exchange's operations are walked against its fake
// (prices, balances, the account id, every order type, an order's state, candles, the symbol list,
// the index tickers), and every request the fake received is found in the module's table with the
// group its endpoint belongs to. A new endpoint without a rule is not sent, which the walk sees; a
// rule no request uses is stale. The rules' own matching, by table.
#include "client/exchanges/limit_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "client/exchanges/balance_monitor.h"
#include "client/exchanges/exchange_module.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/index_tickers.h"
#include "client/exchanges/symbol_info.h"
#include "linked_store_fixture.h"
#include "tests/support/fake_exchanges_fixture.h"

namespace {

using exchanges::EndpointGroup;

TEST(EndpointRuleTest, APathMatchesItsRuleSegmentBySegmentAndTheQueryIsIgnored) {
    constexpr exchanges::EndpointRule kRules[] = {
        {0, "/v1/order/orders/*", EndpointGroup::kOrderQueries, 1},
        {1, "/v1/order/orders/place", EndpointGroup::kOrders, 1},
        {0, "/v2/market/candles/*/*", EndpointGroup::kMarketData, 1},
        {0, "/api/v3/order", EndpointGroup::kOrderQueries, 4},
    };
    exchanges::ExchangeLimitRules rules{};
    rules.endpoints = kRules;
    const struct {
        int method;
        const char* path;
        int rule;  // index in kRules; -1 none
    } rows[] = {
        {0, "/v1/order/orders/59378", 0},
        {0, "/v1/order/orders/", 0},  // an empty id is the exchange's to refuse
        {1, "/v1/order/orders/place?AccessKeyId=K&Signature=x", 1},
        {0, "/v1/order/orders/place", 0},
        {1, "/v1/order/orders/59378", -1},
        {0, "/v1/order/orders/5/matchresults", -1},
        {0, "/v1/order/orders", -1},
        {0, "/v2/market/candles/M1/btcusdt", 2},
        {0, "/v2/market/candles/M1", -1},
        {0, "/api/v3/order?symbol=BTCUSDT&orderId=28", 3},
        {0, "/api/v3/orders", -1},
        {0, "/api/v3/order/", -1},
        {0, "api/v3/order", -1},
    };
    for (const auto& row : rows) {
        const exchanges::EndpointRule* rule = exchanges::FindEndpointRule(rules, row.method, row.path);
        EXPECT_EQ(rule ? rule - kRules : -1, row.rule) << row.method << " " << row.path;
    }
}

// The group of each endpoint of a fake, by its id.
const std::map<std::string, EndpointGroup> kGroupOfEndpoint = {
    {"H1", EndpointGroup::kMarketData},   {"H2", EndpointGroup::kMarketData},
    {"H3", EndpointGroup::kMarketData},   {"H4", EndpointGroup::kAccount},
    {"H5", EndpointGroup::kAccount},      {"H6", EndpointGroup::kOrders},
    {"H7", EndpointGroup::kOrderQueries}, {"B1", EndpointGroup::kMarketData},
    {"B2", EndpointGroup::kMarketData},   {"B3", EndpointGroup::kMarketData},
    {"B4", EndpointGroup::kMarketData},   {"B5", EndpointGroup::kAccount},
    {"B6", EndpointGroup::kOrderQueries}, {"B7", EndpointGroup::kOrders},
    {"F1", EndpointGroup::kMarketData},   {"F2", EndpointGroup::kMarketData},
    {"F3", EndpointGroup::kMarketData},   {"F4", EndpointGroup::kAccount},
    {"F5", EndpointGroup::kOrders},       {"F6", EndpointGroup::kOrderQueries},
    {"O1", EndpointGroup::kMarketData},   {"O2", EndpointGroup::kMarketData},
    {"O3", EndpointGroup::kAccount},      {"O4", EndpointGroup::kOrderQueries},
    {"O5", EndpointGroup::kOrders},
};

class ModuleRequestsTest : public ::testing::TestWithParam<fakes::BtcUsdtTerms>,
                           public fakes::FourFakeExchanges {
protected:
    LinkedStore store;
};

TEST_P(ModuleRequestsTest, EveryRequestOfTheModuleIsInItsRulesWithItsEndpointsGroup) {
    const fakes::BtcUsdtTerms& terms = GetParam();
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    fake.SetNewOrderStates({fake.StateWords().open});
    store.Link(terms.exchange);
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
    const exchanges::ExchangeModule& module = *exchanges::FindExchange(terms.exchange);
    const vantorel::TradingPair pair{"btc", "usdt"};

    ::testing::internal::CaptureStderr();
    // Everything the client asks of an exchange: the symbol list, the label's balance (Huobi's
    // account id first), the prices, the holding, an order of every type and its state, candles,
    // the index tickers.
    exchanges::ResetExchangeState();
    EXPECT_TRUE(exchanges::LoadSymbolInfo(account));
    EXPECT_TRUE(exchanges::ReadUsdtBalance(account).readable());
    EXPECT_GT(exchanges::QueryTickerPrice(account, pair), 0);
    EXPECT_TRUE(exchanges::QueryCoinBalance(account, pair).readable());
    vantorel::TaskRecord task;
    task.bz = pair;
    std::string placed;
    for (const char* type : {"buy-limit", "sell-limit", "buy-market", "sell-market"}) {
        const bool limit = std::string(type).ends_with("limit");
        const exchanges::OrderOutcome order =
            exchanges::PlaceOrderOutcome(account, type, "0.1", limit ? "6500" : "", task);
        EXPECT_TRUE(order.accepted()) << type << ": " << order.reason;
        if (placed.empty()) placed = order.orderId;
    }
    EXPECT_TRUE(exchanges::ReadOrderState(account, {placed, pair, "buy-limit", "0.1"}).open());
    exchanges::KlineList candles;
    exchanges::FetchKlines(account, candles, pair, module.periodCodes[0], "5");
    exchanges::FetchIndexTickers();
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.find("not sent"), std::string::npos) << written;

    std::set<std::string> endpoints;
    std::set<const exchanges::EndpointRule*> used;
    for (const fakes::HandledRequest& handled : fake.handled()) {
        const int method = handled.request.method == "POST" ? 1 : 0;
        const exchanges::EndpointRule* rule =
            exchanges::FindEndpointRule(module.limits, method, handled.request.path);
        ASSERT_NE(rule, nullptr) << handled.request.method << " " << handled.request.path;
        ASSERT_TRUE(kGroupOfEndpoint.contains(handled.endpoint)) << handled.request.path;
        EXPECT_EQ(rule->group, kGroupOfEndpoint.at(handled.endpoint)) << handled.request.path;
        endpoints.insert(handled.endpoint);
        used.insert(rule);
    }
    // The walk reached every endpoint of the exchange, and every rule is some request's.
    size_t of_exchange = 0;
    for (const auto& [endpoint, group] : kGroupOfEndpoint)
        if (endpoint[0] == fake.OrderStateEndpoint()[0]) ++of_exchange;
    EXPECT_EQ(endpoints.size(), of_exchange);
    EXPECT_EQ(used.size(), module.limits.endpoints.size());
    EXPECT_EQ(fake.refusal_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(FourExchanges, ModuleRequestsTest, ::testing::ValuesIn(fakes::kBtcUsdtTerms));

}  // namespace
