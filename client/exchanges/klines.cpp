#include "client/exchanges/klines.h"

#include <algorithm>
#include <charconv>

#include "client/data/json_document.h"
#include "client/exchanges/binance.h"
#include "client/exchanges/exchange_helpers.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/exchanges/okex.h"
#include "client/store/program_state.h"
#include "platform/number_text.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

// China time, in which the exchanges' pages show their candles.
constexpr int64_t kChinaOffsetSeconds = 8 * 3600;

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

constexpr CandleLayout kHuobiLayout = {"data", ".id", ".open", ".close", ".low", ".high", false, true};
constexpr CandleLayout kBinanceLayout = {"", "[0]", "[1]", "[4]", "[3]", "[2]", false, false};
constexpr CandleLayout kFcoinLayout = {"data", ".id", ".open", ".close", ".low", ".high", true, true};
constexpr CandleLayout kOkexLayout = {"", "[0]", "[1]", "[4]", "[3]", "[2]", false, false};

// Huobi: [{"id":1528337700,"open":6500.1,"close":6505.4,"low":6490.3,"high":6510.2,...},...] in "data".
// Binance: [[1528337700000,"6500.1","6510.2","6490.3","6505.4","12.5",...],...] at the root.
// FCoin: [{"id":1540809900,"open":6490.09,"close":6487.62,"low":6487.62,"high":6490.47,...},...] in "data".
// OKEX: [[1528337700000,6500.1,6510.2,6490.3,6505.4,12.5],...] at the root.
void ReadCandles(std::string_view answer, const CandleLayout& layout, KlineList& candles) {
    data::JsonDocument doc;
    doc.Parse(answer);
    if (doc.GetType(layout.list) != data::JsonDocument::kTypeArray) return;
    const int32_t count = doc.GetCount(layout.list);
    const size_t first_new = candles.size();
    const auto read = [&](const std::string& element, const char* member) {
        const std::string path = element + member;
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
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string KlinePeriodCode(std::string_view exchange, KlinePeriod period) {
    static constexpr const char* kHuobi[] = {"1min", "5min",  "15min", "30min", "60min",
                                             "1day", "1week", "1mon",  "1year"};
    static constexpr const char* kBinance[] = {"1m", "5m", "15m", "30m", "1h", "1d", "1w", "1M", "1M"};
    static constexpr const char* kFcoin[] = {"M1", "M5", "M15", "M30", "H1", "D1", "W1", "MN", "MN"};
    static constexpr const char* kOkex[] = {"1min", "5min",  "15min", "30min", "1hour",
                                            "1day", "1week", "1week", "1week"};
    const auto index = static_cast<size_t>(period);
    if (exchange == vantorel::kHuobiName) return kHuobi[index];
    if (exchange == vantorel::kBinanceName) return kBinance[index];
    if (exchange == vantorel::kFcoinName) return kFcoin[index];
    if (exchange == vantorel::kOkexName) return kOkex[index];
    return {};
}

std::string FetchKlinesHuobi(const std::string& symbol, const std::string& period, const std::string& count) {
    return WinHttpAnswer(
        HttpsUrl(platform::GetSettings().huobi_host,
                 "/market/history/kline?period=" + period + "&size=" + count + "&symbol=" + symbol),
        {.extraHeaders = kHuobiUserAgentLine});
}

std::string FetchKlinesBinance(const std::string& symbol, const std::string& period,
                               const std::string& count) {
    return WinHttpAnswer(
        HttpsUrl(platform::GetSettings().binance_host,
                 "/api/v1/klines?symbol=" + symbol + "&interval=" + period + "&limit=" + count),
        {.proxy = BinanceProxy()});
}

std::string FetchKlinesFcoin(const std::string& access_key, const std::string& secret_key,
                             const std::string& symbol, const std::string& period) {
    const SignedRequest request = SignRequestFcoin("GET", platform::GetSettings().fcoin_host,
                                                   "/v2/market/candles/" + period + "/" + symbol, {}, {},
                                                   access_key, secret_key, MakeUnixTimestamp());
    return WinHttpAnswer(request.url, {.extraHeaders = request.headers});
}

std::string FetchKlinesOkex(const std::string& symbol, const std::string& period, const std::string& count) {
    return WinInetAnswer(
        HttpsUrl(platform::GetSettings().okex_host,
                 "/api/v1/kline.do?size=" + count + "&symbol=" + symbol + "&type=" + period));
}

void FetchKlines(KlineList& candles, const vantorel::TradingPair& pair, const std::string& period,
                 const std::string& count) {
    if (!vantorel::HaveGlobals()) return;
    const vantorel::MarketAccount account = vantorel::Globals().Account();
    const std::string& exchange = account.CurrentExchange;
    if (exchange == vantorel::kHuobiName) {
        const std::string symbol = HuobiSymbol(pair);
        ReadCandles(RetryWhileEmpty([&] { return FetchKlinesHuobi(symbol, period, count); }), kHuobiLayout,
                    candles);
    } else if (exchange == vantorel::kBinanceName) {
        const std::string symbol = BinanceSymbol(pair);
        ReadCandles(RetryWhileEmpty([&] { return FetchKlinesBinance(symbol, period, count); }),
                    kBinanceLayout, candles);
    } else if (exchange == vantorel::kFcoinName) {
        const std::string symbol = FcoinSymbol(pair);
        ReadCandles(RetryWhileEmpty([&] {
                        return FetchKlinesFcoin(account.ApiAccessKey, account.ApiSecretKey, symbol, period);
                    }),
                    kFcoinLayout, candles);
    } else if (exchange == vantorel::kOkexName) {
        const std::string symbol = OkexSymbol(pair);
        ReadCandles(RetryWhileEmpty([&] { return FetchKlinesOkex(symbol, period, count); }), kOkexLayout,
                    candles);
    }
}

std::string FormatKlineTime(std::string_view stamp) {
    if (stamp.size() == 10 && AllDigits(stamp)) {
        int64_t seconds = 0;
        std::from_chars(stamp.data(), stamp.data() + stamp.size(), seconds);
        const char* time_pattern = GetLocale24HourFlag() == 1 ? "HH:mm:ss" : "hh:mm:ss";
        return FormatTimePattern(OleDateFromUnixSeconds(seconds + kChinaOffsetSeconds), "yyyy-M-dd ",
                                 time_pattern);
    }
    // Milliseconds, written as a script date would be: day without a leading zero, 24-hour time.
    const std::string_view digits = !stamp.empty() && stamp[0] == '-' ? stamp.substr(1) : stamp;
    if (!AllDigits(digits) || digits.size() > 16) return {};
    int64_t ms = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    if (digits.size() != stamp.size()) ms = -ms;
    const int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return FormatTimePattern(OleDateFromUnixSeconds(seconds + kChinaOffsetSeconds), "yyyy-M-d ", "HH:mm:ss",
                             1);
}

void ReverseKlineList(KlineList& candles) { std::reverse(candles.begin(), candles.end()); }

}  // namespace exchanges
