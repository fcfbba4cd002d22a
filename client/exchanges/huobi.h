// Huobi ("火币网"): everything of this exchange. Signing (signature version 2), every request
// (ticker, candles, symbols, accounts, balance, order, order state), the readers of their answers
// with a sample above each, its period codes, web page and unit-caption rule, and its table of
// operations (HuobiModule, exchange_module.h).
//
// Signature version 2: the text METHOD \n host \n path \n AccessKeyId=..&SignatureMethod=HmacSHA256
// &SignatureVersion=2&Timestamp=.. is signed with base64 HMAC-SHA256 and the signature goes into
// the query, percent-encoded. The host in the signed text is the host of the URL
// (platform::GetSettings().huobi_host). Public requests go through HttpRequestWinHttp with the
// Chrome/50 User-Agent line, signed ones through HttpRequestWinInet; signed requests follow no
// redirect.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/exchanges/exchange_module.h"
#include "client/exchanges/signing.h"
#include "client/store/task_record.h"

namespace exchanges {

inline constexpr const char* kHuobiUserAgentLine =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/50.0.2661.87 Safari/537.36";

// The refusal of an order for which no account id could be read: nothing is sent.
inline constexpr const char* kHuobiNoAccountIdText = "无法读取火币账户ID，订单未发送";

// coin + quote as held ("btcusdt").
std::string HuobiSymbol(const vantorel::TradingPair& pair);

// --- Signing (pure) ---

// "AccessKeyId=" + key + "&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=" + stamp
// (the stamp as MakeTimestampHuobi gives it, already percent-encoded).
std::string HuobiAuthParameters(std::string_view access_key, std::string_view timestamp);
// method + "\n" + host + "\n" + path + "\n" + parameters, with "\n" as the two characters
// backslash-n that SignHmacSha256Huobi turns into line feeds.
std::string HuobiSignedText(std::string_view method, std::string_view host, std::string_view path,
                            std::string_view parameters);
// The signed request: url = "https://" + host + path + "?" + auth parameters + "&Signature=" +
// UrlEncode(signature, keep). No body, no header lines (a POST's JSON body is not signed; the
// caller adds it and its Content-Type line).
SignedRequest SignRequestHuobi(std::string_view method, std::string_view host, std::string_view path,
                               std::string_view access_key, std::string_view secret_key,
                               std::string_view timestamp);

// --- Requests for the account (answer text; "" when the request failed) ---

// GET /market/detail/merged?symbol=<symbol>, public.
std::string FetchTickerHuobi(const ExchangeAccount& account, const std::string& symbol);
// Signed GET /v1/account/accounts.
std::string FetchAccountIdHuobi(const ExchangeAccount& account);
// Signed GET /v1/account/accounts/<account id>/balance.
std::string FetchBalanceHuobi(const ExchangeAccount& account, const std::string& account_id);
// Signed GET /v1/order/orders/<order id>.
std::string FetchOrderHuobi(const ExchangeAccount& account, const std::string& order_id);
// GET /v1/common/symbols, public, with the Chrome/50 User-Agent line.
std::string FetchSymbolsHuobi(const ExchangeAccount& account);
// GET /market/history/kline?period=<period>&size=<count>&symbol=<symbol>, Chrome/50 User-Agent line.
std::string FetchKlinesHuobi(const ExchangeAccount& account, const std::string& symbol,
                             const std::string& period, const std::string& count);
// Signed POST /v1/order/orders/place, JSON body
// {"account-id": "..","amount": "..","price": "..","source": "..","symbol": "..","type": ".."}
// (no price member unless `order_type` contains "limit"), "Content-Type:application/json".
ExchangeReply PlaceOrderHuobi(const ExchangeAccount& account, const std::string& account_id,
                              const std::string& amount, const std::string& price, const std::string& source,
                              const std::string& symbol, const std::string& order_type);

// --- Answer readers ---

// {"status":"ok","tick":{"open":6500,"close":6630.12345678,...}} -> tick.close; 0 without it.
double ReadTickerPriceHuobi(std::string_view answer);
// {"status":"error","err-code":"invalid-parameter","err-msg":"invalid symbol"} -> true: the
// answer to a ticker of a pair Huobi does not list.
bool TickerNamesNoPairHuobi(std::string_view answer);
// {"status":"ok","data":[{"id":100009,"type":"spot",...}]} -> "100009": the id of the first
// account of type "spot", else of the first account; "" when there is none.
std::string ReadAccountIdHuobi(std::string_view answer);
// {"data":{"list":[{"currency":"usdt","type":"trade","balance":"91.85"},
//                  {"currency":"usdt","type":"frozen","balance":"5.16"}]}}
// -> available (type "trade"), frozen (type "frozen"), total, of `coin` (letter case ignored);
// zeros for a coin the list lacks; nullopt for an answer without the list (an error answer) and
// for a line of the coin whose balance is missing or no number.
std::optional<vantorel::PositionQuantity> ReadCoinBalanceHuobi(std::string_view answer,
                                                               std::string_view coin);
// {"status":"ok","data":{"id":59378,...,"field-amount":"0.2","state":"partial-canceled"}} -> the
// state of data.state: submitted, partial-filled (and pre-submitted, submitting, canceling) open;
// filled filled; canceled, partial-canceled ended unfilled; the coins filled from field-amount
// (filled-amount without it), the money from field-cash-amount (filled-cash-amount). Unknown to
// the exchange for its "order-queryorder-invalid" and "base-record-invalid" errors.
// Unreadable for another error answer, a state of no such word, a data.id other than the one asked
// (kOtherOrderText), and a fill that contradicts itself or the order (CheckedFill; a market buy's
// money against field-cash-amount).
OrderState ReadOrderStateHuobi(std::string_view answer, const AskedOrder& asked);
// {"status":"ok","data":[{"base-currency":"btc","quote-currency":"usdt","price-precision":2,
//   "amount-precision":4,...}]}  -> "btc_usdt": {2, 4}; nullopt without any symbol.
std::optional<SymbolPrecisionList> ReadSymbolsHuobi(std::string_view answer);
// {"status":"ok","data":"59378"} accepted; {"status":"error","err-code":"..","err-msg":"..",
// "data":null} refused with Huobi's code and message ("错误代码：" + code without a message);
// anything else not understood.
OrderReading ReadOrderAnswerHuobi(std::string_view answer);

}  // namespace exchanges
