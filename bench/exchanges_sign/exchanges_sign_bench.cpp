// One signed balance request per exchange on the client side: build the URL/body/headers with the
// signature, then read the coin's balance from a sample answer. No network. The ccxt side of the
// comparison is ccxt_compare.js (see README.md).
//
// `exchanges_sign_bench --count=<row> <n>` runs the body of one row (e.g. BM_Huobi_SignAndRead/full_300)
// 50 times, then n times more, and nothing else: under callgrind, the difference of the totals of n
// and of 0 over n is the row's instructions per request.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <functional>
#include <map>
#include <string_view>

#include "bench/exchanges_sign/bench_answers.h"
#include "client/data/json_document.h"
#include "client/exchanges/binance.h"
#include "client/exchanges/answer_reading.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/exchange_transport.h"
#include "client/exchanges/read_retries.h"
#include "client/exchanges/text_encoding.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/exchanges/okex.h"

namespace {

using namespace exchanges;

const char* const kHost = "api.huobi.pro";
const char* const kKey = "e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx";
const char* const kSecret = "b0xxxxxx-c6xxxxxx-94xxxxxx-dxxxx";

SignedRequest SignHuobi() {
    return SignRequestHuobi("GET", kHost, "/v1/account/accounts/100009/balance", kKey, kSecret,
                            MakeTimestampHuobi());
}
SignedRequest SignBinance() {
    return SignRequestBinance("GET", "api.binance.com", "/api/v3/account", "recvWindow=5000", kKey, kSecret,
                              MakeUnixTimestamp());
}
SignedRequest SignFcoin() {
    return SignRequestFcoin("GET", "api.fcoin.com", "/v2/accounts/balance", {}, {}, kKey, kSecret,
                            MakeUnixTimestamp());
}
std::string SignOkexBody() {
    return "api_key=" + std::string(kKey) + "&sign=" + SignOkex({{"api_key", kKey}}, kSecret);
}

void BM_Huobi_SignAndRead(benchmark::State& state, std::string answer) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(SignHuobi());
        benchmark::DoNotOptimize(ReadCoinBalanceHuobi(answer, "btc"));
    }
}
void BM_Binance_SignAndRead(benchmark::State& state, std::string answer) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(SignBinance());
        benchmark::DoNotOptimize(ReadCoinBalanceBinance(answer, "btc"));
    }
}
void BM_Fcoin_SignAndRead(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(SignFcoin());
        benchmark::DoNotOptimize(ReadCoinBalanceFcoin(bench_answers::kFcoinSample, "btc"));
    }
}
void BM_Okex_SignAndRead(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(SignOkexBody());
        benchmark::DoNotOptimize(ReadCoinBalanceOkex(bench_answers::kOkexSample, "btc"));
    }
}

// The parts on their own.
void BM_Huobi_SignOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SignHuobi());
}
void BM_Binance_SignOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SignBinance());
}

// The whole answer parsed into a document (JsonDocument::Parse), which the Huobi and Binance
// readers no longer do: what reading the balance cost before, for comparison.
void BM_ParseOnly(benchmark::State& state, std::string answer) {
    for (auto _ : state) {
        data::JsonDocument doc;
        benchmark::DoNotOptimize(doc.Parse(answer));
    }
}

BENCHMARK_CAPTURE(BM_Huobi_SignAndRead, sample, std::string(bench_answers::kHuobiSample));
BENCHMARK_CAPTURE(BM_Huobi_SignAndRead, full_300, bench_answers::HuobiFull(300));
BENCHMARK_CAPTURE(BM_Binance_SignAndRead, sample, std::string(bench_answers::kBinanceSample));
BENCHMARK_CAPTURE(BM_Binance_SignAndRead, full_300, bench_answers::BinanceFull(300));
BENCHMARK(BM_Fcoin_SignAndRead);
BENCHMARK(BM_Okex_SignAndRead);
BENCHMARK(BM_Huobi_SignOnly);
BENCHMARK(BM_Binance_SignOnly);
BENCHMARK_CAPTURE(BM_ParseOnly, huobi_full_300, bench_answers::HuobiFull(300));
BENCHMARK_CAPTURE(BM_ParseOnly, binance_full_300, bench_answers::BinanceFull(300));

// The rows' bodies by name, for --count.
int RunCounted(std::string_view row, std::string_view times) {
    static const std::string huobi300 = bench_answers::HuobiFull(300);
    static const std::string binance300 = bench_answers::BinanceFull(300);
    const std::map<std::string_view, std::function<void()>> rows = {
        {"BM_Huobi_SignAndRead/sample",
         [] {
             benchmark::DoNotOptimize(SignHuobi());
             benchmark::DoNotOptimize(ReadCoinBalanceHuobi(bench_answers::kHuobiSample, "btc"));
         }},
        {"BM_Huobi_SignAndRead/full_300",
         [] {
             benchmark::DoNotOptimize(SignHuobi());
             benchmark::DoNotOptimize(ReadCoinBalanceHuobi(huobi300, "btc"));
         }},
        {"BM_Binance_SignAndRead/sample",
         [] {
             benchmark::DoNotOptimize(SignBinance());
             benchmark::DoNotOptimize(ReadCoinBalanceBinance(bench_answers::kBinanceSample, "btc"));
         }},
        {"BM_Binance_SignAndRead/full_300",
         [] {
             benchmark::DoNotOptimize(SignBinance());
             benchmark::DoNotOptimize(ReadCoinBalanceBinance(binance300, "btc"));
         }},
        {"BM_Huobi_SignOnly", [] { benchmark::DoNotOptimize(SignHuobi()); }},
        {"BM_Binance_SignOnly", [] { benchmark::DoNotOptimize(SignBinance()); }},
    };
    int n = -1;
    const auto parsed = std::from_chars(times.data(), times.data() + times.size(), n);
    const auto found = rows.find(row);
    if (found == rows.end() || parsed.ec != std::errc() || n < 0) {
        std::fprintf(stderr, "usage: --count=<row> <n>, a row of SignAndRead or SignOnly\n");
        return 2;
    }
    // Warmed first in every run, so the one-time set-up (OpenSSL's algorithm fetch, the parser's
    // buffers) falls out of the difference, as the warm-up does on ccxt's side.
    for (int i = 0; i < 50 + n; ++i) found->second();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]).starts_with("--count="))
        return RunCounted(std::string_view(argv[1]).substr(8), argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
