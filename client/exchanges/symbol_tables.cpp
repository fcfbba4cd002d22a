// Step decimals, the OKEX table and the cached lookup. See symbol_tables.h.
#include "client/exchanges/symbol_tables.h"

#include <algorithm>
#include <cctype>

#include "client/data/json_document.h"
#include "client/http/regex_matcher.h"
#include "platform/message_box.h"
#include "platform/number_text.h"

namespace exchanges {

// The rows of the exchange's table that we know for certain; every other pair takes the default.
const std::string_view kOkexSymbolTable =
    "|10|bch_btc|0.001|0.00000001|\r\n"
    "|12|ltc_btc|0.001|0.000001|\r\n"
    "|13|eth_btc|0.001|0.000001|\r\n"
    "|14|etc_btc|0.01|0.00001|\r\n"
    "|19|eth_usdt|0.001|0.000001|\r\n"
    "|20|btc_usdt|0.001|0.00000001|\r\n"
    "|514|ont_usdt|1|0.001|\r\n";

namespace {

constexpr std::string_view kOkexRowPattern = R"(\|([\s\S]*?)\|([\s\S]*?)\|([\s\S]*?)\|([\s\S]*?)\|)";

}  // namespace

// Skips leading ASCII spaces, counts integer digits, then takes the digits after a point. For
// example, "0.01000000" has one integer digit and the fraction "01000000", which becomes "01"
// after trimming, so the result is 2.
int32_t DecimalsOfStep(std::string_view step) {
    size_t i = 0;
    while (i < step.size() && step[i] == ' ') ++i;
    size_t integer_digits = 0;
    while (i < step.size() && std::isdigit(static_cast<unsigned char>(step[i]))) ++i, ++integer_digits;
    std::string_view fraction;
    if (i < step.size() && step[i] == '.') {
        const size_t start = ++i;
        while (i < step.size() && std::isdigit(static_cast<unsigned char>(step[i]))) ++i;
        fraction = step.substr(start, i - start);
    }
    // Only a text with no digit on either side of the point ends here, such as "abc" or "."; ".5"
    // goes on, because its fraction is not empty.
    if (integer_digits == 0 && fraction.empty()) return 0;
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    // Kept in 64 bits so that subtracting any parsed 32-bit exponent cannot overflow before the
    // clamp.
    int64_t decimals = static_cast<int64_t>(fraction.size());
    // A step in exponent form ("1e-8") moves the point.
    if (i < step.size() && (step[i] == 'e' || step[i] == 'E'))
        decimals -= platform::ParseLeadingInt32(step.substr(i + 1));
    // A positive exponent can push the count below 0: "1e5" gives 0 - 5 = -5, which clamps to 0.
    // Counts above 30 are cut to 30.
    return static_cast<int32_t>(std::clamp<int64_t>(decimals, 0, 30));
}

int32_t DecimalsAt(const data::JsonDocument& doc, std::string_view path) {
    // A count that parses negative becomes 0, so callers never see a negative number of decimals.
    return std::max<int32_t>(platform::ParseLeadingInt32(doc.GetText(path)), 0);
}

int32_t LoadOkexSymbolTable(std::string_view table) {
    http::RegexMatcher matcher;
    // Global so that every row is collected. Each non-greedy group stops at the next "|", and a
    // new match starts at the next row's first "|", past the CR LF.
    if (!matcher.Execute(kOkexRowPattern, table, /*caseSensitive=*/false, /*multiline=*/false,
                         /*global=*/true)) {
        platform::ShowMessageBox(kOkexTableRegexFailedText, platform::kDefaultMessageTitle,
                                 platform::MessageIcon::Stop);
        return 0;
    }
    // Both early returns come before SetOkexPrecisions, which is how a failure leaves the previous
    // OkexPrecisions in place.
    const int count = matcher.GetMatchCount();
    if (count <= 0) {
        platform::ShowMessageBox(kOkexTableNoMatchText, platform::kDefaultMessageTitle,
                                 platform::MessageIcon::Stop);
        return 0;
    }
    OkexSymbolList list;
    list.reserve(static_cast<size_t>(count));
    // Counts matches from 1 to count and takes groups 2 to 4 (symbol, minimum size, price step),
    // leaving out the id in group 1.
    for (int n = 1; n <= count; ++n)
        list.push_back({matcher.GetSubMatch(n, 2), matcher.GetSubMatch(n, 3), matcher.GetSubMatch(n, 4)});
    SetOkexPrecisions(std::move(list));
    return count;
}

std::optional<PairPrecision> CachedPairPrecision(std::string_view exchange, const std::string& key) {
    const auto cache = SymbolInfoCache();
    // Compares the exchange before the key, so another exchange's list never answers for this
    // exchange's pair.
    if (cache->exchange != exchange) return std::nullopt;
    const auto found = cache->pairs.find(key);
    if (found == cache->pairs.end()) return std::nullopt;
    return found->second;
}

}  // namespace exchanges
