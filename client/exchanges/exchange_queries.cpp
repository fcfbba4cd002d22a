// The routers of price, balance and order state: the linked exchange picks the module.
#include "client/exchanges/exchange_queries.h"

#include "client/exchanges/binance.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/exchanges/okex.h"
#include "client/store/program_state.h"

namespace exchanges {
namespace {

// The linked account in one reading, so exchange and keys belong to the same link; nothing
// linked when the program state is not installed.
vantorel::MarketAccount LinkedAccount() {
    if (!vantorel::HaveGlobals()) return {};
    return vantorel::Globals().Account();
}

}  // namespace

double QueryTickerPrice(const vantorel::TradingPair& pair) {
    const vantorel::MarketAccount account = LinkedAccount();
    const std::string& exchange = account.CurrentExchange;
    if (exchange == vantorel::kHuobiName) return TickerPriceHuobi(pair);
    if (exchange == vantorel::kBinanceName) return TickerPriceBinance(pair);
    if (exchange == vantorel::kFcoinName)
        return TickerPriceFcoin(pair, account.ApiAccessKey, account.ApiSecretKey);
    if (exchange == vantorel::kOkexName) return TickerPriceOkex(pair);
    return 0;
}

vantorel::PositionQuantity QueryCoinBalance(const vantorel::TradingPair& pair) {
    const vantorel::MarketAccount account = LinkedAccount();
    const std::string& exchange = account.CurrentExchange;
    if (exchange == vantorel::kHuobiName)
        return CoinBalanceHuobi(pair, account.ApiAccessKey, account.ApiSecretKey);
    if (exchange == vantorel::kBinanceName)
        return CoinBalanceBinance(pair, account.ApiAccessKey, account.ApiSecretKey);
    if (exchange == vantorel::kFcoinName)
        return CoinBalanceFcoin(pair, account.ApiAccessKey, account.ApiSecretKey);
    if (exchange == vantorel::kOkexName)
        return CoinBalanceOkex(pair, account.ApiAccessKey, account.ApiSecretKey);
    return {};
}

std::string QueryOrderState(const std::string& order_id, const vantorel::TradingPair& pair) {
    const vantorel::MarketAccount account = LinkedAccount();
    const std::string& exchange = account.CurrentExchange;
    if (exchange == vantorel::kHuobiName)
        return OrderStateHuobi(order_id, account.ApiAccessKey, account.ApiSecretKey);
    if (exchange == vantorel::kBinanceName)
        return OrderStateBinance(order_id, pair, account.ApiAccessKey, account.ApiSecretKey);
    if (exchange == vantorel::kFcoinName)
        return OrderStateFcoin(order_id, account.ApiAccessKey, account.ApiSecretKey);
    if (exchange == vantorel::kOkexName)
        return OrderStateOkex(order_id, pair, account.ApiAccessKey, account.ApiSecretKey);
    return kOrderUnknown;
}

}  // namespace exchanges
