// Time for the exchange requests: the exchange clock, OLE dates, the time stamps the exchanges
// sign (13-digit milliseconds, Huobi's encoded ISO text) and date and time texts by picture.
//
// Time stamps come from the UTC clock in one reading (the exchanges want UTC; the machine's zone
// does not matter). Tests fix the clock with SetExchangeClock. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

}  // namespace exchanges
