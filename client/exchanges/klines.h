// K-line retrieval as the chart calls it: the candles of one pair on the linked exchange, each with
// its time as a date text, oldest first, and the exchange's code of each chart period.
//
// One request per call, repeated while the answer is empty (3 tries, stop-aware). Huobi and FCoin
// answer newest first and their candles are turned round; only the candles of the answer are, so a
// caller's earlier candles stay in front (the chart always passes an empty list, where this is the
// whole list). An answer that holds no candle array (an error object) gives no candle.
#pragma once

#include <string>
#include <string_view>

#include "client/exchanges/candles.h"
#include "client/exchanges/exchange_routers.h"
#include "client/store/task_record.h"

namespace exchanges {

// The exchange's code of a period: Huobi "1min" ... "1year"; Binance "1m", "5m", "15m", "30m",
// "1h", "1d", "1w", "1M" (no year); FCoin "M1" ... "MN" (the year asks the month candles "MN");
// OKEX "1min", "5min", "15min", "30min", "1hour", "1day", "1week" (no month or year). "" where the
// exchange documents no such interval, and for a name that is none of the four.
std::string KlinePeriodCode(std::string_view exchange, KlinePeriod period);

// FetchKlines of exchange_routers.h for one snapshot of the linked account.
void FetchKlines(KlineList& candles, const vantorel::TradingPair& pair, const std::string& period,
                 const std::string& count);

}  // namespace exchanges
