// Tasks due at one price: how long the worker takes from the price to its last order, and what the
// exchange sees of it, against a fake Huobi, a fake Binance and a fake OKEX on loopback (HTTPS, in
// this process) on the real clock, the client's request budgets on; the fakes keep the exchanges'
// documented limits (Binance's and OKEX's answer a request past them with their limit answer).
//
// Every task buys btc_usdt at market with fill confirmation once the price has fallen; the fake
// serves that price from the start. The worker's own passes run (RunTradingPass on the live
// collaborators, its 3 s pause between them) until every task has placed its order. From the
// fake's request log:
//   to_last_order_s        the first ticker request of the first pass to the last order request
//   orders_max_10s         the most order requests in any 10 s
//   binance_weight_max_1m  the most Binance request weight in any minute (today's weights: account
//                          20, order query 4, exchangeInfo 20, klines 2, ticker 2, order 1)
//   huobi_signed_max_10s   the most Huobi signed requests (accounts, balance, orders, order
//                          queries) in any 10 s
//   okex_*_max_2s          the most OKEX requests of user info, orders, order info and tickers in
//                          any 2 s (documented: 6, 20, 20, 20)
//   over_limit             the requests the fake answered with its limit answer (OKEX's 10001,
//                          Binance's 429): 0 for a client that keeps the limits
//   balance_reads, passes  the balance requests and the worker's passes it took
//
// Arguments: exchange (0 Huobi, 1 Binance, 2 OKEX), tasks (50, 200).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/engine/engine_session.h"
#include "client/engine/live_order_records.h"
#include "client/engine/trading_worker.h"
#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/symbol_info.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "tests/fake_exchanges/fake_exchanges.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

constexpr double kLastTrade = 6600;       // the tasks' last trade price
constexpr const char* kPrice = "6200.5";  // 6 % below it: every task buys
constexpr auto kGiveUp = std::chrono::minutes(5);

class NoSms final : public engine::SmsSender {
public:
    void Send(const std::string&, const std::string&) override {}
};

int HuobiSigned(const std::string& endpoint) {
    return endpoint == "H4" || endpoint == "H5" || endpoint == "H6" || endpoint == "H7" ? 1 : 0;
}

int BinanceWeight(const std::string& endpoint) {
    static const std::map<std::string, int> weights = {{"B1", 2},  {"B2", 2}, {"B3", 2}, {"B4", 20},
                                                       {"B5", 20}, {"B6", 4}, {"B7", 1}};
    const auto it = weights.find(endpoint);
    return it == weights.end() ? 0 : it->second;
}

// The most any window of `window` holds of the costs of the handled requests.
int PeakInWindow(const std::vector<fakes::HandledRequest>& handled, system_clock::duration window,
                 int (*cost)(const std::string&)) {
    std::vector<std::pair<system_clock::time_point, int>> costs;
    for (const fakes::HandledRequest& request : handled)
        if (const int c = cost(request.endpoint)) costs.emplace_back(request.time, c);
    std::sort(costs.begin(), costs.end());
    int peak = 0;
    int sum = 0;
    size_t first = 0;
    for (size_t i = 0; i < costs.size(); ++i) {
        sum += costs[i].second;
        while (costs[i].first - costs[first].first >= window) sum -= costs[first++].second;
        peak = std::max(peak, sum);
    }
    return peak;
}

struct Market {
    const char* exchange;
    const char* symbol;
    const char* coin;
    const char* quote;
    const char* ticker;  // the ticker's endpoint
    const char* order;
    const char* balance;
};
const Market kMarkets[] = {
    {vantorel::kHuobiName, "btcusdt", "btc", "usdt", "H1", "H6", "H5"},
    {vantorel::kBinanceName, "BTCUSDT", "BTC", "USDT", "B1", "B7", "B5"},
    {vantorel::kOkexName, "btc_usdt", "btc", "usdt", "O1", "O5", "O3"},
};

// The requests the fake answered with its limit answer: those over a documented limit given the
// requests it handled before them.
int OverLimit(const fakes::FakeExchange& fake, const std::vector<fakes::HandledRequest>& handled) {
    int over = 0;
    std::vector<fakes::HandledRequest> before;
    for (const fakes::HandledRequest& request : handled) {
        if (fake.OverLimit(request.endpoint, request.time, before)) ++over;
        before.push_back(request);
    }
    return over;
}

