// OKEX (API v1): the public ticker, the signed user-info and order-info requests and the readers
// of their answers.
//
// Signing: the parameters sorted by name as "name=value" joined by "&", then "&secret_key=" +
// secret, MD5 in upper-case hex; the form body carries the parameters and "sign" (never the
// secret). Requests go through HttpRequestWinInet, the order query through HttpRequestWinHttpCom.
#pragma once

#include <string>
#include <string_view>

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

// --- Requests (answer text; "" when the request failed) ---

// GET /api/v1/ticker.do?symbol=<symbol>.
std::string FetchTickerOkex(const std::string& symbol);
// POST /api/v1/userinfo.do, body "api_key=K&sign=S".
std::string FetchUserInfoOkex(const std::string& access_key, const std::string& secret_key);
// POST /api/v1/order_info.do, body "api_key=K&order_id=ID&symbol=S&sign=SIGN".
std::string FetchOrderInfoOkex(const std::string& access_key, const std::string& secret_key,
                               const std::string& symbol, const std::string& order_id);

// --- Answer readers ---

// {"ticker":{"last":"0.03254",...}} -> ticker.last.
double ReadTickerPriceOkex(std::string_view answer);
// {"info":{"funds":{"free":{"btc":"0.5"},"freezed":{...}}},"result":true} -> info.funds.free.<coin>
// (letter case ignored), frozen always 0.
vantorel::PositionQuantity ReadCoinBalanceOkex(std::string_view answer, std::string_view coin);
// {"result":true,"orders":[{"status":2,...}]} -> "完全成交" for status 2, else "未成交".
std::string ReadOrderStateOkex(std::string_view answer);

// --- The operations the routers call ---

double TickerPriceOkex(const vantorel::TradingPair& pair);
vantorel::PositionQuantity CoinBalanceOkex(const vantorel::TradingPair& pair, const std::string& access_key,
                                           const std::string& secret_key);
std::string OrderStateOkex(const std::string& order_id, const vantorel::TradingPair& pair,
                           const std::string& access_key, const std::string& secret_key);

}  // namespace exchanges
