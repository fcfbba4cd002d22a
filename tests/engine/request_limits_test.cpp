// The trading worker's passes against the exchanges' request limits, on fake exchanges and one
// clock the test moves (a pass, then the worker's 3-second pause; requests take no time, the
// worst case for a limit):
//   - every state read answered with the exchange's rate-limit answer for 90 s while 50 tasks have
//     an order in flight and the prices answer: the state reads back off (1, 2, 4 ... s) and resume
//     after the pause, no order is sent again, and the pause is reported once;
//   - the requests of passes at 50 and 200 tasks, counted per path by the fakes: one balance
//     answer per pass for the tasks of an account and one price per pair, and reads that wait for
//     the request budget, so Huobi's signed requests per 10 s, Binance's request weight per minute
//     and its orders per 10 s stay under their documented limits, also when every task buys at
//     once and then follows its order in every pass;
//   - tasks due at one price in one pass: one balance read for the pass, every order placed, and
//     a whole-holding sale or a clearing after the others' orders sells what they left (an order
//     whose answer was lost counts as placed, a refused one takes nothing); a state read that
//     finds an order ended makes the next whole-holding sale read the balance again, while the
//     holdings only shown are taken from the pass's answer; a whole-holding sale whose read fails
//     sells nothing;
//   - 200 orders read filled in one pass (Huobi, Binance, OKEX): a few balance reads, not one per
//     fill, within each exchange's documented limits.
// The limits are the test's own, on its clock; a wait for the budget moves the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "client/engine/engine_session.h"
#include "client/engine/flash_sell.h"
#include "client/engine/trading_worker.h"
#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/exchange_transport.h"
#include "client/exchanges/pass_reads.h"
#include "client/exchanges/symbol_info.h"
#include "client/store/task_store.h"
#include "platform/message_pump.h"
#include "tests/exchanges/linked_store_fixture.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/task_builder.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// The exchange clock, the fakes' clock and the steps' ticks in one, moved by the test.
class PassClock final : public engine::TickSource {
public:
    PassClock() {
        exchanges::SetExchangeClock([this] { return Now(); });
    }
    ~PassClock() override { exchanges::SetExchangeClock(nullptr); }
    system_clock::time_point Now() const { return m_start + milliseconds(m_ms.load()); }
    int64_t NowMs() override { return 1'000'000 + m_ms.load(); }
    void Advance(milliseconds by) { m_ms += by.count(); }
    fakes::FakeClock AsFakeClock() {
        return [this] { return Now(); };
    }

private:
    const system_clock::time_point m_start = system_clock::now();
    std::atomic<int64_t> m_ms{0};
};

class NoSms final : public engine::SmsSender {
public:
    void Send(const std::string&, const std::string&) override {}
};

class LimitPasses : public fakes::FourFakeExchanges {
protected:
    LimitPasses() {
        // Direct: thousands of requests through the recording proxy's relay would take minutes.
        scope.Use(binance, false);
        for (fakes::FakeExchange* fake : All()) fake->SetClock(clock.AsFakeClock());
    }
    ~LimitPasses() {
        for (fakes::FakeExchange* fake : All()) fake->SetClock(nullptr);
    }
    void Start(const char* exchange, const std::vector<vantorel::TaskRecord>& tasks) {
        store.Link(exchange);
        exchanges::LoadSymbolInfo(exchanges::LinkedAccount());
        exchanges::SetHuobiAccountId("K", "100009");
        vantorel::Database& db = store.state().TaskDatabase();
        for (const vantorel::TaskRecord& task : tasks) ASSERT_TRUE(vantorel::InsertTaskRow(db, task));
        ASSERT_TRUE(vantorel::LoadTasks(store.state()));
        store.state().OrderFeedbackDelay = 0;
        store.state().AutoTradingOn = 1;
    }
    // One pass of the worker, then its pause.
    void Pass() {
        engine::RunTradingPass(
            store.state(),
            engine::LiveLoopDeps({store.state(), sms, records, {}, &backoff, &clock, &limits}));
        clock.Advance(milliseconds(engine::kPassPauseMs));
    }
    size_t PauseRows() {
        size_t n = 0;
        for (const auto& row : store.ErrorRows())
            if (row.at("attribute") == exchanges::kRequestPauseLogAttribute) ++n;
        return n;
    }

    PassClock clock;
    LinkedStore store;
    NoSms sms;
    engine::OrderBackoff backoff;
    engine::LiveOrderRecords records{store.state()};
    // A request waiting for the budget moves the clock instead of sleeping.
    exchanges::ExchangeLimitsSet limits{[this] { return clock.Now(); },
                                        [this](int64_t ms) {
                                            clock.Advance(milliseconds(ms));
                                            return true;
                                        }};
};

// --- Every state read limited for 90 s ---------------------------------------------------------

class LimitedStateReadsTest : public ::testing::TestWithParam<fakes::BtcUsdtTerms>, public LimitPasses {};

