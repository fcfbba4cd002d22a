// The routers of the read operations: each asks the module of the linked exchange
// (vantorel::Globals().Account().CurrentExchange, compared byte for byte with the four names) and
// gives the empty result, without a request, when none matches.
#pragma once

#include <string>

#include "client/store/task_record.h"

namespace exchanges {

// The order state words.
inline constexpr const char* kOrderFilled = "完全成交";
inline constexpr const char* kOrderNotFilled = "未成交";
inline constexpr const char* kOrderUnknown = "未知";

// The current price of the pair at full double precision; 0 when no exchange is linked, the
// answer lacks the price, or three tries (1 s apart, platform::GetSettings().read_retry_pause_ms)
// came back empty or a stop was asked.
double QueryTickerPrice(const vantorel::TradingPair& pair);

// The linked account's available, frozen and total amount of the pair's coin; zeros when not
// found, nothing linked, or the tries ran out.
vantorel::PositionQuantity QueryCoinBalance(const vantorel::TradingPair& pair);

// One request: kOrderFilled, kOrderNotFilled, or kOrderUnknown (nothing linked; FCoin also on an
// empty or error answer).
std::string QueryOrderState(const std::string& order_id, const vantorel::TradingPair& pair);

}  // namespace exchanges
