// The words of the trade journal: one Single_record row for every order the engine places and for
// every time a task's price leaves its range, with the attribute and status words the journal
// window filters on. The rows are written through OrderRecords (step_services.h): an order's
// before and after its answer, a stop record with its task row.
#pragma once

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

}  // namespace engine
