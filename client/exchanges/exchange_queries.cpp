// The read routines over one snapshot of the linked account, and the read routers.
#include "client/exchanges/exchange_queries.h"

#include "client/exchanges/exchange_module.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/order_placement.h"
#include "client/exchanges/read_retries.h"
#include "client/store/program_state.h"

namespace exchanges {

ExchangeAccount LinkedAccount() {
    if (!vantorel::HaveGlobals()) return {};
    const vantorel::MarketAccount linked = vantorel::Globals().Account();
    ExchangeAccount account{linked.CurrentExchange, linked.ApiAccessKey, linked.ApiSecretKey, {}};
    const auto huobi = HuobiAccountRecord();
    if (!account.accessKey.empty() && huobi->accessKey == account.accessKey)
        account.huobiAccountId = huobi->id;
    return account;
}

double QueryTickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    return ReadTickerPrice(account, pair).price.value.value_or(0);
}

PriceRead ReadTickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const ExchangeModule* module = FindExchange(account.exchange);
    if (!module) return {AccountRead<double>::Unreadable(kNoExchangeText)};
    return module->tickerPrice(account, pair);
}

BalanceRead QueryCoinBalance(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const ExchangeModule* module = FindExchange(account.exchange);
    return module ? module->coinBalance(account, pair) : BalanceRead::Read({});
}

OrderState ReadOrderState(const ExchangeAccount& account, const std::string& order_id,
                          const vantorel::TradingPair& pair) {
    const ExchangeModule* module = FindExchange(account.exchange);
    if (!module) return OrderState::Unreadable(kNoExchangeText);
    return module->orderState(account, order_id, pair);
}

std::string QueryOrderState(const ExchangeAccount& account, const std::string& order_id,
                            const vantorel::TradingPair& pair) {
    if (!FindExchange(account.exchange)) return kOrderUnknown;
    const OrderState state = ReadOrderState(account, order_id, pair);
    if (state.filled()) return kOrderFilled;
    if (state.unreadable()) return {};
    // Still working or ended without a complete fill: not filled.
    return kOrderNotFilled;
}

bool FetchKlines(const ExchangeAccount& account, KlineList& candles, const vantorel::TradingPair& pair,
                 const std::string& period, const std::string& count) {
    const ExchangeModule* module = FindExchange(account.exchange);
    if (!module) return false;
    const std::string answer =
        RetryWhileEmpty([&] { return module->fetchCandles(account, pair, period, count); });
    return ReadCandles(answer, module->candleLayout, candles);
}

double QueryTickerPrice(const vantorel::TradingPair& pair) { return QueryTickerPrice(LinkedAccount(), pair); }

}  // namespace exchanges
