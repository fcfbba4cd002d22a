// OKEX ("OKEX网", API v1): everything of this exchange. Signing, every request (ticker, candles,
// user info, order, order info), the readers of their answers with a sample above each, its period
// codes, web page, its precisions from the symbol table built into the program, and its table of
// operations (OkexModule, exchange_module.h).
//
// Signing: the parameters sorted by name as "name=value" joined by "&", then "&secret_key=" +
// secret, MD5 in upper-case hex; the form body carries the parameters and "sign" (never the
// secret). Requests go through HttpRequestWinInet, the order query through HttpRequestWinHttpCom;
// signed requests follow no redirect.
#pragma once

#include <string>
#include <string_view>

#include "client/exchanges/exchange_module.h"
#include "client/exchanges/signing.h"
#include "client/store/task_record.h"

namespace exchanges {

inline constexpr const char* kOkexFormContentType = "Content-Type:application/x-www-form-urlencoded";

// coin + "_" + quote ("btc_usdt").
std::string OkexSymbol(const vantorel::TradingPair& pair);

// --- Signing (pure) ---

// The parameters sorted by name (byte order, stable) as "a=1&b=2"; values are not encoded.
std::string OkexSortedForm(const RequestParameters& parameters);
// ToUpperText(MD5(OkexSortedForm(parameters) + "&secret_key=" + secret)).
std::string SignOkex(const RequestParameters& parameters, std::string_view secret_key);

// --- Requests for the account (answer text; "" when the request failed) ---

// GET /api/v1/ticker.do?symbol=<symbol>.
std::string FetchTickerOkex(const ExchangeAccount& account, const std::string& symbol);
// POST /api/v1/userinfo.do, body "api_key=K&sign=S".
std::string FetchUserInfoOkex(const ExchangeAccount& account);
// POST /api/v1/order_info.do, body "api_key=K&order_id=ID&symbol=S&sign=SIGN".
std::string FetchOrderInfoOkex(const ExchangeAccount& account, const std::string& symbol,
                               const std::string& order_id);
// GET /api/v1/kline.do?size=<count>&symbol=<symbol>&type=<period>.
std::string FetchKlinesOkex(const ExchangeAccount& account, const std::string& symbol,
                            const std::string& period, const std::string& count);
// POST /api/v1/trade.do, signed form body of the given parameters (an empty price or amount is
// left out) with "sign" in its sorted place. A market type with neither sends an empty body.
ExchangeReply PlaceOrderOkex(const ExchangeAccount& account, const std::string& symbol,
                             const std::string& type, const std::string& price, const std::string& amount);

// --- Answer readers ---

// {"ticker":{"last":"0.03254",...}} -> ticker.last.
double ReadTickerPriceOkex(std::string_view answer);
// {"error_code":1007,"result":false} -> true: OKEX's "no trading market information", the answer
// to a pair it does not list.
bool TickerNamesNoPairOkex(std::string_view answer);
// {"info":{"funds":{"free":{"btc":"0.5"},"freezed":{...}}},"result":true} -> info.funds.free.<coin>
// (letter case ignored), frozen always 0; zeros for a coin the funds lack; nullopt for an answer
// without the funds (an error answer) and for a coin whose amount is no number.
std::optional<vantorel::PositionQuantity> ReadCoinBalanceOkex(std::string_view answer, std::string_view coin);
// {"result":true,"orders":[{"order_id":10000591,"status":-1,"deal_amount":0.2,...}]} -> the state
// of the element whose order_id is the one asked, wherever it stands in the list: 0 (unfilled), 1
// (partially filled), 4 (cancel in process) open; 2 (fully filled) filled; -1 (cancelled) ended
// unfilled; the coins filled from deal_amount, the money as deal_amount times avg_price. Unknown to
// the exchange for error code 10009
// ("订单不存在"). Unreadable for another error answer, a list without the id asked
// (kOtherOrderText), a status of no such number, and a fill that contradicts itself or the order
// (CheckedFill; a market buy has no money filled to compare, so no upper bound).
OrderState ReadOrderStateOkex(std::string_view answer, const AskedOrder& asked);

// {"result":true,"order_id":123456} accepted; {"result":false,"error_code":10010} refused with
// "错误代码：10010"; anything else not understood.
OrderReading ReadOrderAnswerOkex(std::string_view answer);

}  // namespace exchanges
