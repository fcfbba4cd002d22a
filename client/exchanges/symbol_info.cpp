#include "client/exchanges/symbol_info.h"

#include <algorithm>
#include <cctype>

#include "client/data/json_document.h"
#include "client/exchanges/exchange_helpers.h"
#include "client/exchanges/huobi.h"
#include "client/http/regex_matcher.h"
#include "client/store/program_state.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/number_text.h"
#include "platform/settings.h"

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

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Element(std::string_view list, int32_t k, std::string_view member) {
    std::string path(list);
    path += '[';
    path += std::to_string(k);
    path += ']';
    path += member;
    return path;
}

// A count of decimals as the answer gives it; a negative one counts as none.
int32_t DecimalsAt(const data::JsonDocument& doc, std::string_view path) {
    return std::max<int32_t>(platform::ParseLeadingInt32(doc.GetText(path)), 0);
}

bool HasNonZeroDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// The decimals of a Binance filter member, or of its fallback when the member is all zeros.
int32_t FilterDecimals(const data::JsonDocument& doc, const std::string& filter, const char* member,
                       const char* fallback) {
    const std::string value = doc.GetText(filter + "." + member);
    if (HasNonZeroDigit(value)) return DecimalsOfStep(value);
    return DecimalsOfStep(doc.GetText(filter + "." + fallback));
}

std::optional<SymbolPrecisionList> NonEmpty(SymbolPrecisionList list) {
    if (list.pairs.empty()) return std::nullopt;
    return list;
}

std::string PairKey(std::string_view exchange, const vantorel::TradingPair& pair) {
    if (exchange == vantorel::kHuobiName) return Lower(pair.coin) + "_" + Lower(pair.quote);
    return Lower(pair.coin) + Lower(pair.quote);
}

}  // namespace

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
    if (integer_digits == 0 && fraction.empty()) return 0;
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    int64_t decimals = static_cast<int64_t>(fraction.size());
    // A step in exponent form ("1e-8") moves the point.
    if (i < step.size() && (step[i] == 'e' || step[i] == 'E'))
        decimals -= platform::ParseLeadingInt32(step.substr(i + 1));
    return static_cast<int32_t>(std::clamp<int64_t>(decimals, 0, 30));
}

std::string FetchSymbolsHuobi() {
    return WinHttpAnswer(HttpsUrl(platform::GetSettings().huobi_host, "/v1/common/symbols"),
                         {.extraHeaders = kHuobiUserAgentLine});
}

std::string FetchSymbolsBinance() {
    return WinHttpAnswer(HttpsUrl(platform::GetSettings().binance_host, "/api/v1/exchangeInfo"),
                         {.proxy = BinanceProxy()});
}

std::string FetchSymbolsFcoin() {
    return WinHttpAnswer(HttpsUrl(platform::GetSettings().fcoin_host, "/v2/public/symbols"));
}

std::optional<SymbolPrecisionList> ReadSymbolsHuobi(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    SymbolPrecisionList list{.exchange = vantorel::kHuobiName, .pairs = {}};
    const int32_t count = doc.GetCount("data");
    for (int32_t k = 0; k < count; ++k) {
        const std::string base = doc.GetText(Element("data", k, "['base-currency']"));
        const std::string quote = doc.GetText(Element("data", k, "['quote-currency']"));
        if (base.empty() || quote.empty()) continue;
        PairPrecision precision{DecimalsAt(doc, Element("data", k, "['price-precision']")),
                                DecimalsAt(doc, Element("data", k, "['amount-precision']"))};
        // The first entry of a pair wins.
        list.pairs.emplace(Lower(base) + "_" + Lower(quote), precision);
    }
    return NonEmpty(std::move(list));
}

std::optional<SymbolPrecisionList> ReadSymbolsBinance(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    SymbolPrecisionList list{.exchange = vantorel::kBinanceName, .pairs = {}};
    const int32_t count = doc.GetCount("symbols");
    list.pairs.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t k = 0; k < count; ++k) {
        const std::string symbol = doc.GetText(Element("symbols", k, ".symbol"));
        if (symbol.empty()) continue;
        PairPrecision precision;
        const std::string filters = Element("symbols", k, ".filters");
        const int32_t filter_count = doc.GetCount(filters);
        for (int32_t j = 0; j < filter_count; ++j) {
            const std::string filter = Element(filters, j, "");
            const std::string type = doc.GetText(filter + ".filterType");
            if (type == "PRICE_FILTER")
                precision.priceDecimals = FilterDecimals(doc, filter, "minPrice", "tickSize");
            if (type == "LOT_SIZE")
                precision.amountDecimals = FilterDecimals(doc, filter, "minQty", "stepSize");
        }
        list.pairs.emplace(Lower(symbol), precision);
    }
    return NonEmpty(std::move(list));
}

