// The read routines over one snapshot of the linked account, and the read routers.
#include "client/exchanges/exchange_queries.h"

#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_module.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/order_placement.h"
#include "client/exchanges/pass_reads.h"
#include "client/exchanges/read_retries.h"
#include "client/store/program_state.h"

namespace exchanges {

// Without the program state, an empty account comes back; FindExchange then finds no module, and
// every router gives its empty result without a request.
ExchangeAccount LinkedAccount() {
    if (!vantorel::HaveGlobals()) return {};
    const vantorel::MarketAccount linked = vantorel::Globals().Account();
    ExchangeAccount account{linked.CurrentExchange, linked.ApiAccessKey, linked.ApiSecretKey, {}, nullptr};
    // When no limit set is installed, the account's limits stay nullptr.
    if (ExchangeLimitsSet* limits = ProgramLimits()) account.limits = limits->Of(account.exchange);
    const auto huobi = HuobiAccountRecord();
    // The cached Huobi id is used only when it was read with this same non-empty key; after a
    // relink to another key, huobiAccountId stays empty instead of naming the old account.
    if (!account.accessKey.empty() && huobi->accessKey == account.accessKey)
        account.huobiAccountId = huobi->id;
    return account;
}

double QueryTickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const ExchangeModule* module = FindExchange(account.exchange);
    if (!module) return 0;
    // The lambda turns an unreadable price into 0, the value callers take as "no price".
    return SharedTickerPrice(account, pair,
                             [&] { return module->tickerPrice(account, pair).price.value.value_or(0); });
}

PriceRead ReadTickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const ExchangeModule* module = FindExchange(account.exchange);
    if (!module) return {AccountRead<double>::Unreadable(kNoExchangeText)};
    return module->tickerPrice(account, pair);
}

BalanceRead QueryCoinBalance(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const ExchangeModule* module = FindExchange(account.exchange);
    // No exchange gives zero balances rather than an unreadable read, so nothing is asked.
    if (!module) return BalanceRead::Read({});
    // Within a pass, what the pass's orders took off the shared answer is not available any more.
    return LessTakenInPass(account, pair.coin, module->coinBalance(account, pair));
}

OrderState ReadOrderState(const ExchangeAccount& account, const AskedOrder& order) {
    const ExchangeModule* module = FindExchange(account.exchange);
    if (!module) return OrderState::Unreadable(kNoExchangeText);
    OrderState state = module->orderState(account, order);
    // A fill or an ending moved the holding: the balance kept for the pass is asked again.
    if (state.filled() || state.endedUnfilled()) NoteBalanceChanged();
    return state;
}

bool FetchKlines(const ExchangeAccount& account, KlineList& candles, const vantorel::TradingPair& pair,
                 const std::string& period, const std::string& count) {
    const ExchangeModule* module = FindExchange(account.exchange);
    if (!module) return false;
    // Only empty replies are retried; whether anything was appended and what the bool says are
    // both decided by ReadCandles on the last reply's body.
    const ExchangeReply reply =
        RetryReplyWhileEmpty(account, [&] { return module->fetchCandles(account, pair, period, count); });
    return ReadCandles(reply.body, module->candleLayout, candles);
}

// Each call takes a fresh snapshot, so two calls may work for different links if the user relinks
// between them.
double QueryTickerPrice(const vantorel::TradingPair& pair) { return QueryTickerPrice(LinkedAccount(), pair); }

}  // namespace exchanges