TEST_P(LimitedStateReadsTest, StateReadsDropToThePausesPaceAndResumeAfterwardsAndNoOrderIsSentAgain) {
    const fakes::BtcUsdtTerms& terms = GetParam();
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    fake.SetNewOrderStates({fake.StateWords().open});
    std::vector<vantorel::TaskRecord> tasks;
    for (int32_t i = 0; i < 50; ++i) tasks.push_back(vantorel::test_support::PriceFallTask(100001 + i, 0.2));
    Start(terms.exchange, tasks);
    const std::string state = OrderStateEndpoint(terms.exchange);
    const std::string order = OrderEndpoint(terms.exchange);

    // Every task buys once and follows its order.
    Pass();
    ASSERT_EQ(fake.request_count(order), 50u);
    ASSERT_EQ(records.OrdersInFlight().size(), 50u);
    Pass();
    EXPECT_EQ(fake.request_count(state), 50u) << "each order is asked about in the pass after it was placed";

    fake.ClearRequests();
    fake.SetRateLimited(state, true);
    const system_clock::time_point limited_from = clock.Now();
    while (clock.Now() - limited_from < seconds(90)) Pass();
    const size_t limited_reads = fake.request_count(state);
    // 30 passes: without the pause 1,500 state reads. With it, the state reads' pause grows with
    // each of their limit answers (1, 2, 4 ... 60 s), the prices' answers meanwhile ending nothing:
    // reads at 0, 3, 6, 12, 21, 39 and 72 s.
    EXPECT_LE(limited_reads, 8u);
    EXPECT_GE(limited_reads, 5u);
    EXPECT_GT(fake.request_count(TickerEndpoint(terms.exchange)), 20u) << "the prices are read all along";
    EXPECT_EQ(fake.request_count(order), 0u) << "no order is sent again";
    EXPECT_EQ(records.OrdersInFlight().size(), 50u);
    EXPECT_EQ(PauseRows(), 1u) << "the user is told once";
    exchanges::ExchangeLimits& kept = *limits.Of(terms.exchange);
    EXPECT_NE(kept.LastFailure().find(exchanges::kRequestPausePrefix), std::string::npos);

    // The exchange answers again; the pause it gave runs out. The orders are now over a minute
    // old: each is asked about every 30 s.
    fake.SetRateLimited(state, false);
    while (kept.PausedNow(exchanges::EndpointGroup::kOrderQueries)) Pass();
    fake.ClearRequests();
    const system_clock::time_point free_from = clock.Now();
    while (clock.Now() - free_from < seconds(31)) Pass();
    EXPECT_GE(fake.request_count(state), 50u) << "every order is asked about again";
    EXPECT_LE(fake.request_count(state), 100u);
    EXPECT_EQ(fake.request_count(order), 0u);
    EXPECT_EQ(records.OrdersInFlight().size(), 50u);
}

// Binance limits its reads by the IP's weight alone, whose limit answer holds every request
// (request_pause_test): no group of it is limited apart.
const fakes::BtcUsdtTerms kGroupLimitTerms[] = {fakes::kBtcUsdtTerms[0], fakes::kBtcUsdtTerms[2],
                                                fakes::kBtcUsdtTerms[3]};
INSTANTIATE_TEST_SUITE_P(GroupLimits, LimitedStateReadsTest, ::testing::ValuesIn(kGroupLimitTerms));

// --- Requests per window at 50 and 200 tasks ---------------------------------------------------

struct Budget {
    const char* exchange;
    seconds window;
    int limit;
    // What one request costs against the limit by its endpoint id; 0: not counted.
    int (*cost)(const std::string& endpoint);
};

// Huobi: 100 signed requests per 10 s per API key (accounts, balance, orders, order state).
int HuobiCost(const std::string& endpoint) {
    return endpoint == "H4" || endpoint == "H5" || endpoint == "H6" || endpoint == "H7" ? 1 : 0;
}
// Binance: 6,000 request weight per minute per IP, each endpoint's documented weight.
int BinanceCost(const std::string& endpoint) { return fakes::FakeBinance::Weight(endpoint); }
// Binance: 50 new orders per 10 s per account.
int BinanceOrder(const std::string& endpoint) { return endpoint == "B7" ? 1 : 0; }

// OKEX: per endpoint in any 2 s, user info 6 (the budget of the table), order info, ticker and trade
// 20 (each its own budget, kOkexOthers).
int OkexAccount(const std::string& endpoint) { return endpoint == "O3" ? 1 : 0; }
int OkexOrder(const std::string& endpoint) { return endpoint == "O5" ? 1 : 0; }
int OkexState(const std::string& endpoint) { return endpoint == "O4" ? 1 : 0; }
int OkexTicker(const std::string& endpoint) { return endpoint == "O1" ? 1 : 0; }

