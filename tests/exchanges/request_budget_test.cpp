// The request budgets: what each request weighs and which endpoint group it is in by its module's
// rules; on the test's own clock, a read that would pass the read share waits until the window has
// room, an order waits only for the order-count limit; the counts Binance reports in its headers
// and the limits it publishes in exchangeInfo are followed.
#include "client/exchanges/request_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "client/exchanges/binance.h"
#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_module.h"
#include "client/exchanges/exchange_queries.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/order_placement.h"
#include "client/exchanges/symbol_info.h"
#include "client/store/program_state.h"
#include "linked_store_fixture.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/program_limits_fixture.h"

namespace {

using exchanges::EndpointGroup;
using exchanges::RateWindow;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// A full ten-second window frees its first request this long after it was counted.
constexpr int64_t kTenSecondsAndMargin = 10'000 + exchanges::RequestBudget::kArrivalMargin.count();

TEST(RequestRulesTest, WeightsAndGroupsFollowEachExchangesDocumentation) {
    // {exchange, method, path, weight, group}; weight -1: the module names no such endpoint.
    const struct {
        const char* exchange;
        int method;
        const char* path;
        int weight;
        EndpointGroup group;
    } rows[] = {
        {vantorel::kBinanceName, 0, "/api/v3/ticker/price?symbol=BTCUSDT", 2, EndpointGroup::kMarketData},
        {vantorel::kBinanceName, 0, "/api/v3/ticker/24hr?symbol=BTCUSDT", 2, EndpointGroup::kMarketData},
        {vantorel::kBinanceName, 0, "/api/v3/account?timestamp=1&signature=ab", 20, EndpointGroup::kAccount},
        {vantorel::kBinanceName, 0, "/api/v3/order?symbol=BTCUSDT&orderId=1", 4,
         EndpointGroup::kOrderQueries},
        {vantorel::kBinanceName, 1, "/api/v3/order", 1, EndpointGroup::kOrders},
        {vantorel::kBinanceName, 0, "/api/v3/exchangeInfo", 20, EndpointGroup::kMarketData},
        {vantorel::kBinanceName, 0, "/api/v3/klines?symbol=BTCUSDT&interval=1m", 2,
         EndpointGroup::kMarketData},
        {vantorel::kBinanceName, 0, "/exchange/BTC_USDT", -1, EndpointGroup::kMarketData},
        {vantorel::kBinanceName, 0, "/api/v1/ticker/price?symbol=BTCUSDT", -1, EndpointGroup::kMarketData},
        // Huobi counts its signed requests only.
        {vantorel::kHuobiName, 0, "/v1/order/orders/5?AccessKeyId=K&Signature=x%3D", 1,
         EndpointGroup::kOrderQueries},
        {vantorel::kHuobiName, 1, "/v1/order/orders/place?AccessKeyId=K&Signature=x", 1,
         EndpointGroup::kOrders},
        {vantorel::kHuobiName, 0, "/v1/account/accounts/100009/balance?AccessKeyId=K&Signature=x", 1,
         EndpointGroup::kAccount},
        {vantorel::kHuobiName, 0, "/v1/account/accounts?AccessKeyId=K&Signature=x", 1,
         EndpointGroup::kAccount},
        {vantorel::kHuobiName, 0, "/market/detail/merged?symbol=btcusdt", 0, EndpointGroup::kMarketData},
        {vantorel::kHuobiName, 0, "/v1/order/orders/5/matchresults?Signature=x", -1,
         EndpointGroup::kMarketData},
        // FCoin counts every request but the public ones (its tickers are signed).
        {vantorel::kFcoinName, 0, "/v2/market/ticker/btcusdt", 1, EndpointGroup::kMarketData},
        {vantorel::kFcoinName, 0, "/v2/public/symbols", 0, EndpointGroup::kMarketData},
        {vantorel::kFcoinName, 0, "/v2/accounts/balance", 1, EndpointGroup::kAccount},
        {vantorel::kFcoinName, 1, "/v2/orders", 1, EndpointGroup::kOrders},
        {vantorel::kFcoinName, 0, "/v2/orders/abc", 1, EndpointGroup::kOrderQueries},
        {vantorel::kFcoinName, 0, "/v2/market/candles/M1/btcusdt", 1, EndpointGroup::kMarketData},
        // OKEX v1 counts each endpoint apart; its candles have no documented figure; its orders
        // are counted by the order-count limit.
        {vantorel::kOkexName, 0, "/api/v1/ticker.do?symbol=btc_usdt", 1, EndpointGroup::kMarketData},
        {vantorel::kOkexName, 0, "/api/v1/kline.do?size=5&symbol=btc_usdt&type=1min", 0,
         EndpointGroup::kMarketData},
        {vantorel::kOkexName, 1, "/api/v1/userinfo.do", 1, EndpointGroup::kAccount},
        {vantorel::kOkexName, 1, "/api/v1/order_info.do", 1, EndpointGroup::kOrderQueries},
        {vantorel::kOkexName, 1, "/api/v1/trade.do", 0, EndpointGroup::kOrders},
        {vantorel::kOkexName, 0, "/api/v1/trade.do", -1, EndpointGroup::kOrders},
    };
    for (const auto& row : rows) {
        const exchanges::ExchangeLimitRules& rules = exchanges::FindExchange(row.exchange)->limits;
        const exchanges::EndpointRule* rule = exchanges::FindEndpointRule(rules, row.method, row.path);
        if (row.weight < 0) {
            EXPECT_EQ(rule, nullptr) << row.path;
            continue;
        }
        ASSERT_NE(rule, nullptr) << row.path;
        EXPECT_EQ(rule->weight, row.weight) << row.path;
        EXPECT_EQ(rule->group, row.group) << row.path;
    }
    EXPECT_EQ(exchanges::BinanceModule().limits.weight, (RateWindow{6000, seconds(60)}));
    EXPECT_EQ(exchanges::HuobiModule().limits.weight, (RateWindow{100, seconds(10)}));
    EXPECT_EQ(exchanges::FcoinModule().limits.weight, (RateWindow{100, seconds(10)}));
    EXPECT_EQ(exchanges::BinanceModule().limits.orders[0], (RateWindow{50, seconds(10)}));
    // OKEX: userinfo.do 6 per 2 s, order_info.do and ticker.do 20 per 2 s, trade.do 20 per 2 s.
    const exchanges::ExchangeLimitRules& okex = exchanges::OkexModule().limits;
    EXPECT_EQ(okex.weight.limit, 0);
    EXPECT_EQ(okex.groupWeight[static_cast<size_t>(EndpointGroup::kAccount)], (RateWindow{6, seconds(2)}));
    EXPECT_EQ(okex.groupWeight[static_cast<size_t>(EndpointGroup::kOrderQueries)],
              (RateWindow{20, seconds(2)}));
    EXPECT_EQ(okex.groupWeight[static_cast<size_t>(EndpointGroup::kMarketData)],
              (RateWindow{20, seconds(2)}));
    EXPECT_EQ(okex.orders[0], (RateWindow{20, seconds(2)}));
}

// One exchange's budget on a clock only its waits move.
using exchanges::BudgetTurn;

// Asked again after each wait, as the transport's caller does.
bool Read(exchanges::RequestBudget& budget, EndpointGroup group, int cost) {
    BudgetTurn turn;
    while ((turn = budget.TakeRead(group, cost)) == BudgetTurn::kWaited) {
    }
    return turn == BudgetTurn::kGo;
}
bool Order(exchanges::RequestBudget& budget, int cost) {
    BudgetTurn turn;
    while ((turn = budget.TakeOrder(cost)) == BudgetTurn::kWaited) {
    }
    return turn == BudgetTurn::kGo;
}

class BudgetClock {
public:
    system_clock::time_point Now() const { return m_now; }
    exchanges::RequestBudget::Wait Wait() {
        return [this](int64_t ms) {
            if (stopped) return false;
            m_now += milliseconds(ms);
            waited += ms;
            return true;
        };
    }
    exchanges::RequestBudget Budget(const exchanges::ExchangeModule& module) {
        return exchanges::RequestBudget(
            module.limits, [this] { return Now(); }, Wait());
    }
    void Advance(milliseconds by) { m_now += by; }

