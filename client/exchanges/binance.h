// Binance: the ticker price of the web host, the signed account and order requests and the
// readers of their answers.
//
// Signing: the query (parameters in their fixed order, ending with timestamp=<ms>) gets
// "&signature=" + lower-hex HMAC-SHA256 of it; the access key travels in "X-MBX-APIKEY: ". Every
// Binance request goes through platform::GetSettings().binance_proxy (empty: direct) with
// HttpRequestWinHttp.
#pragma once

#include <string>
#include <string_view>

#include "client/exchanges/signing.h"
#include "client/store/task_record.h"

namespace exchanges {

// Coin and quote upper-cased and joined ("BTCUSDT").
std::string BinanceSymbol(const vantorel::TradingPair& pair);

// --- Signing (pure) ---

// query = parameters ("" or "a=1&b=2", in the request's order) + "&" + "timestamp=" + stamp;
// GET: url = https://host + path + "?" + query + "&signature=" + hex; POST: that text is the body
// (url without query). headers = "X-MBX-APIKEY: " + access key.
SignedRequest SignRequestBinance(std::string_view method, std::string_view host, std::string_view path,
                                 std::string_view parameters, std::string_view access_key,
                                 std::string_view secret_key, std::string_view timestamp);

// --- Requests (answer text; "" when the request failed) ---

// GET <web host>/api/v3/ticker/price?symbol=<symbol>.
std::string FetchTickerBinance(const std::string& symbol);
// Signed GET /api/v3/account?recvWindow=5000&timestamp=..&signature=..
std::string FetchAccountBinance(const std::string& access_key, const std::string& secret_key);
// Signed GET /api/v3/order?symbol=<symbol>&orderId=<id>&timestamp=..&signature=..
std::string FetchOrderBinance(const std::string& symbol, const std::string& access_key,
                              const std::string& secret_key, const std::string& order_id);

// --- Answer readers ---

// {"symbol":"BTCUSDT","price":"3500.12000000"} -> 3500.12 (the quoted decimal read as a number).
double ReadTickerPriceBinance(std::string_view answer);
// {"balances":[{"asset":"BTC","free":"0.5","locked":"0.1"},...]} -> the first asset equal to
// `coin` (letter case ignored): free, locked, total.
vantorel::PositionQuantity ReadCoinBalanceBinance(std::string_view answer, std::string_view coin);
// {"symbol":"BTCUSDT","orderId":28,"status":"FILLED",...} -> "完全成交" for "FILLED", else "未成交".
std::string ReadOrderStateBinance(std::string_view answer);

// --- The operations the routers call ---

double TickerPriceBinance(const vantorel::TradingPair& pair);
vantorel::PositionQuantity CoinBalanceBinance(const vantorel::TradingPair& pair,
                                              const std::string& access_key, const std::string& secret_key);
std::string OrderStateBinance(const std::string& order_id, const vantorel::TradingPair& pair,
                              const std::string& access_key, const std::string& secret_key);

}  // namespace exchanges