const Budget kBudgets[] = {
    {vantorel::kHuobiName, seconds(10), 100, HuobiCost},
    {vantorel::kBinanceName, seconds(60), fakes::FakeBinance::kWeightPerMinute, BinanceCost},
    {vantorel::kOkexName, seconds(2), fakes::FakeOkex::PerTwoSeconds("O3"), OkexAccount},
};
const Budget kBinanceOrders = {vantorel::kBinanceName, seconds(10), fakes::FakeBinance::kOrdersPerTenSeconds,
                               BinanceOrder};
const Budget kOkexOthers[] = {
    {vantorel::kOkexName, seconds(2), fakes::FakeOkex::PerTwoSeconds("O5"), OkexOrder},
    {vantorel::kOkexName, seconds(2), fakes::FakeOkex::PerTwoSeconds("O4"), OkexState},
    {vantorel::kOkexName, seconds(2), fakes::FakeOkex::PerTwoSeconds("O1"), OkexTicker},
};

// The most any window of the budget's length holds of the requests the fake handled.
int PeakInWindow(const fakes::FakeExchange& fake, const Budget& budget) {
    std::vector<std::pair<system_clock::time_point, int>> costs;
    for (const fakes::HandledRequest& handled : fake.handled())
        if (const int cost = budget.cost(handled.endpoint)) costs.emplace_back(handled.time, cost);
    int peak = 0;
    int sum = 0;
    size_t first = 0;
    for (size_t i = 0; i < costs.size(); ++i) {
        sum += costs[i].second;
        while (costs[i].first - costs[first].first >= budget.window) sum -= costs[first++].second;
        peak = std::max(peak, sum);
    }
    return peak;
}

// A pair's name on the exchange and its currencies in the exchange's letter case.
std::string SymbolOn(const char* exchange, const std::string& coin) {
    if (std::string(exchange) == vantorel::kBinanceName) {
        std::string upper = coin + "usdt";
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        return upper;
    }
    return std::string(exchange) == vantorel::kOkexName ? coin + "_usdt" : coin + "usdt";
}

class RequestBudgetTest : public ::testing::TestWithParam<std::tuple<Budget, int>>, public LimitPasses {
protected:
    // `count` tasks, five to a pair, inside their range: at 6500 they neither buy nor sell unless
    // `buying`, when each buys once at the first pass.
    void StartTasks(const Budget& budget, int count, bool buying) {
        fakes::FakeExchange& fake = Fake(budget.exchange);
        const bool binance = std::string(budget.exchange) == vantorel::kBinanceName;
        std::vector<fakes::FakeBalance> balances{{binance ? "USDT" : "usdt", "1000000"}};
        std::vector<vantorel::TaskRecord> tasks;
        for (int i = 0; i < count; ++i) {
            const std::string coin = "c" + std::to_string(i / 5);
            if (i % 5 == 0) {
                fake.AddSymbol(fakes::FakeSymbol{coin, "usdt", 2, 4, "0.01000000", "0.00010000"});
                fake.SetTicker(SymbolOn(budget.exchange, coin), fakes::FakeTicker{.last = "6500"});
                std::string name = coin;
                if (binance) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
                balances.push_back({name, "1"});
            }
            vantorel::TaskRecord task = vantorel::test_support::PriceFallTask(100001 + i, 0.2);
            task.bz = {coin, "usdt"};
            task.rwxx.bz_tj = coin + "_usdt";
            if (!buying) task.sccjj = task.zgwj = task.zdwj = 6500;
            tasks.push_back(task);
        }
        fake.SetBalances(balances);
        fake.SetNewOrderStates({fake.StateWords().open});
        Start(budget.exchange, tasks);
        fake.ClearRequests();
    }
};

TEST_P(RequestBudgetTest, PassesWithoutOrdersInFlightStayUnderTheDocumentedLimit) {
    const auto& [budget, count] = GetParam();
    StartTasks(budget, count, false);
    fakes::FakeExchange& fake = Fake(budget.exchange);
    for (int pass = 0; pass < 25; ++pass) Pass();
    const int peak = PeakInWindow(fake, budget);
    std::printf("%s %d tasks, no order in flight: peak %d of %d per %llds; balance reads per pass %.1f\n",
                budget.exchange, count, peak, budget.limit, static_cast<long long>(budget.window.count()),
                fake.request_count(BalanceEndpoint(budget.exchange)) / 25.0);
    EXPECT_EQ(fake.request_count(BalanceEndpoint(budget.exchange)), 25u) << "one balance answer per pass";
    EXPECT_EQ(fake.request_count(OrderEndpoint(budget.exchange)), 0u);
    EXPECT_LE(peak, budget.limit);
    EXPECT_EQ(PauseRows(), 0u) << "no request was answered over a limit";
}

