// The four fake exchanges (Huobi, Binance, FCoin, OKEX) in one test fixture: each with the key
// "K"/"S" unless the test adds others, the settings pointed at them (the test CA, a retry pause of
// 1 ms), and lookups by exchange name. Tests that need data.db and Error.txt add a LinkedStore
// (tests/exchanges/linked_store_fixture.h).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "client/store/program_state.h"
#include "tests/fake_exchanges/fake_exchanges.h"

namespace fakes {

class FourFakeExchanges {
public:
    explicit FourFakeExchanges(int retry_pause_ms = 1) : scope(retry_pause_ms) {
        for (FakeExchange* fake : All()) fake->AddKey("K", "S");
        scope.Use(huobi);
        scope.Use(binance);
        scope.Use(fcoin);
        scope.Use(okex);
    }

    std::vector<FakeExchange*> All() { return {&huobi, &binance, &fcoin, &okex}; }

    FakeExchange& Fake(const std::string& exchange) {
        if (exchange == vantorel::kHuobiName) return huobi;
        if (exchange == vantorel::kBinanceName) return binance;
        if (exchange == vantorel::kFcoinName) return fcoin;
        return okex;
    }

    // The endpoint id of the price read.
    static std::string TickerEndpoint(const std::string& exchange) {
        if (exchange == vantorel::kHuobiName) return "H1";
        if (exchange == vantorel::kBinanceName) return "B1";
        if (exchange == vantorel::kFcoinName) return "F1";
        return "O1";
    }
    // The endpoint ids of the order request, of the order query and of the balance read.
    static std::string OrderEndpoint(const std::string& exchange) {
        if (exchange == vantorel::kHuobiName) return "H6";
        if (exchange == vantorel::kBinanceName) return "B7";
        if (exchange == vantorel::kFcoinName) return "F5";
        return "O5";
    }
    static std::string OrderStateEndpoint(const std::string& exchange) {
        if (exchange == vantorel::kHuobiName) return "H7";
        if (exchange == vantorel::kBinanceName) return "B6";
        if (exchange == vantorel::kFcoinName) return "F6";
        return "O4";
    }
    // The endpoint that answers the account's balances (Huobi's needs the account id first).
    static std::string BalanceEndpoint(const std::string& exchange) {
        if (exchange == vantorel::kHuobiName) return "H5";
        if (exchange == vantorel::kBinanceName) return "B5";
        if (exchange == vantorel::kFcoinName) return "F4";
        return "O3";
    }

    // How the exchange answers a signed request whose signature it refuses: its own body and HTTP
    // status (FCoin signs its ticker too, so a wrong secret would stop the prices as well; a test
    // that wants prices puts this answer on the account's endpoints only).
    struct Refusal {
        std::string body;
        int status;
    };
    static Refusal SignatureRefusal(const std::string& exchange) {
        if (exchange == vantorel::kHuobiName) return {FakeHuobi::kSignatureRefusal, 200};
        if (exchange == vantorel::kBinanceName) return {FakeBinance::kBadSignature, 400};
        if (exchange == vantorel::kFcoinName) return {FakeFcoin::kSignatureRefusal, 401};
        return {FakeOkex::kSignatureRefusal, 200};
    }

    size_t TotalRequests() {
        size_t n = 0;
        for (FakeExchange* fake : All()) n += fake->request_count();
        return n;
    }

    FakeHuobi huobi;
    FakeBinance binance;
    FakeFcoin fcoin;
    FakeOkex okex;
    FakeExchangeScope scope;
};

// How one exchange writes the btc_usdt pair, its currencies and a filled order.
struct BtcUsdtTerms {
    const char* exchange;
    const char* symbol;  // the pair as the exchange writes it
    const char* coin;    // currency names in the exchange's letter case
    const char* quote;
    const char* filled;  // the exchange's word for a filled order
};
inline const BtcUsdtTerms kBtcUsdtTerms[] = {
    {vantorel::kHuobiName, "btcusdt", "btc", "usdt", "filled"},
    {vantorel::kBinanceName, "BTCUSDT", "BTC", "USDT", "FILLED"},
    {vantorel::kFcoinName, "btcusdt", "btc", "usdt", "filled"},
    {vantorel::kOkexName, "btc_usdt", "btc", "usdt", "2"},
};
inline void PrintTo(const BtcUsdtTerms& terms, std::ostream* os) { *os << terms.symbol; }

// The market a buying task (test_support::PriceFallTask) buys in: btc_usdt with 2 price and 4
// amount decimals at 6500.1234, an account holding 0.5 btc and 10000 usdt, every new order filled.
inline void ServeBtcUsdtAfterAFall(FakeExchange& fake, const BtcUsdtTerms& terms) {
    fake.AddSymbol(FakeSymbol{"btc", "usdt", 2, 4, "0.01000000", "0.00010000"});
    fake.SetTicker(terms.symbol, FakeTicker{.last = "6500.1234"});
    fake.SetBalances({{terms.coin, "0.5"}, {terms.quote, "10000"}});
    fake.SetNewOrderStates({terms.filled});
}

inline const char* const kFourExchanges[] = {vantorel::kHuobiName, vantorel::kBinanceName,
                                             vantorel::kFcoinName, vantorel::kOkexName};

}  // namespace fakes
