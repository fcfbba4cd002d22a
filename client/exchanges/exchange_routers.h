// The entry points the trading engine calls, each with the account it works for. One strategy step
// takes one snapshot (LinkedAccount) and passes it to its order, its state query and its balance
// read, so the step never spans two links when the user relinks meanwhile.
//
// Each router picks the account's exchange module (exchange_module.h) and gives the empty result,
// without a request, when the account names no exchange of the four. They run on the calling
// thread (the worker or the UI thread); waits keep the windows alive.
#pragma once

#include <string>

#include "client/exchanges/account_read.h"
#include "client/exchanges/candles.h"
#include "client/exchanges/exchange_account.h"
#include "client/exchanges/order_outcome.h"
#include "client/exchanges/order_state.h"
#include "client/exchanges/order_state_words.h"
#include "client/store/task_record.h"

namespace exchanges {

// One snapshot of the process-wide linked account (exchange name and key pair in one reading),
// with the Huobi account id already read for that key ("" when none yet). Nothing linked when the
// program state is not installed.
ExchangeAccount LinkedAccount();

// The current price of the pair at full double precision; 0 when the account names no exchange,
// the answer lacks the price, or three tries (the settings' pause apart) came back empty or a stop
// was asked. 0 is never a price: callers take it as "no price".
double QueryTickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair);

// The same read with why it gave no price: no connection (NotSentReason: "无法连接到交易所：连接被拒绝",
// "代理服务器拒绝连接", ...), no complete answer (kNoAnswerText), an error page
// (HttpStatusText), the exchange's error answer (its code and text; pairUnknown when it says the
// exchange lists no such pair), an answer without a price (kUnreadableAnswerText), no exchange
// (kNoExchangeText, nothing sent).
PriceRead ReadTickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair);

// The account's available, frozen and total amount of the pair's coin: zeros when the account
// lists no such coin or names no exchange (nothing is asked then); unreadable, with the reason,
// when the tries ran out, a stop was asked, or the exchange answered with an error (a refused
// signature, a rate limit) instead of the account's balances. Huobi sends no balance request
// without an account id (the one the account carries, the one read for its key, or read now).
// Within the trading worker's pass the answer is shared, less what the pass's orders took off it
// (pass_reads.h).
BalanceRead QueryCoinBalance(const ExchangeAccount& account, const vantorel::TradingPair& pair);

// One state request for the accepted order `order`, read into what the engine decides on
// (order_state.h): each exchange's documented states mapped to filled / open / ended unfilled,
// with the amount filled as the exchange writes it; the exchange's documented answer that it has
// no such order as unknown to the exchange (kUnknownToExchangeText); anything else unreadable with
// its reason: no complete answer (kNoAnswerText), an HTTP error page (HttpStatusText: "交易所返回HTTP
// 502"), an error answer (the exchange's code and text), a state word of none of the exchange's
// documented states (kUnknownOrderStatePrefix + word), an answer about another order
// (kOtherOrderText), a filled amount that contradicts the state or the order's amount, no exchange
// (kNoExchangeText, nothing sent). Not repeated.
OrderState ReadOrderState(const ExchangeAccount& account, const AskedOrder& order);

// Places the order `order_type` ("buy-market", "buy-limit", "sell-market", "sell-limit") of
// `amount` (a market buy: the money to spend) at `price` ("" for a market order) for the task's
// pair; only the pair of `task` is read.
//   - The amount and price are cut to the pair's decimals. Without the pair in the symbol data the
//     list is loaded first (LoadSymbolInfoForMissingPair: at most once per 10 minutes while a
//     list is cached, at every order while none is); when it still has none, nothing is sent:
//     refused, kPrecisionMissingText.
//   - The request is sent again only while it provably never left (no connection), 3 tries the
//     settings' pause apart; then refused, kOrderNotSentText. While the exchange's requests are
//     paused after a rate-limit answer (request_pause.h) nothing is sent: refused at once with the
//     pause's reason. An order answered with a rate-limit answer is refused (nothing booked).
//   - Accepted with the order id; refused with the exchange's reason (Binance: its code and
//     message; FCoin and OKEX: "错误代码：" + code; Huobi: its message, or "错误代码：" + its code
//     without one, its code in errCode); unknown when the request may have reached the exchange
//     and no definite refusal came back (no answer, a cut or unreadable body, HTTP 5xx or a
//     redirect, Binance -1006/-1007): the reason (kOrderNoAnswer, kOrderAnswerCut, ...) ends in
//     "，订单状态未知，请到交易所核实". An unknown order is never sent again.
//   - Every outcome but an acceptance is logged (Error_Info and Error.txt), except an order type
//     that is none of the four (refused, kOrderTypeUnknownText, nothing sent) and an account that
//     names no exchange (refused, kNoExchangeText, nothing sent).
OrderOutcome PlaceOrderOutcome(const ExchangeAccount& account, const std::string& order_type,
                               const std::string& amount, const std::string& price,
                               const vantorel::TaskRecord& task);

// Appends the candles of `pair` to `candles`, oldest first; the candles already in the list stay in
// front. `period` and `count` go to the exchange unchanged (FCoin takes no count). One request,
// repeated while the answer is empty (3 tries). True when the exchange answered with its candle
// list (which may hold no candle); false when nothing usable came back or no exchange is linked.
bool FetchKlines(const ExchangeAccount& account, KlineList& candles, const vantorel::TradingPair& pair,
                 const std::string& period, const std::string& count);

}  // namespace exchanges
