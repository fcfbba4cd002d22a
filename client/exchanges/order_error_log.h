// The log of refused orders: one Error_Info row in data.db and one line at the top of Error.txt
// in the data folder, newest first.
//
// The row keeps the exchange's answer as base64 of its GBK bytes (client/store/error_log_store.h
// writes it); an answer longer than kLoggedAnswerBytes is kept as its start and its length, in the
// row and in the line alike. The file is UTF-8, one line per refusal (line breaks inside a value
// become blanks), and is replaced as a whole: the new text is written to an unnamed file in the
// same folder, made durable, named and renamed over the old one, so a kill leaves either the old
// log or the new one, never a cut one, and no temporary file behind (one named in the last instant
// is removed by the next logging). A line that would take the file past kErrorLogBound first moves
// it to Error.txt.1 (replacing the one moved there before) and starts a new one, so a logging, which
// may run on the trading thread, never rewrites more than the bound. Loggings from the worker and
// the UI thread are serialised.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace exchanges {

inline constexpr const char* kErrorLogFileName = "Error.txt";
// The older lines, once Error.txt has reached its bound: Error.txt + this.
inline constexpr const char* kErrorLogOlderSuffix = ".1";
// Error.txt's bound in bytes.
inline constexpr size_t kErrorLogBound = 1024 * 1024;
// How much of an exchange's answer a log entry keeps.
inline constexpr size_t kLoggedAnswerBytes = 4096;
// The object of every refused order ("区间交易").
inline constexpr const char* kErrorLogObject = "区间交易";

// The time of a log line from a local calendar time: "2018年6月5日" followed by "9时30分7秒",
// "10时5分", "10时" or nothing, as the last non-zero of hour, minute and second decides. Numbers
// carry no leading zeros.
std::string FormatErrorLogTime(const std::tm& local);

// `answer` when it is at most kLoggedAnswerBytes long; else its first kLoggedAnswerBytes (fewer
// when the cut would split a UTF-8 character) and a note of its whole length:
// "……（应答共5242880字节，只记录前4096字节）".
std::string BoundedAnswer(std::string_view answer);

// platform::DataDirectory() + "/Error.txt".
std::string ErrorLogPath();

// Records one refused order: the Error_Info row on vantorel::Globals().TaskDatabase() and the
// line at the top of Error.txt (written even when the row is not). `content` is the exchange's
// answer as received (UTF-8). The time is the local time of the exchange clock (SetExchangeClock).
// Returns true when the row was stored. Any thread.
bool LogOrderError(const std::string& object, const std::string& currency, const std::string& market,
                   const std::string& attribute, const std::string& content, const std::string& parameter);

}  // namespace exchanges