    int64_t waited = 0;
    bool stopped = false;

private:
    // In the middle of a minute, so Binance's reported intervals do not end at once.
    system_clock::time_point m_now = system_clock::time_point(seconds(1'699'999'990));
};

TEST(RequestBudgetTest, ReadsWaitForRoomInTheWindowWhileOrdersUseTheRest) {
    BudgetClock clock;
    exchanges::RequestBudget huobi = clock.Budget(exchanges::HuobiModule());
    // 90 signed reads at once; the 91st would pass the read share.
    for (int i = 0; i < 90; ++i) ASSERT_TRUE(Read(huobi, EndpointGroup::kAccount, 1));
    EXPECT_EQ(clock.waited, 0);
    // Orders are not held by the reads, and fill the rest of the limit.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Order(huobi, 1));
    EXPECT_EQ(clock.waited, 0);
    // The limit is full: the next order waits for the first requests to leave the window too.
    ASSERT_TRUE(Order(huobi, 1));
    EXPECT_EQ(clock.waited, kTenSecondsAndMargin);
    // A read that is not weighed never waits.
    ASSERT_TRUE(Read(huobi, EndpointGroup::kMarketData, 0));
    EXPECT_EQ(clock.waited, kTenSecondsAndMargin);

    // A stop ends a read's wait: false, nothing counted.
    clock.Advance(seconds(60));
    for (int i = 0; i < 90; ++i) ASSERT_TRUE(Read(huobi, EndpointGroup::kAccount, 1));
    clock.stopped = true;
    EXPECT_FALSE(Read(huobi, EndpointGroup::kAccount, 1));
    EXPECT_FALSE(Order(huobi, 11)) << "an order past the whole limit waits, and the stop ends it";
}

// The worker and the monitors share one exchange's budget: whatever their interleaving, what they
// take together stays within the read share (90 per 10 s), so 400 signed Huobi reads need 40 s of
// clock at least.
TEST(RequestBudgetTest, ThreadsSharingOneBudgetStayWithinItTogether) {
    const system_clock::time_point start = system_clock::time_point(seconds(1'699'999'990));
    std::atomic<int64_t> ms{0};
    exchanges::RequestBudget huobi(
        exchanges::HuobiModule().limits, [&] { return start + milliseconds(ms.load()); },
        [&](int64_t wait) {
            ms += wait;
            return true;
        });
    std::atomic<int> taken{0};
    const auto reads = [&] {
        for (int i = 0; i < 200; ++i)
            if (Read(huobi, EndpointGroup::kAccount, 1)) ++taken;
    };
    std::thread worker(reads);
    std::thread monitor(reads);
    worker.join();
    monitor.join();
    EXPECT_EQ(taken.load(), 400);
    EXPECT_GE(ms.load(), 40'000);
}

TEST(RequestBudgetTest, BinanceOrdersWaitOnlyForTheOrderCountLimit) {
    BudgetClock clock;
    exchanges::RequestBudget binance = clock.Budget(exchanges::BinanceModule());
    // Reads spend their whole share of the weight: orders still go at once.
    for (int i = 0; i < 270; ++i) ASSERT_TRUE(Read(binance, EndpointGroup::kAccount, 20));
    EXPECT_EQ(clock.waited, 0);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(Order(binance, 1));
    EXPECT_EQ(clock.waited, 0);
    // The 51st order in 10 s would be refused: it waits for the first to leave the window.
    ASSERT_TRUE(Order(binance, 1));
    EXPECT_EQ(clock.waited, kTenSecondsAndMargin);
    // Published limits replace the documented ones.
    binance.SetOrderLimits({{100, seconds(10)}, {200000, seconds(86400)}});
    EXPECT_EQ(binance.OrderLimits(), (std::vector<RateWindow>{{100, seconds(10)}, {200000, seconds(86400)}}));
    for (int i = 0; i < 99; ++i) ASSERT_TRUE(Order(binance, 1));
    EXPECT_EQ(clock.waited, kTenSecondsAndMargin) << "51 orders were counted in this window before: 49 more go";
    binance.SetOrderLimits({});
    EXPECT_EQ(binance.OrderLimits().size(), 2u) << "an answer without limits keeps those in use";
}

// OKEX's 20 orders per 2 s: a request is counted from its answer, by which it had reached the
// exchange, so orders answered a second after they were cleared (a loaded machine) hold the next one
// a second longer; the window's own margin is a quarter of it.
TEST(RequestBudgetTest, ARequestIsCountedFromItsAnswer) {
    BudgetClock clock;
    exchanges::RequestBudget okex = clock.Budget(exchanges::OkexModule());
    const auto margin = exchanges::RequestBudget::ArrivalMargin(seconds(2));
    EXPECT_EQ(margin, milliseconds(500));
    std::vector<uint64_t> tickets(20);
    for (uint64_t& ticket : tickets) ASSERT_EQ(okex.TakeOrder(0, &ticket), exchanges::BudgetTurn::kGo);
    clock.Advance(seconds(1));
    for (const uint64_t ticket : tickets) okex.Answered(ticket);
    okex.Answered(0);  // no such ticket: nothing changes
    ASSERT_TRUE(Order(okex, 0));
    EXPECT_EQ(clock.waited, 2000 + margin.count()) << "two seconds and the margin after the answers";
    // Answered before the clock moved: counted from when it was cleared.
    uint64_t ticket = 0;
    clock.Advance(seconds(10));
    clock.waited = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(okex.TakeOrder(0, &ticket), exchanges::BudgetTurn::kGo);
        okex.Answered(ticket);
    }
    ASSERT_TRUE(Order(okex, 0));
    EXPECT_EQ(clock.waited, 2000 + margin.count());
}

TEST(RequestBudgetTest, TheCountsBinanceReportsHoldRequestsUntilTheirIntervalEnds) {
    BudgetClock clock;
    exchanges::RequestBudget binance = clock.Budget(exchanges::BinanceModule());
    // Another client on this IP has spent the read share of this minute.
    binance.NoteCounts("HTTP/1.1 200 OK\r\nX-MBX-USED-WEIGHT-1M: 5390\r\n");
    ASSERT_TRUE(Read(binance, EndpointGroup::kMarketData, 2));
    EXPECT_EQ(clock.waited, 0);
    ASSERT_TRUE(Read(binance, EndpointGroup::kMarketData, 20));
    // 10 s into the minute: the read waits for the next minute.
    EXPECT_EQ(clock.waited, 50'000);
    // An answer that was on its way with a smaller count says nothing new.
    binance.NoteCounts("X-MBX-USED-WEIGHT-1M: 3000\r\n");
    binance.NoteCounts("X-MBX-USED-WEIGHT-1M: 100\r\n");
    // The account's orders in these 10 s, counted elsewhere too.
    binance.NoteCounts("X-MBX-ORDER-COUNT-10S: 50\r\n");
    const int64_t before = clock.waited;
    ASSERT_TRUE(Order(binance, 1));
    EXPECT_EQ(clock.waited - before, 10'000);
}

TEST(RequestBudgetTest, ExchangeInfoGivesTheOrderLimits) {
    const std::string answer =
        R"({"timezone":"UTC","rateLimits":[{"rateLimitType":"REQUEST_WEIGHT","interval":"MINUTE","intervalNum":1,)"
        R"("limit":6000},{"rateLimitType":"ORDERS","interval":"SECOND","intervalNum":10,"limit":100},)"
        R"({"rateLimitType":"ORDERS","interval":"DAY","intervalNum":1,"limit":200000},)"
        R"({"rateLimitType":"ORDERS","interval":"WEEK","intervalNum":1,"limit":5}],)"
        R"("symbols":[{"symbol":"BTCUSDT","filters":[]}]})";
    const auto list = exchanges::ReadSymbolsBinance(answer);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->orderLimits, (std::vector<RateWindow>{{100, seconds(10)}, {200000, seconds(86400)}}));
}

// Through the fake Binance: the limits come with the symbol list, and the weight it reports holds
// the reads of a client that has spent little itself.
TEST(BinanceCountsTest, TheFakesPublishedLimitsAndReportedWeightAreFollowed) {
    fakes::FourFakeExchanges fakes_;
    LinkedStore store(vantorel::kBinanceName);
    fakes::ServeBtcUsdtAfterAFall(fakes_.binance, fakes::kBtcUsdtTerms[1]);
    system_clock::time_point now = system_clock::time_point(seconds(1'699'999'990));
    int64_t waited = 0;
    fakes_.binance.SetClock([&now] { return now; });
    exchanges::SetExchangeClock([&now] { return now; });
    fakes::ProgramLimits limits([&now] { return now; },
                                [&](int64_t ms) {
                                    now += milliseconds(ms);
                                    waited += ms;
                                    return true;
                                });
    exchanges::ExchangeLimits& kept = limits.Of(vantorel::kBinanceName);
    kept.budget().SetOrderLimits({{7, seconds(10)}});
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
    ASSERT_TRUE(exchanges::LoadSymbolInfo(account));
    EXPECT_EQ(kept.budget().OrderLimits(),
              (std::vector<RateWindow>{{fakes::FakeBinance::kOrdersPerTenSeconds, seconds(10)},
                                       {fakes::FakeBinance::kOrdersPerDay, seconds(86400)}}));

    // 269 account reads of another client on this IP, which keeps its own count: 5,380 weight of
    // this minute.
    exchanges::ExchangeLimitsSet other_limits;
    const exchanges::ExchangeAccount other{
        vantorel::kBinanceName, "K", "S", {}, other_limits.Of(vantorel::kBinanceName)};
    for (int i = 0; i < 269; ++i) exchanges::QueryCoinBalance(other, {"btc", "usdt"});
    ASSERT_EQ(fakes_.binance.request_count("B5"), 269u);
    // This client's price read learns the count; its next account read would pass the share.
    EXPECT_GT(exchanges::QueryTickerPrice(account, {"btc", "usdt"}), 0);
    EXPECT_EQ(waited, 0);
    EXPECT_TRUE(exchanges::QueryCoinBalance(account, {"btc", "usdt"}).readable());
    EXPECT_EQ(waited, 50'000) << "it waits for the next minute";
    exchanges::SetExchangeClock(nullptr);
    fakes_.binance.SetClock(nullptr);
}

// The fake Binance refuses the 51st order of a 10 s interval as Binance does; a client keeping the
// order-count limit holds it instead, and none is refused.
TEST(BinanceCountsTest, TheOrderPastTheOrderCountLimitIsHeldNotRefused) {
    fakes::FourFakeExchanges fakes_;
    LinkedStore store(vantorel::kBinanceName);
    fakes::ServeBtcUsdtAfterAFall(fakes_.binance, fakes::kBtcUsdtTerms[1]);
    system_clock::time_point now = system_clock::time_point(seconds(1'699'999'990));
    int64_t waited = 0;
    fakes_.binance.SetClock([&now] { return now; });
    exchanges::SetExchangeClock([&now] { return now; });
    ASSERT_TRUE(exchanges::LoadSymbolInfo(exchanges::LinkedAccount()));
    vantorel::TaskRecord task;
    task.bz = {"btc", "usdt"};
    const auto place = [&](const exchanges::ExchangeAccount& account) {
        return exchanges::PlaceOrderOutcome(account, "buy-limit", "0.001", "6500", task);
    };

    // A client that takes the order-count limit for 1,000 orders: 50 accepted, the 51st refused by
    // the exchange.
    exchanges::ExchangeLimitsSet careless;
    careless.Of(vantorel::kBinanceName)->budget().SetOrderLimits({{1000, seconds(10)}});
    const exchanges::ExchangeAccount bare{
        vantorel::kBinanceName, "K", "S", {}, careless.Of(vantorel::kBinanceName)};
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(place(bare).accepted()) << i;
    EXPECT_TRUE(place(bare).refused());

    // With them, in the next interval: 60 orders, all accepted; the 51st waited for the interval.
    now += seconds(10);
    fakes::ProgramLimits limits([&now] { return now; },
                                [&](int64_t ms) {
                                    now += milliseconds(ms);
                                    waited += ms;
                                    return true;
                                });
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
    for (int i = 0; i < 60; ++i) EXPECT_TRUE(place(account).accepted()) << i;
    EXPECT_EQ(waited, kTenSecondsAndMargin);
    EXPECT_EQ(fakes_.binance.request_count("B7"), 111u) << "each order sent once";
    exchanges::SetExchangeClock(nullptr);
    fakes_.binance.SetClock(nullptr);
}

}  // namespace
