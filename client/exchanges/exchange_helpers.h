// Small text and time routines of the exchange requests: time stamps, date and time by picture,
// percent-encoding, the GBK / UTF-8 / UTF-16 conversions, the shared retry of empty reads and the
// transport calls every exchange module makes.
//
// Time stamps come from the UTC clock in one reading (the exchanges want UTC; the machine's zone
// does not matter). Tests fix the clock with SetExchangeClock. Nothing here keeps other state;
// every routine may run on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "client/http/win_http_request.h"
#include "client/http/win_inet_request.h"

namespace exchanges {

// --- Clock -------------------------------------------------------------------------------------

using ExchangeClock = std::function<std::chrono::system_clock::time_point()>;

// Replaces the clock of every exchange time stamp (nullptr: the system clock). Not for use while
// requests run on other threads.
void SetExchangeClock(ExchangeClock clock);
// One reading of the exchange clock (UTC).
std::chrono::system_clock::time_point ExchangeNow();

// A calendar time as an OLE date: days since 1899-12-30 00:00, the fraction the time of day.
using OleDate = double;
OleDate ToOleDate(std::chrono::system_clock::time_point time);
// Days since 1970-01-01 + 25569; whole seconds kept, the rest dropped.
OleDate OleDateFromUnixSeconds(int64_t seconds);

// --- Time stamps ---------------------------------------------------------------------------------

// 13-digit millisecond Unix time ("1546300800007") of one clock reading.
std::string MakeUnixTimestamp();
std::string MakeUnixTimestamp(std::chrono::system_clock::time_point now);

// Huobi's "Timestamp" value, already percent-encoded: UTC, 24-hour clock,
// "2019-01-01T00%3A05%3A09".
std::string MakeTimestampHuobi();
std::string MakeTimestampHuobi(std::chrono::system_clock::time_point now);

// "yyyy-MM-dd " + the time of day ("hh:mm:ss", "HH:mm:ss" on a 24-hour locale).
std::string FormatDateTime(OleDate time);

// 1 when the user's locale (LC_TIME) writes times on a 24-hour clock, else 0.
int32_t GetLocale24HourFlag();

// The date by `date_pattern` followed by the time by `time_pattern`; a pattern of 2 bytes or less
// gives no part. Pictures: d dd ddd dddd M MM MMM MMMM y yy yyyy for the date, h hh H HH m mm
// s ss t tt for the time, 'quoted' text, every other character as it is. With force24 = 1 the
// hours h/hh count to 23 too. An OLE date outside years 100..9999 (or NaN) gives "".
std::string FormatTimePattern(OleDate time, std::string_view date_pattern, std::string_view time_pattern,
                              int32_t force24 = 0);

// --- Percent-encoding and code pages ---------------------------------------------------------------

// Percent-encodes every byte as "%XX" (upper-case hex). keep_unreserved keeps "-", ".", 0-9, A-Z,
// a-z; "_", "~" and "/" are encoded too. to_utf8 first takes the text as GBK and converts it to
// UTF-8. The empty text gives "".
std::string UrlEncode(std::string_view text, bool keep_unreserved = false, bool to_utf8 = false);

// GBK bytes -> UTF-8 bytes; UTF-8 bytes -> GBK bytes ('?' for what GBK cannot hold).
std::string GbkToUtf8Text(std::string_view gbk);
std::string Utf8ToGbkText(std::string_view utf8);

// Code pages understood: 936 (GBK), 65001 (UTF-8), 0 (the ANSI code page, GBK).
// A text in `code_page` -> UTF-16LE bytes ending in one zero code unit.
std::string TextToUtf16(std::string_view text, int32_t code_page = 65001);
// UTF-16LE bytes -> a text in `code_page`, up to the first zero code unit.
std::string Utf16ToText(std::string_view utf16le, int32_t code_page = 0);

// --- Reading answers -------------------------------------------------------------------------------

// True when the two texts are equal with ASCII letters compared without regard to case ("btc"
// and "BTC"): coins match this way on every exchange.
bool SameCoin(std::string_view a, std::string_view b);

// The number at the start of an answer's text (full-width digits count); 0 when there is none.
double AnswerNumber(std::string_view text);

// Builds "<list>[<i>].<member>" paths for walking an answer's array without an allocation per
// element: ElementPath path("data.list"); path.At(3, "currency") -> "data.list[3].currency".
class ElementPath {
public:
    explicit ElementPath(std::string_view list);
    // The path of member `member` of element `index`; valid until the next call.
    std::string_view At(int32_t index, std::string_view member);

private:
    std::string m_text;
    size_t m_prefix = 0;
};

// --- Retries of reads ------------------------------------------------------------------------------

inline constexpr int32_t kReadTries = 3;

// Runs `attempt` until it gives a non-empty text, at most `tries` times, waiting
// platform::GetSettings().read_retry_pause_ms (WaitWithMessages, so the UI stays alive) between
// tries and giving up as soon as platform::StopRequested(). Returns the last answer ("" when every
// try came back empty or a stop was asked).
std::string RetryWhileEmpty(const std::function<std::string()>& attempt, int32_t tries = kReadTries);

// --- Transports ------------------------------------------------------------------------------------

// "https://" + host + path_and_query.
std::string HttpsUrl(std::string_view host, std::string_view path_and_query);

// HttpRequestWinHttp, with the answer's bytes exactly as the exchange sent them (UTF-8 JSON):
// "" on any failure. `options.responseBytes` is used internally and must be null.
std::string WinHttpAnswer(const std::string& url, http::WinHttpOptions options = {});
// HttpRequestWinInet; the answer's bytes as text ("" on failure).
std::string WinInetAnswer(const std::string& url, const http::WinInetOptions& options = {});

// The proxy of every Binance request: platform::GetSettings().binance_proxy ("" direct).
std::string BinanceProxy();

}  // namespace exchanges
