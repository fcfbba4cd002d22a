// The candles the chart draws. See chart_candles.h.
#include "client/charts/chart_candles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace charts {
namespace {

bool IsDrawablePrice(double price) {
    return std::isfinite(price) && price > 0 && price < std::numeric_limits<double>::max();
}

// The median close of `candles` (not empty); of an even count the upper of the middle two.
double MedianClose(const exchanges::KlineList& candles) {
    std::vector<double> closes;
    closes.reserve(candles.size());
    for (const exchanges::KlineCandle& c : candles) closes.push_back(c.close);
    const auto middle = closes.begin() + static_cast<std::ptrdiff_t>(closes.size() / 2);
    std::nth_element(closes.begin(), middle, closes.end());
    return *middle;
}

}  // namespace

bool IsDrawableCandle(const exchanges::KlineCandle& candle) {
    const auto& c = candle;
    return IsDrawablePrice(c.open) && IsDrawablePrice(c.close) && IsDrawablePrice(c.low) &&
           IsDrawablePrice(c.high) && c.low <= std::min(c.open, c.close) &&
           c.high >= std::max(c.open, c.close);
}

size_t KeepDrawableCandles(exchanges::KlineList& candles, size_t maxCount) {
    size_t left_out =
        std::erase_if(candles, [](const exchanges::KlineCandle& c) { return !IsDrawableCandle(c); });
    if (!candles.empty()) {
        // A drawable candle's low and high bound its open and close: they alone need the test.
        const double median = MedianClose(candles);
        const double lowest = median / kMaxMedianFactor, highest = median * kMaxMedianFactor;
        left_out += std::erase_if(
            candles, [&](const exchanges::KlineCandle& c) { return c.low < lowest || c.high > highest; });
    }
    if (maxCount > 0 && candles.size() > maxCount)
        candles.erase(candles.begin(), candles.end() - static_cast<std::ptrdiff_t>(maxCount));
    return left_out;
}

}  // namespace charts
