// The candles the chart draws. See chart_candles.h.
#include "client/charts/chart_candles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace charts {
namespace {

bool IsDrawablePrice(double price) {
    return std::isfinite(price) && price > 0 && price < std::numeric_limits<double>::max();
}

}  // namespace

bool IsDrawableCandle(const exchanges::KlineCandle& candle) {
    const auto& c = candle;
    return IsDrawablePrice(c.open) && IsDrawablePrice(c.close) && IsDrawablePrice(c.low) &&
           IsDrawablePrice(c.high) && c.low <= std::min(c.open, c.close) &&
           c.high >= std::max(c.open, c.close);
}

size_t KeepDrawableCandles(exchanges::KlineList& candles, size_t maxCount) {
    const size_t left_out =
        std::erase_if(candles, [](const exchanges::KlineCandle& c) { return !IsDrawableCandle(c); });
    if (maxCount > 0 && candles.size() > maxCount)
        candles.erase(candles.begin(), candles.end() - static_cast<std::ptrdiff_t>(maxCount));
    return left_out;
}

}  // namespace charts
