// The pause of one exchange's requests after its answer to a request over its rate limit.
//
// Every exchange turns away requests beyond its limit, and some punish a client that keeps
// sending: Binance bans the IP (HTTP 418, from 2 minutes up to 3 days) after repeated 429s. So the
// first limit answer pauses every request to that exchange, reads and orders alike: for the
// answer's Retry-After when it gives one, else for a pause that grows with each limit answer in a
// row (1, 2, 4 ... 60 seconds). While the pause lasts no request leaves: the transport
// (exchange_transport.h) turns each away at once with the pause's reason. The first answer that
// is not a limit answer ends the run of pauses.
//
// The limit answers, by each exchange's documentation:
//   every exchange   HTTP 429 (too many requests) or 418 (Binance: the IP is banned)
//   Binance          {"code":-1003,...} (too much request weight)
//   Huobi            an error answer whose err-code names too many or too frequent requests
//   FCoin            {"status":429,...}
//   OKEX v1          {"result":false,"error_code":10001} (request frequency over the limit)
//
// A run of pauses is reported once: a line on stderr and one row of the error log
// (order_error_log.h); a run that starts within kLimitReportQuietPeriod of the last report (a
// limited endpoint while the others answer) is the same trouble and is not reported again. The
// balance label's tooltip shows the pause as the last failure while it lasts. Times are the exchange clock's
// (SetExchangeClock), so tests move through minutes at once. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace exchanges {

inline constexpr int64_t kFirstLimitPauseSeconds = 1;
inline constexpr int64_t kLongestLimitPauseSeconds = 60;
inline constexpr std::chrono::minutes kLimitReportQuietPeriod{10};
// The reason of a request turned away during a pause: this, then the local time it ends
// ("交易所限制请求频率，暂停至14:03:27").
inline constexpr const char* kRequestPausePrefix = "交易所限制请求频率，暂停至";
// The error log's attribute of the row that reports a run of pauses.
inline constexpr const char* kRequestPauseLogAttribute = "请求频率限制";

// The exchange name ("火币网", ...) whose configured host is `host`; "" for any other host.
std::string ExchangeOfHost(std::string_view host);

// True when (status, body) is `exchange`'s answer to a request over its limit (the table above).
bool IsLimitAnswer(std::string_view exchange, int status, std::string_view body);

// The whole seconds of a "Retry-After:" line in a raw header block (any letter case); nullopt
// without one, or when it is not a number of seconds.
std::optional<int64_t> RetryAfterSeconds(std::string_view headers);

// The pause of `exchange` now: its end, or nullopt when its requests may go.
std::optional<std::chrono::system_clock::time_point> RequestsPausedUntil(std::string_view exchange);

// kRequestPausePrefix and the local time of `until` ("HH:MM:SS").
std::string RequestPauseText(std::chrono::system_clock::time_point until);

// The reason of `exchange`'s pause now; "" when it has none.
std::string RequestPauseReason(std::string_view exchange);

// What NoteExchangeAnswer made of an answer.
struct LimitNote {
    bool limited = false;     // a limit answer: the exchange is paused
    bool report = false;      // ... and it began a run of pauses to report
    std::chrono::system_clock::time_point until{};
};

// An answer came back from `exchange`. A limit answer pauses it until now + `retry_after`, or
// now + the run's next growing pause; an answer to a request sent before the pause began never
// shortens it. Any other answer ends the run.
LimitNote NoteExchangeAnswer(std::string_view exchange, bool limited, std::optional<int64_t> retry_after);

// Forgets every pause (tests).
void ResetRequestPauses();

}  // namespace exchanges
