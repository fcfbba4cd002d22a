// K-line retrieval: the candles of one pair on the linked exchange for the chart, each with its
// time as a date text, oldest first.
//
// One request per call, repeated while the answer is empty (3 tries, 1 s apart, stop-aware).
// Huobi and FCoin answer newest first and their candles are reversed; Binance and OKEX answer
// oldest first. Time stamps are formatted natively in China time (UTC+8), the time the exchanges'
// own pages show: 10 digits (seconds) as "2018-6-07 10:15:00", 13 digits (milliseconds) as
// "2018-6-7 10:15:00". An answer that holds no candle array (an error object) gives no candle.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/store/task_record.h"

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

// The candle count the chart asks for.
inline constexpr const char* kKlineCandleCount = "145";

// The exchange's code of a period: Huobi "1min" ... "1year"; Binance "1m", "5m", "15m", "30m",
// "1h", "1d", "1w", "1M" (no year: the month); FCoin "M1" ... "MN" (no year: the month); OKEX
// "1min", "5min", "15min", "30min", "1hour", "1day", "1week" (no month or year: the week).
// "" for an exchange name that is none of the four.
std::string KlinePeriodCode(std::string_view exchange, KlinePeriod period);

// --- Requests (one try; the answer text, "" when the request failed) ---

// GET /market/history/kline?period=<period>&size=<count>&symbol=<symbol>, Chrome/50 User-Agent line.
std::string FetchKlinesHuobi(const std::string& symbol, const std::string& period, const std::string& count);
// GET /api/v1/klines?symbol=<symbol>&interval=<period>&limit=<count>, through the Binance proxy.
std::string FetchKlinesBinance(const std::string& symbol, const std::string& period,
                               const std::string& count);
// Signed GET /v2/market/candles/<period>/<symbol> (no count).
std::string FetchKlinesFcoin(const std::string& access_key, const std::string& secret_key,
                             const std::string& symbol, const std::string& period);
// GET /api/v1/kline.do?size=<count>&symbol=<symbol>&type=<period>.
std::string FetchKlinesOkex(const std::string& symbol, const std::string& period, const std::string& count);

// Appends the candles of `pair` on CurrentExchange to `candles`, oldest first; the candles
// already in the list stay where they are. Nothing is sent or appended when no exchange is
// linked. `period` and `count` go to the exchange unchanged (FCoin takes no count).
void FetchKlines(KlineList& candles, const vantorel::TradingPair& pair, const std::string& period,
                 const std::string& count);

// A time stamp as a date text in UTC+8: 10 bytes of digits (seconds) give "yyyy-M-dd " and the
// time "HH:mm:ss" ("hh:mm:ss" on a 12-hour locale, without a marker); any other digits
// (milliseconds) give "yyyy-M-d HH:mm:ss". "" for a text that is not a whole number.
std::string FormatKlineTime(std::string_view stamp);

// Reverses the list in place.
void ReverseKlineList(KlineList& candles);

}  // namespace exchanges