TEST_P(RequestBudgetTest, TasksThatAllBuyAtOnceAndFollowTheirOrdersStayUnderTheLimitToo) {
    const auto& [budget, count] = GetParam();
    StartTasks(budget, count, true);
    fakes::FakeExchange& fake = Fake(budget.exchange);
    // Past the first pass each pass asks about every order; a few of them fill the windows.
    const int passes = count > 50 ? 4 : 8;
    const system_clock::time_point start = clock.Now();
    for (int pass = 0; pass < passes; ++pass) Pass();
    const int peak = PeakInWindow(fake, budget);
    std::printf("%s %d tasks buying at once, then in flight: peak %d of %d per %llds (%zu orders)\n",
                budget.exchange, count, peak, budget.limit, static_cast<long long>(budget.window.count()),
                fake.request_count(OrderEndpoint(budget.exchange)));
    // Every order is placed once; the balance is read once a pass, and again when the answer a
    // long pass shares has grown old, never after each order.
    EXPECT_EQ(fake.request_count(OrderEndpoint(budget.exchange)), static_cast<size_t>(count));
    const auto aged = (clock.Now() - start) / exchanges::kSharedReadMaxAge;
    EXPECT_LE(fake.request_count(BalanceEndpoint(budget.exchange)), static_cast<size_t>(passes + aged + 1));
    EXPECT_LE(peak, budget.limit);
    if (budget.cost == BinanceCost) {
        EXPECT_LE(PeakInWindow(fake, kBinanceOrders), kBinanceOrders.limit);
    }
    if (budget.cost == OkexAccount) {
        for (const Budget& other : kOkexOthers) EXPECT_LE(PeakInWindow(fake, other), other.limit);
    }
    // The fakes answer a request over a documented limit with their limit answer (OKEX's 10001),
    // which would pause the exchange's requests and be told: none came.
    EXPECT_EQ(PauseRows(), 0u) << "no request was answered over a limit";
    EXPECT_EQ(limits.Of(budget.exchange)->LastFailure(), "");
    // Each order is still asked about: no state read is dropped, only later.
    EXPECT_GE(fake.request_count(OrderStateEndpoint(budget.exchange)), static_cast<size_t>(count));
}

INSTANTIATE_TEST_SUITE_P(HuobiBinanceOkex, RequestBudgetTest,
                         ::testing::Combine(::testing::ValuesIn(kBudgets), ::testing::Values(50, 200)),
                         [](const auto& info) {
                             const Budget& budget = std::get<0>(info.param);
                             const char* name = budget.cost == HuobiCost     ? "Huobi"
                                                : budget.cost == BinanceCost ? "Binance"
                                                                             : "Okex";
                             return std::string(name) + "_" + std::to_string(std::get<1>(info.param));
                         });

// --- Tasks due at one price in one pass ---------------------------------------------------------

// A pair's name on the exchange.
std::string SymbolOf(const std::string& exchange, const std::string& coin, const std::string& quote) {
    if (exchange == vantorel::kBinanceName) {
        std::string upper = coin + quote;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        return upper;
    }
    return exchange == vantorel::kOkexName ? coin + "_" + quote : coin + quote;
}

double AmountOf(const fakes::FakeOrder& order) {
    return std::stod(order.amount.empty() ? "0" : order.amount);
}

// A test name's part for an exchange.
std::string ExchangeLabel(const std::string& exchange) {
    if (exchange == vantorel::kHuobiName) return "Huobi";
    if (exchange == vantorel::kBinanceName) return "Binance";
    return exchange == vantorel::kFcoinName ? "Fcoin" : "Okex";
}

bool IsSale(const fakes::FakeOrder& order) { return order.side == "sell" || order.side == "SELL"; }

class DueAtOnePriceTest : public ::testing::TestWithParam<fakes::BtcUsdtTerms>, public LimitPasses {};

TEST_P(DueAtOnePriceTest, TwentyBuysShareOneBalanceReadAndAllGo) {
    const fakes::BtcUsdtTerms& terms = GetParam();
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    std::vector<vantorel::TaskRecord> tasks;
    for (int32_t i = 0; i < 20; ++i) tasks.push_back(vantorel::test_support::PriceFallTask(100001 + i, 0.01));
    Start(terms.exchange, tasks);
    fake.ClearRequests();

    Pass();
    EXPECT_EQ(fake.request_count(OrderEndpoint(terms.exchange)), 20u);
    EXPECT_EQ(fake.request_count(BalanceEndpoint(terms.exchange)), 1u) << "one balance read for the pass";
    EXPECT_EQ(records.OrdersInFlight().size(), 20u);
}

// OKEX's documented limits hold 200 tasks due at one price to 20 orders, 20 state reads, 20 prices
// and 6 balance reads per 2 s: the pass places every order, none answered 10001, the last within
// 25 s of clock after the price (20 per 2.5 s, the client's own margin over the window, is 22.5 s).
class OkexDueAtOnePriceTest : public ::testing::Test, public LimitPasses {};

