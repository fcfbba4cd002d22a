// Which fetched candles the chart draws: only those whose prices can be drawn, and no more than
// were asked for, the newest.
//
// A price that is not finite and above 0 ("abc" and a missing member read as 0, a negative one),
// or a low or high that does not bound the open and close, would squeeze or stretch the price axis
// around one candle until every other candle is a flat line; such a candle is left out. The reader
// turns a number beyond the double range ("1e400") into the largest double, so that value counts
// as not finite here. So is a candle with a price more than a million times above or below the
// median close of the answer: no market moves that far within one answer, a misread number or a
// bad feed does (a whole candle of 1e300 bounds itself and would pass the first test).
#pragma once

#include <cstddef>

#include "client/exchanges/candles.h"

namespace charts {

// How far a price may lie from the median close of its answer, as a factor either way.
inline constexpr double kMaxMedianFactor = 1e6;

// True when the candle's four prices are finite and above 0 and its low and high bound its open
// and close.
bool IsDrawableCandle(const exchanges::KlineCandle& candle);

// Leaves out of `candles` (oldest first) those that cannot be drawn, then those with a price more
// than kMaxMedianFactor times off the median close of the rest, then all but the newest `maxCount`
// (0: no limit). Returns how many were left out for their prices.
size_t KeepDrawableCandles(exchanges::KlineList& candles, size_t maxCount);

}  // namespace charts
