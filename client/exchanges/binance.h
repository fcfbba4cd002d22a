// Binance ("币安网"): everything of this exchange. Signing, every request (ticker price of the web
// host, 24-hour ticker, candles, exchange information, account, order, order state), the readers
// of their answers with a sample above each, its period codes, web page, and its table of
// operations (BinanceModule, exchange_module.h). Market data uses the /api/v3 paths.
//
// Signing: the query (parameters in their fixed order, ending with timestamp=<ms>) gets
// "&signature=" + lower-hex HMAC-SHA256 of it; the access key travels in "X-MBX-APIKEY: ". Every
// Binance request goes through platform::GetSettings().binance_proxy (empty: direct) with
// HttpRequestWinHttp; signed requests follow no redirect.
//
// Orders: a 5XX answer, and the codes -1006 and -1007, mean the execution status is unknown (it may
// have been booked); any other {"code":..} answer is a refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/exchanges/exchange_module.h"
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

// --- Requests for the account (answer text; "" when the request failed) ---

inline constexpr const char* kBinanceQuantityErrorText = "下单数量有误，请检查参数是否正确！";

// GET <web host>/api/v3/ticker/price?symbol=<symbol>.
std::string FetchTickerBinance(const ExchangeAccount& account, const std::string& symbol);
// Signed GET /api/v3/account?recvWindow=5000&timestamp=..&signature=..
std::string FetchAccountBinance(const ExchangeAccount& account);
// Signed GET /api/v3/order?symbol=<symbol>&orderId=<id>&timestamp=..&signature=..; the answer that
// the exchange has no such order (-2013, HTTP 400) is read, not a failed request.
std::string FetchOrderBinance(const ExchangeAccount& account, const std::string& symbol,
                              const std::string& order_id);
// GET /api/v3/ticker/24hr?symbol=<symbol>.
std::string FetchTicker24hBinance(const ExchangeAccount& account, const std::string& symbol);
// GET /api/v3/exchangeInfo.
std::string FetchSymbolsBinance(const ExchangeAccount& account);
// GET /api/v3/klines?symbol=<symbol>&interval=<period>&limit=<count>.
std::string FetchKlinesBinance(const ExchangeAccount& account, const std::string& symbol,
                               const std::string& period, const std::string& count);
// Signed POST /api/v3/order. LIMIT: symbol, side, type, timeInForce, quantity, price, timestamp;
// MARKET: symbol, side, type, quantity (a BUY: quoteOrderQty, the money to spend), timestamp. Any
// other type sends nothing (the reply then says never sent).
ExchangeReply PlaceOrderBinance(const ExchangeAccount& account, const std::string& symbol,
                                const std::string& side, const std::string& type,
                                const std::string& time_in_force, const std::string& price,
                                const std::string& quantity);

// --- Answer readers ---

// {"symbol":"BTCUSDT","price":"3500.12000000"} -> 3500.12 (the quoted decimal read as a number).
double ReadTickerPriceBinance(std::string_view answer);
// {"code":-1121,"msg":"Invalid symbol."} -> true: the answer (HTTP 400) to a pair Binance does not
// list.
bool TickerNamesNoPairBinance(std::string_view answer);
// {"balances":[{"asset":"BTC","free":"0.5","locked":"0.1"},...]} -> the first asset equal to
// `coin` (letter case ignored): free, locked, total; zeros for a coin the list lacks; nullopt for
// an answer without the list (an error answer) and for a coin whose free or locked is missing or
// no number.
std::optional<vantorel::PositionQuantity> ReadCoinBalanceBinance(std::string_view answer,
                                                                 std::string_view coin);
// {"symbol":"BTCUSDT","orderId":28,"executedQty":"0.2","status":"CANCELED",...} -> the state of
// "status": NEW, PARTIALLY_FILLED, PENDING_CANCEL open; FILLED filled; CANCELED, REJECTED, EXPIRED,
// EXPIRED_IN_MATCH ended unfilled; the coins filled from executedQty, the money from
// cummulativeQuoteQty. Unknown to the exchange for
// -2013 ("Order does not exist."). Unreadable for another error answer, a status of no such word,
// an orderId or symbol other than the ones asked (kOtherOrderText), and a fill that contradicts
// itself or the order (CheckedFill; a market buy's money against cummulativeQuoteQty).
OrderState ReadOrderStateBinance(std::string_view answer, const AskedOrder& asked);

// {"symbols":[{"symbol":"BTCUSDT","filters":[{"filterType":"PRICE_FILTER","minPrice":"0.01000000",
//   "tickSize":"0.01000000"},{"filterType":"LOT_SIZE","minQty":"0.00001000","stepSize":"0.00001000"},
//   ...]}]} -> "btcusdt": {2, 5}. The decimals come from tickSize and stepSize (the steps prices and
//   quantities must be multiples of); the filters are found by filterType. nullopt without symbols.
std::optional<SymbolPrecisionList> ReadSymbolsBinance(std::string_view answer);
// {"symbol":"BTCUSDT","orderId":28,...} accepted; {"code":-2010,"msg":".."} refused with the code
// and the message ("-2010：..", RefusalText; "下单数量有误，请检查参数是否正确！" for illegal
// characters in the quantity); -1006 and -1007 unknown; anything else not understood.
OrderReading ReadOrderAnswerBinance(std::string_view answer);

}  // namespace exchanges
