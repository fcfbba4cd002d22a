// One signed balance request per exchange on the client side: build the URL/body/headers with the
// signature, then read the coin's balance from a sample answer. No network. The ccxt side of the
// comparison is ccxt_compare.js (see README.md).
#include <benchmark/benchmark.h>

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

// The answer's parse alone (JsonDocument::Parse, simdjson underneath): what reading the coin
// cannot go below.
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

}  // namespace

BENCHMARK_MAIN();
