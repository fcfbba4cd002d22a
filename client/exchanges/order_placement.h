// Order placement as the rest of the program names it: PlaceOrder takes one snapshot of the linked
// account, places the order through PlaceOrderOutcome (exchange_routers.h) and builds the
// answer text its callers read, OrderResponse, from its outcome:
//   accepted          {"status":"ok","data":"<order id>"}
//   refused, unknown  {"status":"error","err-code":"<code>","err-msg":"<reason>","data":null}
// with the code "order-marketorder-amount-min-error" unless the exchange named its own (Huobi).
// Amounts and prices never take exponent form and never end in a bare ".".
#pragma once

#include <string>
#include <string_view>

#include "client/exchanges/exchange_routers.h"
#include "client/store/task_record.h"

namespace exchanges {

// The order type texts callers pass.
inline constexpr const char* kBuyMarket = "buy-market";
inline constexpr const char* kBuyLimit = "buy-limit";
inline constexpr const char* kSellMarket = "sell-market";
inline constexpr const char* kSellLimit = "sell-limit";

inline constexpr const char* kOrderRefusedCode = "order-marketorder-amount-min-error";
// The reasons built here. What happened to an order whose outcome is unknown (its reason goes on
// with OrderOutcome::kUnknownStateSuffix):
inline constexpr const char* kOrderNoAnswer = "下单无应答";                // nothing came back
inline constexpr const char* kOrderAnswerCut = "下单应答不完整";           // the answer broke off
inline constexpr const char* kOrderAnswerUnreadable = "下单应答无法识别";  // none of its forms
// Refusals:
inline constexpr const char* kOrderNotSentText = "下单失败，无法连接交易所";
inline constexpr const char* kOrderTypeUnknownText = "下单类型有误";
inline constexpr const char* kPrecisionMissingText = "交易对精度缺失，订单未发送";
inline constexpr const char* kNoExchangeText = "未设置交易市场";

// The two forms of OrderResponse; texts are JSON-escaped.
std::string OrderAccepted(std::string_view order_id);
std::string OrderRefused(std::string_view error_text, std::string_view err_code = kOrderRefusedCode);
// The OrderResponse of an outcome.
std::string OrderResponseOf(const OrderOutcome& outcome);

// PlaceOrderOutcome for one snapshot of the linked account, as its OrderResponse; "" without a
// request when no exchange is linked.
std::string PlaceOrder(const std::string& order_type, const std::string& amount, const std::string& price,
                       const vantorel::TaskRecord& task);

}  // namespace exchanges
