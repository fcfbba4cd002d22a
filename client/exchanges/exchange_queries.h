// The read routines as the rest of the program names them: each takes one snapshot of the linked
// account (LinkedAccount) and calls its router (exchange_routers.h).
#pragma once

#include <string>

#include "client/exchanges/exchange_routers.h"

namespace exchanges {

double QueryTickerPrice(const vantorel::TradingPair& pair);
vantorel::PositionQuantity QueryCoinBalance(const vantorel::TradingPair& pair);
std::string QueryOrderState(const std::string& order_id, const vantorel::TradingPair& pair);

}  // namespace exchanges
