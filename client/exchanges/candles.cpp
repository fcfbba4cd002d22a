// Reading candle answers and formatting their times. See candles.h.
#include "client/exchanges/candles.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "client/data/json_document.h"
#include "client/exchanges/exchange_time.h"
#include "platform/number_text.h"

namespace exchanges {
namespace {

// China time, in which the exchanges' pages show their candles.
constexpr int64_t kChinaOffsetSeconds = 8 * 3600;

// Gives false for the empty text, so an empty stamp never counts as a number; both branches of
// FormatKlineTime depend on this.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Each element path is built as "<list>[i]", and the layout's member path is appended to it
// directly. A member path therefore carries its own separator: with list "data" and time ".id",
// the path is "data[0].id". An empty array appends nothing and still gives true.
bool ReadCandles(std::string_view answer, const CandleLayout& layout, KlineList& candles) {
    data::JsonDocument doc;
    doc.Parse(answer);
    if (doc.GetType(layout.list) != data::JsonDocument::kTypeArray) return false;
    const int32_t count = doc.GetCount(layout.list);
    // Remembers where this answer's candles begin, so the reversal below leaves the caller's
    // earlier candles where they are.
    const size_t first_new = candles.size();
    const auto read = [&](const std::string& element, const char* member) {
        const std::string path = element + member;
        // asJsonText reads the member's raw JSON text instead of its value text.
        return layout.asJsonText ? doc.GetObject(path).ToText() : doc.GetText(path);
    };
    for (int32_t i = 0; i < count; ++i) {
        const std::string element = std::string(layout.list) + "[" + std::to_string(i) + "]";
        KlineCandle candle;
        candle.date = FormatKlineTime(read(element, layout.time));
        candle.open = platform::ParseLeadingNumber(read(element, layout.open));
        candle.close = platform::ParseLeadingNumber(read(element, layout.close));
        candle.low = platform::ParseLeadingNumber(read(element, layout.low));
        candle.high = platform::ParseLeadingNumber(read(element, layout.high));
        candles.push_back(std::move(candle));
    }
    // Only the candles of this answer turn round; those the caller already had stay in front.
    if (layout.newestFirst)
        std::reverse(candles.begin() + static_cast<std::ptrdiff_t>(first_new), candles.end());
    return true;
}

std::string FormatKlineTime(std::string_view stamp) {
    // Exactly 10 digits are read as seconds. Any other length of digits falls through to the
    // millisecond branch.
    if (stamp.size() == 10 && AllDigits(stamp)) {
        int64_t seconds = 0;
        std::from_chars(stamp.data(), stamp.data() + stamp.size(), seconds);
        const char* time_pattern = GetLocale24HourFlag() == 1 ? "HH:mm:ss" : "hh:mm:ss";
        return FormatTimePattern(OleDateFromUnixSeconds(seconds + kChinaOffsetSeconds), "yyyy-M-dd ",
                                 time_pattern);
    }
    // Milliseconds, written as a script date would be: day without a leading zero, 24-hour time.
    const std::string_view digits = !stamp.empty() && stamp[0] == '-' ? stamp.substr(1) : stamp;
    // At most 16 digits keeps the value well inside int64_t, so from_chars cannot overflow.
    if (!AllDigits(digits) || digits.size() > 16) return {};
    int64_t ms = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    if (digits.size() != stamp.size()) ms = -ms;
    // Negative milliseconds are rounded down, not toward zero. For example, -1500 ms gives -((1500
    // + 999) / 1000) = -2 s, and -1000 ms gives -1 s.
    const int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return FormatTimePattern(OleDateFromUnixSeconds(seconds + kChinaOffsetSeconds), "yyyy-M-d ", "HH:mm:ss",
                             1);
}

void ReverseKlineList(KlineList& candles) { std::reverse(candles.begin(), candles.end()); }

}  // namespace exchanges
