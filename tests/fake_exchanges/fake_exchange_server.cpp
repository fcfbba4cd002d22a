// A fake Binance as a program, for trying the client by hand against a local exchange:
//   fake_exchange_server /tmp/fake-ca.pem
// prints the VANTOREL_* settings to start the client with, then serves until it is ended.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/fakes/loopback_server.h"

int main(int argc, char** argv) {
    const std::string ca_copy = argc > 1 ? argv[1] : "/tmp/vantorel-fake-ca.pem";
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
