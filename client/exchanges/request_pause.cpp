// The pauses after rate-limit answers. See request_pause.h.
#include "client/exchanges/request_pause.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <mutex>

#include "client/exchanges/exchange_time.h"
#include "client/store/program_state.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

using Clock = std::chrono::system_clock;

struct Run {
    int32_t limits = 0;  // limit answers in a row
    Clock::time_point until{};
    std::optional<Clock::time_point> reportedAt;
};

std::mutex g_mutex;
std::map<std::string, Run, std::less<>> g_runs;

// The value of "key" in a compact or spaced JSON text: what follows its colon, blanks skipped.
std::string_view ValueAfter(std::string_view body, std::string_view key) {
    const size_t at = body.find(key);
    if (at == std::string_view::npos) return {};
    size_t i = at + key.size();
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == ':')) ++i;
    return body.substr(i);
}

bool StartsWithNumber(std::string_view value, std::string_view number) {
    if (value.substr(0, number.size()) != number) return false;
    return value.size() == number.size() || !std::isdigit(static_cast<unsigned char>(value[number.size()]));
}

// Limit answers are a line of JSON; a balance list or a page is never one, and is not searched.
constexpr size_t kLongestLimitAnswer = 1024;

}  // namespace

std::string ExchangeOfHost(std::string_view host) {
    if (host.empty()) return {};
    const platform::Settings& settings = platform::GetSettings();
    if (host == settings.huobi_host) return vantorel::kHuobiName;
    if (host == settings.binance_host || host == settings.binance_web_host) return vantorel::kBinanceName;
    if (host == settings.fcoin_host) return vantorel::kFcoinName;
    if (host == settings.okex_host) return vantorel::kOkexName;
    return {};
}

bool IsLimitAnswer(std::string_view exchange, int status, std::string_view body) {
    if (status == 429 || status == 418) return true;
    if (body.size() > kLongestLimitAnswer) return false;
    if (exchange == vantorel::kBinanceName) return StartsWithNumber(ValueAfter(body, "\"code\""), "-1003");
    if (exchange == vantorel::kHuobiName) {
        const std::string_view code = ValueAfter(body, "\"err-code\"");
        const std::string_view word = code.substr(0, code.find(','));
        return word.find("too-many-request") != std::string_view::npos ||
               word.find("too-frequent") != std::string_view::npos;
    }
    if (exchange == vantorel::kFcoinName) return StartsWithNumber(ValueAfter(body, "\"status\""), "429");
    if (exchange == vantorel::kOkexName) return StartsWithNumber(ValueAfter(body, "\"error_code\""), "10001");
    return false;
}

std::optional<int64_t> RetryAfterSeconds(std::string_view headers) {
    constexpr std::string_view kName = "retry-after:";
    for (size_t start = 0; start < headers.size();) {
        size_t end = headers.find('\n', start);
        if (end == std::string_view::npos) end = headers.size();
        const std::string_view line = headers.substr(start, end - start);
        start = end + 1;
        if (line.size() <= kName.size()) continue;
        bool same = true;
        for (size_t i = 0; i < kName.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
        if (!same) continue;
        size_t i = kName.size();
        while (i < line.size() && line[i] == ' ') ++i;
        int64_t seconds = 0;
        size_t digits = 0;
        for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && digits < 9; ++i, ++digits)
            seconds = seconds * 10 + (line[i] - '0');
        // An HTTP date instead of seconds is not used by the exchanges; the growing pause applies.
        if (digits == 0) return std::nullopt;
        return seconds;
    }
    return std::nullopt;
}

std::optional<Clock::time_point> RequestsPausedUntil(std::string_view exchange) {
    if (exchange.empty()) return std::nullopt;
    const Clock::time_point now = ExchangeNow();
    std::lock_guard lock(g_mutex);
    const auto it = g_runs.find(exchange);
    if (it == g_runs.end() || it->second.until <= now) return std::nullopt;
    return it->second.until;
}

std::string RequestPauseText(Clock::time_point until) {
    // Rounded up, so the time shown is never before the pause ends.
    const std::time_t seconds = Clock::to_time_t(std::chrono::ceil<std::chrono::seconds>(until));
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto two = [](int value) {
        return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
    };
    return std::string(kRequestPausePrefix) + two(local.tm_hour) + ":" + two(local.tm_min) + ":" +
           two(local.tm_sec);
}

std::string RequestPauseReason(std::string_view exchange) {
    const auto until = RequestsPausedUntil(exchange);
    return until ? RequestPauseText(*until) : std::string();
}

LimitNote NoteExchangeAnswer(std::string_view exchange, bool limited, std::optional<int64_t> retry_after) {
    if (exchange.empty()) return {};
    const Clock::time_point now = ExchangeNow();
    std::lock_guard lock(g_mutex);
    auto it = g_runs.find(exchange);
    if (!limited) {
        if (it != g_runs.end()) it->second.limits = 0;
        return {};
    }
    if (it == g_runs.end()) it = g_runs.emplace(std::string(exchange), Run{}).first;
    Run& run = it->second;
    LimitNote note{true, false, run.until};
    if (run.limits == 0 && (!run.reportedAt || now - *run.reportedAt >= kLimitReportQuietPeriod)) {
        note.report = true;
        run.reportedAt = now;
    }
    // Answers to requests that were on their way when the pause began say nothing new.
    if (run.until > now && !retry_after) return note;
    int64_t seconds = 0;
    if (retry_after) {
        seconds = *retry_after;
    } else {
        seconds = kFirstLimitPauseSeconds;
        for (int32_t i = 0; i < run.limits && seconds < kLongestLimitPauseSeconds; ++i) seconds *= 2;
        if (seconds > kLongestLimitPauseSeconds) seconds = kLongestLimitPauseSeconds;
    }
    ++run.limits;
    run.until = std::max(run.until, now + std::chrono::seconds(seconds));
    note.until = run.until;
    return note;
}

void ResetRequestPauses() {
    std::lock_guard lock(g_mutex);
    g_runs.clear();
}

}  // namespace exchanges