TEST_F(OkexDueAtOnePriceTest, TwoHundredTasksOrderWithinTheDocumentedLimitsInAbout25Seconds) {
    const fakes::BtcUsdtTerms& terms = fakes::kBtcUsdtTerms[3];
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    fake.SetNewOrderStates({fake.StateWords().open});
    std::vector<vantorel::TaskRecord> tasks;
    for (int32_t i = 0; i < 200; ++i)
        tasks.push_back(vantorel::test_support::PriceFallTask(100001 + i, 0.01));
    Start(terms.exchange, tasks);
    fake.ClearRequests();

    Pass();
    Pass();
    ASSERT_EQ(fake.request_count("O5"), 200u);
    system_clock::time_point priced{}, last_order{};
    for (const fakes::HandledRequest& handled : fake.handled()) {
        if (handled.endpoint == "O1" && priced == system_clock::time_point{}) priced = handled.time;
        if (handled.endpoint == "O5") last_order = std::max(last_order, handled.time);
    }
    EXPECT_LE(last_order - priced, seconds(25));
    EXPECT_GE(last_order - priced, seconds(18)) << "20 orders per 2 s at most";
    for (const Budget& budget : kOkexOthers) EXPECT_LE(PeakInWindow(fake, budget), budget.limit);
    EXPECT_LE(PeakInWindow(fake, kBudgets[2]), kBudgets[2].limit);
    EXPECT_GE(fake.request_count("O4"), 200u) << "every order is asked about in the next pass";
    EXPECT_EQ(PauseRows(), 0u) << "no request was answered 10001";
    EXPECT_EQ(limits.Of(terms.exchange)->LastFailure(), "");
}

// A task on btc_usdt above its last trade price: it sells at the first pass, at market.
vantorel::TaskRecord SellingTask(int32_t rwid, bool whole, double fixed_coins) {
    vantorel::TaskRecord task = vantorel::test_support::PriceFallTask(rwid, 0.01);
    task.sccjj = task.zgwj = task.zdwj = 6000;
    task.sfdcmrhycmc = whole ? 1 : 0;
    task.mcmc = fixed_coins;
    return task;
}

// A task's order read in the next pass, and after it a task that only shows its holding or one
// that sells its whole holding. An ending (filled, or cancelled with nothing filled) makes the
// pass's balance answer stale: the holding shown is still taken from it, a whole-holding sale
// reads it again first; an order still open changes nothing.
struct StateReadCase {
    const char* name;
    fakes::FakeOrderLife life;
    bool wholeSaleAfter;  // the third task sells its whole holding in the second pass
    size_t balanceReads;  // in the second pass
};
const StateReadCase kStateReadCases[] = {
    {"FilledThenShown", fakes::FakeOrderLife::FilledAtOnce(), false, 1},
    {"CancelledThenShown", fakes::FakeOrderLife::OpenThenCancelled(0), false, 1},
    {"StillOpenThenShown", fakes::FakeOrderLife::OpenThenFilled(5), false, 1},
    {"FilledThenWholeSale", fakes::FakeOrderLife::FilledAtOnce(), true, 2},
    {"CancelledThenWholeSale", fakes::FakeOrderLife::OpenThenCancelled(0), true, 2},
    {"StillOpenThenWholeSale", fakes::FakeOrderLife::OpenThenFilled(5), true, 1},
};
void PrintTo(const StateReadCase& read, std::ostream* os) { *os << read.name; }

class StateReadInPassTest : public ::testing::TestWithParam<std::tuple<fakes::BtcUsdtTerms, StateReadCase>>,
                            public LimitPasses {};

TEST_P(StateReadInPassTest, AnEndingReadInThePassIsReadAgainOnlyForAnOrderDecidedOnTheHolding) {
    const auto& [terms, read] = GetParam();
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    ASSERT_TRUE(fake.SetNewOrderLife(read.life));
    // A task that trades nothing at 6500, one that buys in the first pass, and a third that is
    // started for the second pass: it trades nothing, or sells its whole holding.
    std::vector<vantorel::TaskRecord> tasks;
    for (int32_t rwid : {100001, 100002}) {
        vantorel::TaskRecord task = vantorel::test_support::PriceFallTask(rwid, 0.01);
        if (rwid != 100002) task.sccjj = task.zgwj = task.zdwj = 6500;
        tasks.push_back(task);
    }
    vantorel::TaskRecord third = read.wholeSaleAfter ? SellingTask(100003, true, 0)
                                                     : vantorel::test_support::PriceFallTask(100003, 0.01);
    if (!read.wholeSaleAfter) third.sccjj = third.zgwj = third.zdwj = 6500;
    third.rwxx.rwzt = 0;
    tasks.push_back(third);
    Start(terms.exchange, tasks);
    Pass();
    ASSERT_EQ(fake.request_count(OrderEndpoint(terms.exchange)), 1u);
    std::optional<vantorel::TaskRecord> started = store.state().FindTask(100003);
    ASSERT_TRUE(started);
    started->rwxx.rwzt = 1;
    store.state().ReplaceTask(*started);
    fake.ClearRequests();

    Pass();
    EXPECT_EQ(fake.request_count(OrderStateEndpoint(terms.exchange)), 1u);
    EXPECT_EQ(fake.request_count(BalanceEndpoint(terms.exchange)), read.balanceReads);
    EXPECT_EQ(fake.request_count(OrderEndpoint(terms.exchange)), read.wholeSaleAfter ? 1u : 0u);
}

