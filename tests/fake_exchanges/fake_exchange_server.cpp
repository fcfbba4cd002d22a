// A fake Binance as a program, for trying the client by hand against a local exchange:
//   fake_exchange_server ~/vantorel-fake-exchange-ca.pem
// writes its CA certificate to the file given (one of the user's own: a fixed name in a shared
// folder could be another user's file or link), prints the VANTOREL_* settings to start the client
// with, then serves until it is ended (SIGINT or SIGTERM).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/fakes/loopback_server.h"

// 500 quarter-hour candles up to now, waving around `price`, for the chart.
std::vector<fakes::FakeCandle> WavingCandles(double price) {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::vector<fakes::FakeCandle> candles;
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

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CA-FILE  (the file its CA certificate is written to)\n", argv[0]);
        return 2;
    }
    const std::string ca_copy = std::filesystem::absolute(argv[1]).string();
    fakes::FakeBinance binance;
    binance.AddKey("demo-access-key", "demo-secret-key");
    binance.SetStrictTimestamps(false);
    const char* coins[] = {"BTC", "ETH", "BNB", "LTC", "EOS"};
    const char* prices[] = {"6630.12", "512.5", "14.2", "88.31", "5.87"};
    for (int i = 0; i < 5; ++i) {
        fakes::FakeTicker ticker;
        ticker.last = prices[i];
        ticker.open = "500";
        binance.SetTicker(std::string(coins[i]) + "USDT", ticker);
        binance.AddSymbol({.base = coins[i], .quote = "USDT"});
        binance.SetCandles(std::string(coins[i]) + "USDT", WavingCandles(std::stod(prices[i])));
    }
    binance.SetBalances({{"USDT", "1523.75"}, {"BTC", "0.5", "0.1"}, {"ETH", "2.25"}});
    std::filesystem::copy_file(fakes::TestPki::Get().ca_file(), ca_copy,
                               std::filesystem::copy_options::overwrite_existing);
    std::printf(
        "VANTOREL_BINANCE_HOST=%s VANTOREL_BINANCE_WEB_HOST=%s VANTOREL_BINANCE_PROXY=%s "
        "VANTOREL_CA_FILE=%s\n",
        binance.host().c_str(), binance.host().c_str(), binance.proxy_address().c_str(), ca_copy.c_str());
    std::fflush(stdout);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
