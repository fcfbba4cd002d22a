// The log of refused orders: one Error_Info row in data.db and one line at the top of Error.txt
// in the data folder, newest first.
//
// The row keeps the exchange's answer as base64 of its GBK bytes (client/store/error_log_store.h
// writes it). The file is UTF-8, one line per refusal (line breaks inside a value become blanks),
// and is replaced as a whole: the new text is written to an unnamed file in the same folder, made
// durable, named and renamed over the old one, so a kill leaves either the old log or the new one,
// never a cut one, and no temporary file behind (one named in the last instant is removed by the
// next logging). Loggings from the worker and the UI thread are serialised.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace exchanges {

inline constexpr const char* kErrorLogFileName = "Error.txt";
// The object of every refused order ("区间交易").
inline constexpr const char* kErrorLogObject = "区间交易";

// The time of a log line from a local calendar time: "2018年6月5日" followed by "9时30分7秒",
// "10时5分", "10时" or nothing, as the last non-zero of hour, minute and second decides. Numbers
// carry no leading zeros.
std::string FormatErrorLogTime(const std::tm& local);

// platform::DataDirectory() + "/Error.txt".
std::string ErrorLogPath();

// Records one refused order: the Error_Info row on vantorel::Globals().TaskDatabase() and the
// line at the top of Error.txt (written even when the row is not). `content` is the exchange's
// answer as received (UTF-8). The time is the local time of the exchange clock (SetExchangeClock).
// Returns true when the row was stored. Any thread.
bool LogOrderError(const std::string& object, const std::string& currency, const std::string& market,
                   const std::string& attribute, const std::string& content, const std::string& parameter);

}  // namespace exchanges