// How the first sale's order fares, and what the whole-holding sale after it sells of 0.5 btc:
// the first sale's 0.2 btc and the eth buy's 0.1 btc (1 eth at 0.1 btc) are taken off unless the
// exchange refused the sale.
struct FirstSaleCase {
    const char* name;
    enum class Answer { kAccepted, kLost, kRefused } answer;
    double wholeSale;  // btc
};
const FirstSaleCase kFirstSaleCases[] = {
    {"Accepted", FirstSaleCase::Answer::kAccepted, 0.2},
    {"AnswerLost", FirstSaleCase::Answer::kLost, 0.2},
    {"Refused", FirstSaleCase::Answer::kRefused, 0.4},
};
void PrintTo(const FirstSaleCase& sale, std::ostream* os) { *os << sale.name; }

class WhatIsLeftTest : public ::testing::TestWithParam<std::tuple<fakes::BtcUsdtTerms, FirstSaleCase>>,
                       public LimitPasses {};

TEST_P(WhatIsLeftTest, AWholeSaleAfterTheOthersOrdersSellsWhatTheyLeftWithoutReadingAgain) {
    const auto& [terms, sale] = GetParam();
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    const bool binance = std::string(terms.exchange) == vantorel::kBinanceName;
    fake.AddSymbol(fakes::FakeSymbol{"eth", "btc", 2, 4, "0.01000000", "0.00010000"});
    fake.SetTicker(SymbolOf(terms.exchange, "eth", "btc"), fakes::FakeTicker{.last = "0.1"});
    fake.SetBalances({{terms.coin, "0.5"}, {terms.quote, "10000"}, {binance ? "ETH" : "eth", "0"}});

    // In this order: a fixed sale of 0.2 btc; a limit buy of 1 eth at 0.1 btc, which spends btc;
    // a sale of the whole holding; another, which finds nothing left (after the refusal 0.4 is
    // sold by the first whole sale and nothing by the second as well).
    vantorel::TaskRecord eth_buy = vantorel::test_support::PriceFallTask(100002, 1);
    eth_buy.bz = {"eth", "btc"};
    eth_buy.rwxx.bz_tj = "eth_btc";
    eth_buy.qjxx = {0.01, 0};
    eth_buy.qjsx = {1, 0};
    eth_buy.sccjj = eth_buy.zgwj = eth_buy.zdwj = 0.11;
    Start(terms.exchange, {SellingTask(100001, false, 0.2), eth_buy, SellingTask(100003, true, 0),
                           SellingTask(100004, true, 0)});
    const std::string order = OrderEndpoint(terms.exchange);
    if (sale.answer == FirstSaleCase::Answer::kLost) fake.QueueFault(order, fakes::FaultStep::NoAnswer());
    if (sale.answer == FirstSaleCase::Answer::kRefused) {
        const auto refusal = SignatureRefusal(terms.exchange);
        fake.QueueFault(order, fakes::FaultStep::Refuse(refusal.body, refusal.status));
    }
    fake.ClearRequests();

    Pass();
    EXPECT_EQ(fake.request_count(BalanceEndpoint(terms.exchange)), 1u) << "one balance read for the pass";
    EXPECT_EQ(fake.request_count(order), 3u) << "the second whole sale has nothing left to sell";
    std::vector<fakes::FakeOrder> sales;
    for (const fakes::FakeOrder& placed : fake.Orders())
        if (IsSale(placed)) sales.push_back(placed);
    const size_t booked_sales = sale.answer == FirstSaleCase::Answer::kRefused ? 1 : 2;
    ASSERT_EQ(sales.size(), booked_sales);
    EXPECT_NEAR(AmountOf(sales.back()), sale.wholeSale, 1e-9) << "not the 0.5 btc the pass read";
}

// Two tasks due to sell their whole holding in one pass, the row of each holding 0.5 btc from an
// earlier read, and between them a task whose buy the pass reads filled. The balance answers an
// error page from the pass's first read on, or after it.
struct UnreadHoldingCase {
    const char* name;
    bool firstReadAnswered;
    size_t sales;
};
const UnreadHoldingCase kUnreadHoldingCases[] = {
    {"FailsAfterTheFirstRead", true, 1},
    {"FailsFromTheFirstRead", false, 0},
};
void PrintTo(const UnreadHoldingCase& c, std::ostream* os) { *os << c.name; }

class UnreadHoldingTest : public ::testing::TestWithParam<std::tuple<fakes::BtcUsdtTerms, UnreadHoldingCase>>,
                          public LimitPasses {};

