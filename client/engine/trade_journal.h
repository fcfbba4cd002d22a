// The trade journal writer: one Single_record row for every order the engine places and for
// every time a task's price leaves its range, with the attribute and status words the journal
// window filters on.
#pragma once

#include <string>

#include "client/engine/step_services.h"
#include "client/exchanges/order_state_words.h"

namespace engine {

// Attribute words (JournalAttribute).
inline constexpr const char* kMarketBuy = "市价买入";
inline constexpr const char* kLimitBuy = "限价买入";
inline constexpr const char* kMarketSell = "市价卖出";
inline constexpr const char* kLimitSell = "限价卖出";
inline constexpr const char* kRangeExceeded = "区间超限";
inline constexpr const char* kFlashSell = "闪电卖出";

// Status words (OrderState, and the refusal for a balance too low).
inline constexpr const char* kFilled = exchanges::kOrderFilled;
inline constexpr const char* kNotFilled = exchanges::kOrderNotFilled;
inline constexpr const char* kUnknown = exchanges::kOrderUnknown;
inline constexpr const char* kBalanceTooLow = "余额不足";

// Writes one row that records no order (orders go through OrderRecords::RecordSent): `market` is
// the exchange, `pair` coin "_" quote, `object` the task type. Texts are stored as they are
// (UTF-8; an apostrophe stays an apostrophe, an empty content is '' not NULL). Returns true when
// the row was stored; callers carry on either way.
bool RecordOrder(OrderRecords& records, const std::string& market, const std::string& pair,
                 const std::string& object, const std::string& attribute, const std::string& content,
                 const std::string& status);

}  // namespace engine