void DueAtOnePrice(benchmark::State& state) {
    const Market& market = kMarkets[state.range(0)];
    const int count = static_cast<int>(state.range(1));
    const bool binance = state.range(0) == 1;
    const bool okex = state.range(0) == 2;
    exchanges::ResetExchangeState();

    fakes::FakeHuobi huobi;
    fakes::FakeBinance binance_fake;
    fakes::FakeOkex okex_fake;
    fakes::FakeExchange& fake = binance ? static_cast<fakes::FakeExchange&>(binance_fake)
                                : okex  ? static_cast<fakes::FakeExchange&>(okex_fake)
                                        : huobi;
    fake.AddKey("K", "S");
    fakes::FakeExchangeScope scope(1);
    // Direct: the recording proxy's relay would add its own hop to every request.
    if (binance)
        scope.Use(binance_fake, false);
    else if (okex)
        scope.Use(okex_fake);
    else
        scope.Use(huobi);
    fake.AddSymbol(fakes::FakeSymbol{"btc", "usdt", 2, 4, "0.01000000", "0.00010000"});
    fake.SetTicker(market.symbol, fakes::FakeTicker{.last = kPrice});
    fake.SetBalances({{market.coin, "0.5"}, {market.quote, "100000"}});
    fake.SetNewOrderStates({fake.StateWords().open});
    // The client's limits, as the program keeps them, on the real clock: orders wait for the
    // order-count limit, reads for the request budget.
    fakes::LinkedAccount link(market.exchange, "K", "S");
    exchanges::ExchangeLimitsSet limits;
    exchanges::SetProgramLimits(&limits);
    exchanges::SetHuobiAccountId("K", "100009");

    // data.db in memory: the pace of the requests is measured, not the disk.
    const fs::path folder = fs::path("/dev/shm") / ("vantorel-due-bench-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    vantorel::ProgramState& program = link.state();
    bool ok = vantorel::OpenAndPrepare(program.TaskDatabase(), (folder / "data.db").string());
    std::vector<vantorel::TaskRecord> tasks;
    for (int i = 0; i < count; ++i) {
        vantorel::TaskRecord task;
        task.bz = {"btc", "usdt"};
        task.rwlx = vantorel::kRangeTradingType;
        task.rwxx.rwzt = 1;
        task.rwxx.rwid = i + 1;
        task.rwxx.bz_tj = "btc_usdt";
        task.qjsx = {10000, 0};
        task.qjxx = {1000, 0};
        task.sccjj = task.zgwj = task.zdwj = kLastTrade;
        task.cjxdmr = 5;
        task.cjszmc = 5;
        task.mcmr = 10;
        task.mrcs = 3;
        task.mrfs = 1;
        task.jccjzt = 1;
        task.mrxdjglx = task.mcxdjglx = "市价";
        ok = ok && vantorel::InsertTaskRow(program.TaskDatabase(), task);
        tasks.push_back(task);
    }
    program.AppendTasks(tasks);
    program.OrderFeedbackDelay = 5;
    program.AutoTradingOn = 1;
    ok = ok && exchanges::LoadSymbolInfo(exchanges::LinkedAccount());
    if (!ok) state.SkipWithError("data.db or the symbol list could not be made");

    NoSms sms;
    engine::LiveOrderRecords records{program};
    engine::OrderBackoff backoff;
    const engine::EngineEnvironment environment{program, sms, records, {}, &backoff, nullptr, &limits};
    const engine::TradingLoopDeps deps = engine::LiveLoopDeps(environment);

    int passes = 0;
    for (auto _ : state) {
        fake.ClearRequests();
        const auto start = system_clock::now();
        while (fake.request_count(market.order) < static_cast<size_t>(count) &&
               system_clock::now() - start < kGiveUp) {
            if (passes > 0) std::this_thread::sleep_for(std::chrono::milliseconds(engine::kPassPauseMs));
            engine::RunTradingPass(program, deps);
            ++passes;
        }
    }

    const std::vector<fakes::HandledRequest> handled = fake.handled();
    system_clock::time_point price_at{}, last_order_at{};
    bool priced = false;
    for (const fakes::HandledRequest& request : handled) {
        if (!priced && request.endpoint == market.ticker) {
            price_at = request.time;
            priced = true;
        }
        if (request.endpoint == market.order) last_order_at = std::max(last_order_at, request.time);
    }
    const size_t orders = fake.request_count(market.order);
    if (orders < static_cast<size_t>(count)) state.SkipWithError("not every task placed its order in time");
    state.counters["orders"] = static_cast<double>(orders);
    state.counters["passes"] = passes;
    state.counters["balance_reads"] = static_cast<double>(fake.request_count(market.balance));
    state.counters["to_last_order_s"] = std::chrono::duration<double>(last_order_at - price_at).count();
    state.counters["orders_max_10s"] =
        PeakInWindow(handled, std::chrono::seconds(10),
                     [](const std::string& e) { return e == "H6" || e == "B7" || e == "O5" ? 1 : 0; });
    state.counters["over_limit"] = OverLimit(fake, handled);
    if (binance) {
        state.counters["binance_weight_max_1m"] =
            PeakInWindow(handled, std::chrono::minutes(1), BinanceWeight);
    } else if (okex) {
        const auto two = std::chrono::seconds(2);
        state.counters["okex_userinfo_max_2s"] =
            PeakInWindow(handled, two, [](const std::string& e) { return e == "O3" ? 1 : 0; });
        state.counters["okex_trade_max_2s"] =
            PeakInWindow(handled, two, [](const std::string& e) { return e == "O5" ? 1 : 0; });
        state.counters["okex_order_info_max_2s"] =
            PeakInWindow(handled, two, [](const std::string& e) { return e == "O4" ? 1 : 0; });
        state.counters["okex_ticker_max_2s"] =
            PeakInWindow(handled, two, [](const std::string& e) { return e == "O1" ? 1 : 0; });
    } else {
        state.counters["huobi_signed_max_10s"] = PeakInWindow(handled, std::chrono::seconds(10), HuobiSigned);
    }

    program.TaskDatabase().Shutdown();
    fs::remove_all(folder);
    exchanges::SetProgramLimits(nullptr);
    exchanges::ResetExchangeState();
}

BENCHMARK(DueAtOnePrice)
    ->ArgNames({"exchange", "tasks"})
    ->ArgsProduct({{0, 1, 2}, {50, 200}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
