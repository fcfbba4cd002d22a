// Order placement: one market or limit order for a task's pair on the linked exchange, with the
// amount and price cut to the pair's decimals, the exchange's signed request, and its answer
// normalised to one form (OrderResponse) whatever the exchange:
//   accepted  {"status":"ok","data":"<order id>"}
//   refused {"status":"error","err-code":"order-marketorder-amount-min-error","err-msg":"<text>","data":null}
// (a Huobi answer is returned as Huobi sent it: it has that form already). Every refusal is
// written to the error log (LogOrderError) before it is returned.
//
// An order is sent again only when the request provably never reached the exchange (no
// connection), at most 3 times, 1 s apart, stop-aware. An order whose answer was lost is never
// sent twice: it comes back as a refusal saying so (kOrderNoAnswerText) and is logged, and the
// caller must treat it as failed and unknown. Amounts and prices never take exponent form and
// never end in a bare ".".
#pragma once

#include <string>
#include <string_view>

#include "client/store/task_record.h"

namespace exchanges {

// The order type texts callers pass.
inline constexpr const char* kBuyMarket = "buy-market";
inline constexpr const char* kBuyLimit = "buy-limit";
inline constexpr const char* kSellMarket = "sell-market";
inline constexpr const char* kSellLimit = "sell-limit";

inline constexpr const char* kOrderRefusedCode = "order-marketorder-amount-min-error";
// The refusal texts built here.
inline constexpr const char* kOrderNoAnswerText = "下单无应答，订单状态未知，请到交易所核实";
inline constexpr const char* kOrderNotSentText = "下单失败，无法连接交易所";
inline constexpr const char* kOrderUnreadableText = "下单应答无法识别";
inline constexpr const char* kOrderTypeUnknownText = "下单类型有误";
inline constexpr const char* kBinanceQuantityErrorText = "下单数量有误，请检查参数是否正确！";
inline constexpr const char* kErrorCodePrefix = "错误代码：";

// The two forms of OrderResponse; texts are JSON-escaped.
std::string OrderAccepted(std::string_view order_id);
std::string OrderRefused(std::string_view error_text);

// `value` cut (never rounded) to `decimals` in plain decimal notation: ("12.3456", 2) "12.34",
// ("3.7", 0) "3", ("0.00001234", 8) "0.00001234", ("", 2) "0".
std::string OrderNumberText(std::string_view value, int32_t decimals);

// --- The order requests. Each signs and sends one request and returns the answer text as the
// exchange sent it (UTF-8), "" when none came. `reached`, when given, is set to false only when
// the request provably never reached the exchange (it may then be sent again). ---

// POST /v1/order/orders/place (signature version 2 in the query), JSON body
// {"account-id": "..","amount": "..","price": "..","source": "..","symbol": "..","type": ".."}
// (no price member unless `order_type` contains "limit"), "Content-Type:application/json".
std::string PlaceOrderHuobi(const std::string& account_id, const std::string& access_key,
                            const std::string& secret_key, const std::string& amount,
                            const std::string& price, const std::string& source, const std::string& symbol,
                            const std::string& order_type, bool* reached = nullptr);

// POST /api/v3/order through the Binance proxy, signed form body. LIMIT:
// symbol, side, type, timeInForce, quantity, price, timestamp; MARKET: symbol, side, type,
// quantity (a BUY: quoteOrderQty, the money to spend), timestamp. Any other type sends nothing
// and returns "".
std::string PlaceOrderBinance(const std::string& symbol, const std::string& side, const std::string& type,
                              const std::string& time_in_force, const std::string& price,
                              const std::string& quantity, const std::string& access_key,
                              const std::string& secret_key, bool* reached = nullptr);

// POST /v2/orders, signed, JSON body {"amount": "..", "price": "..", "side": "..", "symbol": "..",
// "type": ".."} (no price for type "market"), "Content-Type:application/json".
std::string PlaceOrderFcoin(const std::string& access_key, const std::string& secret_key,
                            const std::string& amount, const std::string& price, const std::string& side,
                            const std::string& symbol, const std::string& type, bool* reached = nullptr);

// POST /api/v1/trade.do, signed form body of the given parameters (an empty price or amount is
// left out) with "sign" in its sorted place. A market type with neither sends an empty body.
std::string PlaceOrderOkex(const std::string& access_key, const std::string& secret_key,
                           const std::string& symbol, const std::string& type, const std::string& price,
                           const std::string& amount, bool* reached = nullptr);

// Places the order `order_type` ("buy-market", "buy-limit", "sell-market", "sell-limit") of
// `amount` (a market buy: the money to spend) at `price` ("" for a market order) for the task's
// pair on CurrentExchange; returns the OrderResponse. "" without a request when no exchange is
// linked. Huobi orders carry the account id the balance monitor read for the linked key; when it
// has none yet, it is read first. Runs on the worker or the UI thread (waits keep the windows
// alive).
std::string PlaceOrder(const std::string& order_type, const std::string& amount, const std::string& price,
                       const vantorel::TaskRecord& task);

}  // namespace exchanges
