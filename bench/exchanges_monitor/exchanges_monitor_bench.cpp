// Balance-monitor passes against a fake Binance whose exchangeInfo is a 10 MB list of 3,000
// symbols (a pass that fetches the list, and an ordinary one), and the precision lookup PlaceOrder
// makes on the published list.
//
// The fake runs in this process on its own threads; the figures that count are the CPU time of
// the calling thread (request, TLS, reading the answers, reducing the list, publishing), which is
// what the monitor thread spends per pass. "core_percent_at_10s" is that time as a share of one
// core over the monitor's 10-second period.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <memory>
#include <string>

#include "client/exchanges/balance_monitor.h"
#include "client/exchanges/binance.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/symbol_info.h"
#include "client/store/program_state.h"
#include "tests/fake_exchanges/fake_exchanges.h"

namespace {

constexpr int kSymbols = 3000;
const char* const kQuotes[] = {"USDT", "BTC", "ETH", "BNB", "TUSD"};

// A symbol list shaped like Binance's: every symbol with its order types, permissions and nine
// filters, about 3.4 KB each.
std::string ExchangeInfo() {
    std::string permissions = R"("SPOT","MARGIN")";
    for (int group = 2; group <= 120; ++group) {
        char item[24];
        std::snprintf(item, sizeof item, R"(,"TRD_GRP_%03d")", group);
        permissions += item;
    }
    std::string text =
        R"({"timezone":"UTC","serverTime":1528337700000,"rateLimits":[)"
        R"({"rateLimitType":"REQUEST_WEIGHT","interval":"MINUTE","intervalNum":1,"limit":6000},)"
        R"({"rateLimitType":"ORDERS","interval":"SECOND","intervalNum":10,"limit":100}],)"
        R"("exchangeFilters":[],"symbols":[)";
    text.reserve(10'500'000);
    for (int i = 0; i < kSymbols; ++i) {
        const std::string base = "C" + std::to_string(100000 + i);
        const std::string quote = kQuotes[i % 5];
        if (i > 0) text += ',';
        text +=
            R"({"symbol":")" + base + quote + R"(","status":"TRADING","baseAsset":")" + base +
            R"(","baseAssetPrecision":8,"quoteAsset":")" + quote +
            R"(","quotePrecision":8,"quoteAssetPrecision":8,"baseCommissionPrecision":8,"quoteCommissionPrecision":8,)"
            R"("orderTypes":["LIMIT","LIMIT_MAKER","MARKET","STOP_LOSS_LIMIT","TAKE_PROFIT_LIMIT"],)"
            R"("icebergAllowed":true,"ocoAllowed":true,"quoteOrderQtyMarketAllowed":true,"allowTrailingStop":true,)"
            R"("cancelReplaceAllowed":true,"isSpotTradingAllowed":true,"isMarginTradingAllowed":false,"filters":[)"
            R"({"filterType":"PRICE_FILTER","minPrice":"0.01000000","maxPrice":"1000000.00000000","tickSize":"0.01000000"},)"
            R"({"filterType":"LOT_SIZE","minQty":"0.00001000","maxQty":"9000.00000000","stepSize":"0.00001000"},)"
            R"({"filterType":"ICEBERG_PARTS","limit":10},)"
            R"({"filterType":"MARKET_LOT_SIZE","minQty":"0.00000000","maxQty":"118.54068304","stepSize":"0.00000000"},)"
            R"({"filterType":"TRAILING_DELTA","minTrailingAboveDelta":10,"maxTrailingAboveDelta":2000,)"
            R"("minTrailingBelowDelta":10,"maxTrailingBelowDelta":2000},)"
            R"({"filterType":"PERCENT_PRICE_BY_SIDE","bidMultiplierUp":"5","bidMultiplierDown":"0.2",)"
            R"("askMultiplierUp":"5","askMultiplierDown":"0.2","avgPriceMins":5},)"
            R"({"filterType":"NOTIONAL","minNotional":"5.00000000","applyMinToMarket":true,)"
            R"("maxNotional":"9000000.00000000","applyMaxToMarket":false,"avgPriceMins":5},)"
            R"({"filterType":"MAX_NUM_ORDERS","maxNumOrders":200},)"
            R"({"filterType":"MAX_NUM_ALGO_ORDERS","maxNumAlgoOrders":5}],)"
            R"("permissions":[)" +
            permissions +
            R"(],"defaultSelfTradePreventionMode":"EXPIRE_MAKER",)"
            R"("allowedSelfTradePreventionModes":["EXPIRE_TAKER","EXPIRE_MAKER","EXPIRE_BOTH"]})";
    }
    text += "]}";
    return text;
}