std::optional<SymbolPrecisionList> ReadSymbolsFcoin(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    SymbolPrecisionList list{.exchange = vantorel::kFcoinName, .pairs = {}};
    const int32_t count = doc.GetCount("data");
    for (int32_t k = 0; k < count; ++k) {
        // The name is a word: read as a text, never as a JSON value (which would make it null).
        const std::string name = doc.GetText(Element("data", k, ".name"));
        if (name.empty()) continue;
        PairPrecision precision{DecimalsAt(doc, Element("data", k, "['price_decimal']")),
                                DecimalsAt(doc, Element("data", k, "['amount_decimal']"))};
        list.pairs.emplace(Lower(name), precision);
    }
    return NonEmpty(std::move(list));
}

int32_t LoadOkexSymbolTable(std::string_view table) {
    http::RegexMatcher matcher;
    if (!matcher.Execute(kOkexRowPattern, table, /*caseSensitive=*/false, /*multiline=*/false,
                         /*global=*/true)) {
        platform::ShowMessageBox(kOkexTableRegexFailedText, platform::kDefaultMessageTitle,
                                 platform::MessageIcon::Stop);
        return 0;
    }
    const int count = matcher.GetMatchCount();
    if (count <= 0) {
        platform::ShowMessageBox(kOkexTableNoMatchText, platform::kDefaultMessageTitle,
                                 platform::MessageIcon::Stop);
        return 0;
    }
    OkexSymbolList list;
    list.reserve(static_cast<size_t>(count));
    for (int n = 1; n <= count; ++n)
        list.push_back({matcher.GetSubMatch(n, 2), matcher.GetSubMatch(n, 3), matcher.GetSubMatch(n, 4)});
    SetOkexPrecisions(std::move(list));
    return count;
}

bool LoadSymbolInfo(const std::string& exchange) {
    if (exchange == vantorel::kOkexName) return LoadOkexSymbolTable(kOkexSymbolTable) > 0;
    if (platform::StopRequested()) return false;
    std::optional<SymbolPrecisionList> list;
    if (exchange == vantorel::kHuobiName) {
        list = ReadSymbolsHuobi(FetchSymbolsHuobi());
    } else if (exchange == vantorel::kBinanceName) {
        list = ReadSymbolsBinance(FetchSymbolsBinance());
    } else if (exchange == vantorel::kFcoinName) {
        list = ReadSymbolsFcoin(FetchSymbolsFcoin());
    }
    if (!list) return false;
    list->loadedAt = ExchangeNow();
    SetSymbolInfoCache(std::move(*list));
    return true;
}

bool SymbolListDue(std::string_view exchange) {
    if (exchange == vantorel::kOkexName) return true;
    const auto cache = SymbolInfoCache();
    if (cache->exchange != exchange || cache->pairs.empty()) return true;
    const auto age = ExchangeNow() - cache->loadedAt;
    return age >= kSymbolListMaxAge || age < std::chrono::seconds(0);
}

PairPrecision FindPairPrecision(std::string_view exchange, const vantorel::TradingPair& pair) {
    if (exchange == vantorel::kOkexName) {
        const std::string symbol = Lower(pair.coin) + "_" + Lower(pair.quote);
        PairPrecision precision{kOkexDefaultDecimals, kOkexDefaultDecimals};
        const auto records = OkexPrecisions();
        for (const OkexSymbolRecord& record : *records) {
            if (Lower(record.symbol) != symbol) continue;
            precision = {DecimalsOfStep(record.priceStep), DecimalsOfStep(record.minSize)};
            break;
        }
        if (precision.priceDecimals <= 0) precision.priceDecimals = kOkexDefaultDecimals;
        if (precision.amountDecimals <= 0) precision.amountDecimals = kOkexDefaultDecimals;
        return precision;
    }
    const auto cache = SymbolInfoCache();
    if (cache->exchange != exchange) return {};
    const auto found = cache->pairs.find(PairKey(exchange, pair));
    return found == cache->pairs.end() ? PairPrecision{} : found->second;
}

}  // namespace exchanges