TEST_P(UnreadHoldingTest, NoWholeSaleIsDecidedOnAHoldingThePassCouldNotRead) {
    const auto& [terms, c] = GetParam();
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    vantorel::TaskRecord first = SellingTask(100001, true, 0);
    vantorel::TaskRecord buyer = vantorel::test_support::PriceFallTask(100002, 0.01);
    vantorel::TaskRecord second = SellingTask(100003, true, 0);
    for (vantorel::TaskRecord* seller : {&first, &second}) {
        seller->rwxx.sl = vantorel::PositionQuantity{0.5, 0, 0.5};
        seller->rwxx.rwzt = 0;
    }
    Start(terms.exchange, {first, buyer, second});
    // The buy goes in the first pass, alone; the sellers start for the second.
    Pass();
    ASSERT_EQ(fake.Orders().size(), 1u);
    for (int32_t rwid : {100001, 100003}) {
        std::optional<vantorel::TaskRecord> task = store.state().FindTask(rwid);
        ASSERT_TRUE(task);
        task->rwxx.rwzt = 1;
        store.state().ReplaceTask(*task);
    }
    const std::string balance = BalanceEndpoint(terms.exchange);
    if (c.firstReadAnswered) fake.QueueFault(balance, fakes::FaultStep::Delay(0));
    for (int i = 0; i < 20; ++i) fake.QueueFault(balance, fakes::FaultStep::HtmlPage(502));
    fake.ClearRequests();

    Pass();
    EXPECT_EQ(fake.request_count(OrderStateEndpoint(terms.exchange)), 1u) << "the buy is read filled";
    std::vector<fakes::FakeOrder> sales;
    for (const fakes::FakeOrder& placed : fake.Orders())
        if (IsSale(placed)) sales.push_back(placed);
    ASSERT_EQ(sales.size(), c.sales) << "not the 0.5 btc of an earlier read";
    for (const fakes::FakeOrder& sale : sales) EXPECT_NEAR(AmountOf(sale), 0.5, 1e-9);
    EXPECT_EQ(records.OrdersOf(100001).size(), c.sales);
    EXPECT_TRUE(records.OrdersOf(100003).empty()) << "the second seller waits for a later pass";
}

TEST_P(DueAtOnePriceTest, AClearingAfterAnotherTasksSaleSellsWhatIsLeft) {
    const fakes::BtcUsdtTerms& terms = GetParam();
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    // The same price is inside the first task's range and above the second's, which clears.
    vantorel::TaskRecord clearing = SellingTask(100002, true, 0);
    clearing.qjsx = {6000, 0};
    clearing.cxcz = 1;
    Start(terms.exchange, {SellingTask(100001, false, 0.2), clearing});
    fake.ClearRequests();

    Pass();
    EXPECT_EQ(fake.request_count(BalanceEndpoint(terms.exchange)), 1u) << "one balance read for the pass";
    const std::vector<fakes::FakeOrder> sales = fake.Orders();
    ASSERT_EQ(sales.size(), 2u);
    EXPECT_NEAR(AmountOf(sales[0]), 0.2, 1e-9);
    EXPECT_NEAR(AmountOf(sales[1]), 0.3, 1e-9) << "not the 0.5 btc the pass read";
}

INSTANTIATE_TEST_SUITE_P(FourExchanges, DueAtOnePriceTest, ::testing::ValuesIn(fakes::kBtcUsdtTerms));
INSTANTIATE_TEST_SUITE_P(FourExchanges, StateReadInPassTest,
                         ::testing::Combine(::testing::ValuesIn(fakes::kBtcUsdtTerms),
                                            ::testing::ValuesIn(kStateReadCases)),
                         [](const auto& info) {
                             return ExchangeLabel(std::get<0>(info.param).exchange) + "_" +
                                    std::get<1>(info.param).name;
                         });
INSTANTIATE_TEST_SUITE_P(FourExchanges, UnreadHoldingTest,
                         ::testing::Combine(::testing::ValuesIn(fakes::kBtcUsdtTerms),
                                            ::testing::ValuesIn(kUnreadHoldingCases)),
                         [](const auto& info) {
                             return ExchangeLabel(std::get<0>(info.param).exchange) + "_" +
                                    std::get<1>(info.param).name;
                         });
INSTANTIATE_TEST_SUITE_P(FourExchanges, WhatIsLeftTest,
                         ::testing::Combine(::testing::ValuesIn(fakes::kBtcUsdtTerms),
                                            ::testing::ValuesIn(kFirstSaleCases)),
                         [](const auto& info) {
                             return ExchangeLabel(std::get<0>(info.param).exchange) + "_" +
                                    std::get<1>(info.param).name;
                         });

// --- Fills read in one pass --------------------------------------------------------------------

