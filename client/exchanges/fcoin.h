// FCoin ("FCoin网", API v2): everything of this exchange. Signing, every request (ticker, candles,
// symbols, balance, order, order state), the readers of their answers with a sample above each,
// its period codes, web page, and its table of operations (FcoinModule, exchange_module.h).
//
// Signing: payload = METHOD + full URL ("https://" + host + path) + timestamp, for a POST followed
// by the body's members as sorted form text; signature = base64 HMAC-SHA1 of base64(payload),
// sent with the key and the stamp in three FC-ACCESS-* header lines. Requests go through
// HttpRequestWinHttp; signed requests follow no redirect.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/exchanges/exchange_module.h"
#include "client/exchanges/signing.h"
#include "client/store/task_record.h"

namespace exchanges {

// coin + quote as held ("btcusdt").
std::string FcoinSymbol(const vantorel::TradingPair& pair);

// --- Signing (pure) ---

// method + url + timestamp + form_parameters ("" for a GET; for a POST the body's members sorted
// by name as "amount=0.5&price=6500.12&side=buy&symbol=btcusdt&type=limit").
std::string FcoinSignaturePayload(std::string_view method, std::string_view url, std::string_view timestamp,
                                  std::string_view form_parameters = {});
// url = https://host + path; body = json_body; headers = "FC-ACCESS-KEY: " + key, CR LF,
// "FC-ACCESS-SIGNATURE: " + SignFcoinRequest(payload, secret) + "=", CR LF,
// "FC-ACCESS-TIMESTAMP: " + stamp. The caller appends its Content-Type line to a POST's headers.
SignedRequest SignRequestFcoin(std::string_view method, std::string_view host, std::string_view path,
                               std::string_view form_parameters, std::string_view json_body,
                               std::string_view access_key, std::string_view secret_key,
                               std::string_view timestamp);

// --- Requests for the account (answer text; "" when the request failed) ---

// Signed GET /v2/market/ticker/<symbol>.
std::string FetchTickerFcoin(const ExchangeAccount& account, const std::string& symbol);
// Signed GET /v2/accounts/balance.
std::string FetchBalanceFcoin(const ExchangeAccount& account);
// Signed GET /v2/orders/<order id>.
std::string FetchOrderFcoin(const ExchangeAccount& account, const std::string& order_id);
// GET /v2/public/symbols, unsigned.
std::string FetchSymbolsFcoin(const ExchangeAccount& account);
// Signed GET /v2/market/candles/<period>/<symbol> (no count).
std::string FetchKlinesFcoin(const ExchangeAccount& account, const std::string& symbol,
                             const std::string& period);
// Signed POST /v2/orders, JSON body {"amount": "..", "price": "..", "side": "..", "symbol": "..",
// "type": ".."} (no price for type "market"), "Content-Type:application/json".
ExchangeReply PlaceOrderFcoin(const ExchangeAccount& account, const std::string& amount,
                              const std::string& price, const std::string& side, const std::string& symbol,
                              const std::string& type);

// --- Answer readers ---

// {"status":0,"data":{"ticker":[6630.12,0.01,...]}} -> data.ticker[0].
double ReadTickerPriceFcoin(std::string_view answer);
// {"status":40003,"msg":"symbol not found"} -> true: the answer (HTTP 400) to a pair FCoin does
// not list (40003 also refuses other parameters, whose messages name them instead).
bool TickerNamesNoPairFcoin(std::string_view answer);
// {"status":0,"data":[{"currency":"btc","available":"0.12345678","frozen":"0.0"},...]} -> the first
// currency equal to `coin` (letter case ignored), available and frozen cut to 6 decimals; zeros for
// a coin the list lacks; nullopt for an answer without the list (an error answer) and for a coin
// whose available or frozen is missing or no number.
std::optional<vantorel::PositionQuantity> ReadCoinBalanceFcoin(std::string_view answer,
                                                               std::string_view coin);
// {"status":0,"data":{"state":"partial_canceled","filled_amount":"0.2",...}} -> the state of
// data.state: submitted, partial_filled, pending_cancel open; filled filled; canceled,
// partial_canceled ended unfilled; the coins filled from filled_amount, the money from
// executed_value. Unknown to the exchange for
// status 3008. Unreadable for another error answer, a state of no such word, a data.id other than
// the one asked (kOtherOrderText), and a fill that contradicts itself or the order (CheckedFill; a
// market buy's money against executed_value).
OrderState ReadOrderStateFcoin(std::string_view answer, const AskedOrder& asked);

// {"status":0,"data":[{"name":"btcusdt","price_decimal":2,"amount_decimal":4,...}]}
//   -> "btcusdt": {2, 4}; nullopt without symbols.
std::optional<SymbolPrecisionList> ReadSymbolsFcoin(std::string_view answer);
// {"status":0,"data":"9d17a03b.."} accepted; {"status":1016,"msg":".."} refused with
// "错误代码：1016"; anything else not understood.
OrderReading ReadOrderAnswerFcoin(std::string_view answer);

}  // namespace exchanges
