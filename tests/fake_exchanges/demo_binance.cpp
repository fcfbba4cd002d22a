// The demo account of the fake Binance; see demo_binance.h.
#include "tests/fake_exchanges/demo_binance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace fakes {
namespace {

// 500 quarter-hour candles up to now, waving around `price`, for the chart.
std::vector<FakeCandle> WavingCandles(double price) {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::vector<FakeCandle> candles;
    double open = price;
    for (int i = 0; i < 500; ++i) {
        const double close = open * (1 + 0.004 * std::sin(i / 9.0) + 0.002 * std::sin(i * 1.7));
        const auto text = [](double v) { return std::to_string(v); };
        candles.push_back({now - now % 900 - (499 - i) * 900, text(open), text(std::max(open, close) * 1.001),
                           text(std::min(open, close) * 0.999), text(close), "12.5"});
        open = close;
    }
    return candles;
}

}  // namespace

void ServeDemoAccount(FakeBinance& binance) {
    binance.AddKey(kDemoAccessKey, kDemoSecretKey);
    binance.SetStrictTimestamps(false);
    const char* coins[] = {"BTC", "ETH", "BNB", "LTC", "EOS"};
    const char* prices[] = {"6630.12", "512.5", "14.2", "88.31", "5.87"};
    for (int i = 0; i < 5; ++i) {
        FakeTicker ticker;
        ticker.last = prices[i];
        ticker.open = "500";
        binance.SetTicker(std::string(coins[i]) + "USDT", ticker);
        binance.AddSymbol({.base = coins[i], .quote = "USDT"});
        binance.SetCandles(std::string(coins[i]) + "USDT", WavingCandles(std::stod(prices[i])));
    }
    binance.SetBalances({{"USDT", "1523.75"}, {"BTC", "0.5", "0.1"}, {"ETH", "2.25"}});
    // A market order trades at once on a real exchange: left open, a flash sell (always followed)
    // would keep its task from trading for ever.
    binance.SetNewMarketOrderLife(FakeOrderLife::FilledAtOnce());
}

}  // namespace fakes
