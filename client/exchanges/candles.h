// Candles (K-lines): the record the chart draws, the chart's periods, and the reading of an
// exchange's candle answer by its layout, below the modules.
//
// Time stamps become date texts in China time (UTC+8), the time the exchanges' own pages show:
// 10 digits (seconds) as "2018-6-07 10:15:00", 13 digits (milliseconds) as "2018-6-7 10:15:00".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace exchanges {

struct KlineCandle {
    std::string date;  // see FormatKlineTime
    double open = 0;
    double close = 0;
    double low = 0;
    double high = 0;
    bool operator==(const KlineCandle&) const = default;
};
using KlineList = std::vector<KlineCandle>;

// The chart's nine periods.
enum class KlinePeriod { k1Min, k5Min, k15Min, k30Min, k60Min, k1Day, k1Week, k1Month, k1Year };
inline constexpr size_t kKlinePeriodCount = 9;

// The candle count the chart asks for.
inline constexpr const char* kKlineCandleCount = "145";

// How one exchange's answer holds its candles.
struct CandleLayout {
    const char* list;  // the array's path ("" for the root)
    // The members of candle i, as paths relative to the element.
    const char* time;
    const char* open;
    const char* close;
    const char* low;
    const char* high;
    bool asJsonText;  // read as the member's JSON text instead of its value text
    bool newestFirst;
};

// Appends the candles of `answer` to `candles`, oldest first. An answer without the candle array
// (an error object, an error page, a cut or empty body) appends nothing and gives false.
bool ReadCandles(std::string_view answer, const CandleLayout& layout, KlineList& candles);

// A time stamp as a date text in UTC+8: 10 bytes of digits (seconds) give "yyyy-M-dd " and the
// time "HH:mm:ss" ("hh:mm:ss" on a 12-hour locale, without a marker); any other digits
// (milliseconds) give "yyyy-M-d HH:mm:ss". "" for a text that is not a whole number.
std::string FormatKlineTime(std::string_view stamp);

// Reverses the list in place.
void ReverseKlineList(KlineList& candles);

}  // namespace exchanges