// OKEX v1: userinfo.do, 6 requests per 2 s (its v1 REST document: "访问频率 6次/2秒").
int OkexAccountCost(const std::string& endpoint) { return endpoint == "O3" ? 1 : 0; }
const Budget kFillBudgets[] = {
    {vantorel::kHuobiName, seconds(10), 100, HuobiCost},
    {vantorel::kBinanceName, seconds(60), fakes::FakeBinance::kWeightPerMinute, BinanceCost},
    {vantorel::kOkexName, seconds(2), 6, OkexAccountCost},
};

class FillsInOnePassTest : public RequestBudgetTest {};

// Every task buys in the first pass; the second pass reads every order filled. Each fill makes the
// pass's balance answer stale, but no step decides on the holding after it: the steps show the
// holding from the shared answer, which is read again only once it has grown old.
TEST_P(FillsInOnePassTest, EveryTaskReadFilledCostsAFewBalanceReadsNotOneEach) {
    const auto& [budget, count] = GetParam();
    StartTasks(budget, count, true);
    fakes::FakeExchange& fake = Fake(budget.exchange);
    ASSERT_TRUE(fake.SetNewOrderLife(fakes::FakeOrderLife::FilledAtOnce()));
    Pass();
    ASSERT_EQ(fake.request_count(OrderEndpoint(budget.exchange)), static_cast<size_t>(count));
    fake.ClearRequests();

    const system_clock::time_point start = clock.Now();
    Pass();
    const auto took = clock.Now() - start - milliseconds(engine::kPassPauseMs);
    EXPECT_EQ(fake.request_count(OrderStateEndpoint(budget.exchange)), static_cast<size_t>(count));
    EXPECT_TRUE(records.OrdersInFlight().empty()) << "every order read filled";
    const size_t reads = fake.request_count(BalanceEndpoint(budget.exchange));
    const int peak = PeakInWindow(fake, budget);
    std::printf("%s %d fills in one pass of %llds: %zu balance reads; peak %d of %d per %llds\n",
                budget.exchange, count,
                static_cast<long long>(std::chrono::duration_cast<seconds>(took).count()), reads, peak,
                budget.limit, static_cast<long long>(budget.window.count()));
    // One at the pass's first step, and one more each time the shared answer has grown old.
    EXPECT_LE(reads, static_cast<size_t>(1 + took / exchanges::kSharedReadMaxAge));
    EXPECT_LE(peak, budget.limit);
    EXPECT_EQ(fake.request_count(OrderEndpoint(budget.exchange)), 0u) << "nothing bought again";
}

INSTANTIATE_TEST_SUITE_P(ThreeExchanges, FillsInOnePassTest,
                         ::testing::Combine(::testing::ValuesIn(kFillBudgets), ::testing::Values(200)),
                         [](const auto& info) {
                             return ExchangeLabel(std::get<0>(info.param).exchange) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// --- "全部闪电卖出" while the balance reads are paused -----------------------------------------------

class PausedBalanceFlashSellTest : public ::testing::TestWithParam<fakes::BtcUsdtTerms>,
                                   public LimitPasses {};

// The balance endpoint answers its rate-limit answer: the first sale's read gets it, the second's
// is turned away by the pause it began. Both are told on the pauses' line, with the pause's end.
TEST_P(PausedBalanceFlashSellTest, ASaleWhoseBalanceReadIsPausedIsToldOnThePausesLine) {
    const fakes::BtcUsdtTerms& terms = GetParam();
    fakes::FakeExchange& fake = Fake(terms.exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    Start(terms.exchange, {SellingTask(100001, true, 0), SellingTask(100002, true, 0)});
    const std::string balance = BalanceEndpoint(terms.exchange);
    fake.SetRateLimited(balance, true, 30);
    fake.ClearRequests();

    engine::EngineSession session({store.state(), sms, records, {}, &backoff, &clock, &limits},
                                  engine::TakeSnapshot(store.state()));
    const std::vector<engine::FlashSale> sales =
        engine::SellAllHoldings(store.state().TaskList(), session.FlashSellServices());
    ASSERT_EQ(sales.size(), 2u);
    for (const engine::FlashSale& sale : sales) {
        EXPECT_EQ(sale.outcome, engine::FlashSellOutcome::kPaused);
        EXPECT_EQ(sale.detail.rfind(exchanges::kRequestPausePrefix, 0), 0u) << sale.detail;
    }
    EXPECT_EQ(fake.request_count(balance), 1u) << "the second read is turned away by the pause";
    EXPECT_EQ(fake.request_count(OrderEndpoint(terms.exchange)), 0u);
    const std::string told = engine::FlashSellAllText(sales);
    EXPECT_NE(told.find("\n无法读取可用数量：0\n"), std::string::npos) << told;
    EXPECT_NE(told.find("\n交易所限制请求频率，未下单：2（" + sales[0].detail + "）"), std::string::npos)
        << told;
}

INSTANTIATE_TEST_SUITE_P(FourExchanges, PausedBalanceFlashSellTest, ::testing::ValuesIn(fakes::kBtcUsdtTerms),
                         [](const auto& info) { return ExchangeLabel(info.param.exchange); });

}  // namespace
