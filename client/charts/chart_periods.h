// The chart window's nine period buttons and the code each sends to the linked exchange.
//
// Huobi and FCoin have a code for every button (FCoin's year asks the month candles "MN").
// Binance and OKEX are given the interval their kline API documents: Binance "1h" and "1M",
// OKEX "1hour"; neither has a year interval and OKEX has no month one, so those buttons have no
// code and the window disables them rather than ask for another period under the button's name.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "client/exchanges/klines.h"

namespace charts {

// Buttons in the order they stand in the window (the month before the week, as laid out).
struct PeriodButton {
    exchanges::KlinePeriod period;
    const char* name;     // objectName: "按钮_15min"
    const char* caption;  // "15min"
};
inline constexpr std::array<PeriodButton, 9> kPeriodButtons = {{
    {exchanges::KlinePeriod::k1Min, "按钮_1min", "1min"},
    {exchanges::KlinePeriod::k5Min, "按钮_5min", "5min"},
    {exchanges::KlinePeriod::k15Min, "按钮_15min", "15min"},
    {exchanges::KlinePeriod::k30Min, "按钮_30min", "30min"},
    {exchanges::KlinePeriod::k60Min, "按钮_60min", "60min"},
    {exchanges::KlinePeriod::k1Day, "按钮_1day", "1day"},
    {exchanges::KlinePeriod::k1Month, "按钮_1mon", "1mon"},
    {exchanges::KlinePeriod::k1Week, "按钮_1week", "1week"},
    {exchanges::KlinePeriod::k1Year, "按钮_1year", "1year"},
}};

// The period the window opens with.
inline constexpr exchanges::KlinePeriod kOpeningPeriod = exchanges::KlinePeriod::k15Min;

// The exchange's code for a button; nullopt when the exchange has no such interval or the name is
// none of the four exchanges.
std::optional<std::string> ChartPeriodCode(std::string_view exchange, exchanges::KlinePeriod period);

// True for one of the four exchange names.
bool IsKnownExchange(std::string_view exchange);

}  // namespace charts
