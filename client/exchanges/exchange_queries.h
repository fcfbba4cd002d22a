// The price read as the rest of the program names it: one snapshot of the linked account
// (LinkedAccount) and its router (exchange_routers.h). Balances and order states have no such
// form: a failed read must never look like zeros or "未成交", so callers use the routers.
#pragma once

#include "client/exchanges/exchange_routers.h"

namespace exchanges {

double QueryTickerPrice(const vantorel::TradingPair& pair);

}  // namespace exchanges