// The fake Binance, the settings pointing at it and the linked account, for the whole run.
struct World {
    fakes::FakeBinance binance;
    fakes::FakeExchangeScope scope{0};
    fakes::LinkedAccount link{vantorel::kBinanceName, "K", "S"};
    std::string info = ExchangeInfo();
    World() {
        binance.AddKey("K", "S");
        binance.SetBalances({{"BTC", "0.5"}, {"USDT", "1234.56789012"}});
        binance.SetAnswer("B4", info);
        scope.Use(binance);
    }
};
std::unique_ptr<World> g_world;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void ReportPass(benchmark::State& state, double cpu_seconds) {
    const double per_pass = cpu_seconds / static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_pass"] = per_pass * 1e3;
    state.counters["core_percent_at_10s"] = per_pass / exchanges::kMonitorPeriodSeconds * 100;
}

// A pass that fetches the symbol list: the first one, and one every kSymbolListMaxAge.
void BM_BalancePassWithSymbolList(benchmark::State& state) {
    double cpu = 0;
    for (auto _ : state) {
        exchanges::ResetExchangeState();  // the list is due
        const double start = ThreadCpuSeconds();
        benchmark::DoNotOptimize(exchanges::QueryUsdtBalance());
        cpu += ThreadCpuSeconds() - start;
    }
    if (exchanges::SymbolInfoCache()->pairs.size() != kSymbols)
        state.SkipWithError("the list was not loaded");
    ReportPass(state, cpu);
    state.counters["list_MB"] = static_cast<double>(g_world->info.size()) / 1e6;
}
BENCHMARK(BM_BalancePassWithSymbolList)->Unit(benchmark::kMillisecond)->Iterations(20);

// Every other pass: the account request only, the list being fresh.
void BM_BalancePassListFresh(benchmark::State& state) {
    exchanges::QueryUsdtBalance();
    double cpu = 0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        benchmark::DoNotOptimize(exchanges::QueryUsdtBalance());
        cpu += ThreadCpuSeconds() - start;
    }
    if (g_world->binance.request_count("B4") == 0) state.SkipWithError("the list was never loaded");
    ReportPass(state, cpu);
}
BENCHMARK(BM_BalancePassListFresh)->Unit(benchmark::kMillisecond)->Iterations(200);

// The share of a pass spent fetching the list through the transport.
void BM_FetchSymbolList(benchmark::State& state) {
    for (auto _ : state) {
        const std::string answer = exchanges::FetchSymbolsBinance(exchanges::LinkedAccount());
        if (answer.size() != g_world->info.size()) state.SkipWithError("short answer");
    }
}
BENCHMARK(BM_FetchSymbolList)->Unit(benchmark::kMillisecond)->Iterations(20);

// The share of a pass spent reading the list (no network).
void BM_ReadSymbolList(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(exchanges::ReadSymbolsBinance(g_world->info));
}
BENCHMARK(BM_ReadSymbolList)->Unit(benchmark::kMillisecond);

// What PlaceOrder asks of the published list.
void BM_PrecisionLookup(benchmark::State& state) {
    if (exchanges::SymbolInfoCache()->pairs.size() != kSymbols) exchanges::QueryUsdtBalance();
    const vantorel::TradingPair pair{"c102995", "usdt"};
    for (auto _ : state) benchmark::DoNotOptimize(exchanges::FindPairPrecision(vantorel::kBinanceName, pair));
    if (exchanges::FindPairPrecision(vantorel::kBinanceName, pair) != exchanges::PairPrecision{2, 5})
        state.SkipWithError("wrong precision");
}
BENCHMARK(BM_PrecisionLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    g_world = std::make_unique<World>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world.reset();
    return 0;
}
