// The read routines as the rest of the program names them: each takes one snapshot of the linked
// account (LinkedAccount) and calls its router (exchange_routers.h), giving the routine's own
// empty value for a read that failed: zeros for a balance, and for an order state "未成交"
// (FCoin: "未知"). Callers that must tell a failure from a value use the routers.
#pragma once

#include <string>

#include "client/exchanges/exchange_routers.h"

namespace exchanges {

double QueryTickerPrice(const vantorel::TradingPair& pair);
vantorel::PositionQuantity QueryCoinBalance(const vantorel::TradingPair& pair);
std::string QueryOrderState(const std::string& order_id, const vantorel::TradingPair& pair);

}  // namespace exchanges
