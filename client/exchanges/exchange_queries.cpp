// The read routines over one snapshot of the linked account, and the read routers.
#include "client/exchanges/exchange_queries.h"

#include "client/exchanges/exchange_module.h"
#include "client/exchanges/exchange_state.h"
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
    const ExchangeModule* module = FindExchange(account.exchange);
    return module ? module->tickerPrice(account, pair) : 0;
}

BalanceRead QueryCoinBalance(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const ExchangeModule* module = FindExchange(account.exchange);
    return module ? module->coinBalance(account, pair) : BalanceRead::Read({});
}

std::string QueryOrderState(const ExchangeAccount& account, const std::string& order_id,
                            const vantorel::TradingPair& pair) {
    const ExchangeModule* module = FindExchange(account.exchange);
    return module ? module->orderState(account, order_id, pair) : kOrderUnknown;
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

vantorel::PositionQuantity QueryCoinBalance(const vantorel::TradingPair& pair) {
    return QueryCoinBalance(LinkedAccount(), pair).value.value_or(vantorel::PositionQuantity{});
}

std::string QueryOrderState(const std::string& order_id, const vantorel::TradingPair& pair) {
    const ExchangeAccount account = LinkedAccount();
    const std::string word = QueryOrderState(account, order_id, pair);
    if (!word.empty()) return word;
    const ExchangeModule* module = FindExchange(account.exchange);
    return module ? module->unreadableStateWord : kOrderUnknown;
}

}  // namespace exchanges
