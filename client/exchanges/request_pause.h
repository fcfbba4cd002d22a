// The pauses of one exchange's requests after its answers to requests over its rate limits.
//
// Every exchange turns away requests beyond its limit, and some punish a client that keeps
// sending: Binance bans the IP (HTTP 418, from 2 minutes up to 3 days) after repeated 429s. A
// limit answer pauses the endpoint group its request was in (orders, account, order queries,
// market data; limit_rules.h): for the answer's Retry-After when it gives one, else for a pause
// that grows with each limit answer of that group in a row (1, 2, 4 ... 60 seconds). Only an
// answer from the same group ends the run, so a limited balance endpoint keeps backing off while
// the prices answer. A ban (Binance's 418), and a limit the exchange counts over all its requests
// (Binance's weight of the IP), pause every request to the exchange. While a pause
// lasts no request of it leaves: the transport (exchange_transport.h) turns each away at once with
// the pause's reason. No pause is longer than kLongestPause (Binance's longest ban).
//
// A run of pauses is reported once: a line on stderr and one row of the error log
// (order_error_log.h); a run that starts within kLimitReportQuietPeriod of the last report (another
// limited endpoint) is the same trouble and is not reported again. A ban is its own report, told
// whatever 429s were told before it, and again only after the quiet period. Times are the owner's
// clock. Any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "client/exchanges/limit_rules.h"

namespace exchanges {

inline constexpr int64_t kFirstLimitPauseSeconds = 1;
inline constexpr int64_t kLongestLimitPauseSeconds = 60;
inline constexpr std::chrono::hours kLongestPause{72};
inline constexpr std::chrono::minutes kLimitReportQuietPeriod{10};
// The reason of a request turned away during a pause: this, then when it ends (PauseEndText:
// "交易所限制请求频率，暂停至14:03:27", "交易所限制请求频率，暂停至12月18日14:03:27").
inline constexpr const char* kRequestPausePrefix = "交易所限制请求频率，暂停至";
// The same during an IP ban ("交易所已封禁本机IP至12月18日13:53:58").
inline constexpr const char* kIpBanPrefix = "交易所已封禁本机IP至";
// The error log's attributes of the rows that report a run of pauses and a ban.
inline constexpr const char* kRequestPauseLogAttribute = "请求频率限制";
inline constexpr const char* kIpBanLogAttribute = "IP封禁";
// The HTTP status of Binance's IP ban.
inline constexpr int kIpBanStatus = 418;

// The whole number at the start of the value of the header `name` (lower case, "retry-after") in a
// raw header block (names in any letter case); nullopt without one, or when it is not a number.
std::optional<int64_t> HeaderNumber(std::string_view headers, std::string_view name);
// The seconds of a "Retry-After:" header; an HTTP date is not used by the exchanges.
std::optional<int64_t> RetryAfterSeconds(std::string_view headers);

// For the modules' limit answers: the text after "key": in a JSON answer of one line, blanks
// skipped ("" without the key, or for an answer too long to be one).
std::string_view LimitAnswerValue(std::string_view body, std::string_view key);
// True when `value` starts with `number` and no further digit.
bool StartsWithNumber(std::string_view value, std::string_view number);

// When a pause ends, in local time rounded up to the second (so it is never before the end):
// "HH:MM:SS" when that falls on the local date of `now`, else with its date before it
// ("12月18日13:53:58"), so a pause that ends on another day never reads as one already over.
std::string PauseEndText(std::chrono::system_clock::time_point until,
                         std::chrono::system_clock::time_point now);
// kRequestPausePrefix (kIpBanPrefix for a ban) and PauseEndText.
std::string RequestPauseText(std::chrono::system_clock::time_point until,
                             std::chrono::system_clock::time_point now, bool ban = false);

// What RequestPauses::Note made of an answer.
struct LimitNote {
    bool limited = false;  // a limit answer: its group or the exchange is paused
    bool ban = false;      // ... by an IP ban
    bool report = false;   // ... and it is to be reported
    std::chrono::system_clock::time_point until{};
    std::string reason;  // RequestPauseText of the pause, as the answer's time tells it ("" when not limited)
};

// A pause kept in data.db: its group (nullopt: the whole exchange) and its end.
struct SavedPause {
    std::optional<EndpointGroup> group;
    std::chrono::system_clock::time_point until{};
    bool ban = false;
};

class RequestPauses {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit RequestPauses(Clock now);

    // The end of the pause that holds a request of `group` now (the group's or the exchange's),
    // and whether it is a ban; nullopt when it may go.
    struct Pause {
        std::chrono::system_clock::time_point until;
        bool ban = false;
    };
    std::optional<Pause> PausedNow(EndpointGroup group) const;
    // Its reason ("" when none).
    std::string Reason(EndpointGroup group) const;
    // Of all the pauses now (every group's and the exchange's), the one that ends last.
    std::optional<Pause> LongestPauseNow() const;

    // An answer came back to a request of `group`. A limit answer (`scope` other than kNone)
    // pauses what its scope says (the group; the exchange for a ban and for a limit of all its
    // requests) until now + `retry_after` or the run's next growing pause; an answer to a request
    // sent before the pause began never shortens it. Any other answer ends the group's run.
    // `saved` is told each new end (to keep it across a restart).
    LimitNote Note(EndpointGroup group, LimitScope scope, std::optional<int64_t> retry_after,
                   const std::function<void(const SavedPause&)>& saved = nullptr);

    // A pause of an earlier run, cut to kLongestPause from now; ignored when it has passed.
    void Restore(const SavedPause& pause);

private:
    struct Run {
        int32_t limits = 0;  // limit answers in a row
        std::chrono::system_clock::time_point until{};
        bool ban = false;
    };
    Run& RunOf(std::optional<EndpointGroup> group) {
        return group ? m_groups[static_cast<size_t>(*group)] : m_exchange;
    }

    Clock m_now;
    mutable std::mutex m_mutex;
    std::array<Run, kEndpointGroupCount> m_groups{};
    Run m_exchange;
    std::optional<std::chrono::system_clock::time_point> m_reported_at;
    std::optional<std::chrono::system_clock::time_point> m_ban_reported_at;
};

}  // namespace exchanges
