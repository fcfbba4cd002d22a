// The pauses after rate-limit answers. See request_pause.h.
#include "client/exchanges/request_pause.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace exchanges {
namespace {

using SystemClock = std::chrono::system_clock;

// Limit answers are a line of JSON; a balance list or a page is never one, and is not searched.
constexpr size_t kLongestLimitAnswer = 1024;

}  // namespace

// The first line whose name matches decides. A line matches when its first characters, lower-cased
// one by one, equal `name` and a colon follows directly, so `name` must itself be lower case.
// Spaces after the colon are skipped, then the digits are read. Example: "Retry-After: 30\r\n"
// gives 30, because the CR ends the digits.
std::optional<int64_t> HeaderNumber(std::string_view headers, std::string_view name) {
    for (size_t start = 0; start < headers.size();) {
        size_t end = headers.find('\n', start);
        if (end == std::string_view::npos) end = headers.size();
        const std::string_view line = headers.substr(start, end - start);
        start = end + 1;
        // A line no longer than the name, or with no colon right after it, cannot be this header;
        // the length test also keeps line[name.size()] in range.
        if (line.size() <= name.size() || line[name.size()] != ':') continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) == name[i];
        if (!same) continue;
        size_t i = name.size() + 1;
        while (i < line.size() && line[i] == ' ') ++i;
        int64_t value = 0;
        size_t digits = 0;
        // At most 12 digits are read, so the value stays below 10^12 and far from int64 overflow;
        // a longer number reads as its first 12 digits.
        for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && digits < 12;
             ++i, ++digits)
            value = value * 10 + (line[i] - '0');
        // A matching line with no digits gives nullopt at once, even when a later line of the same
        // name has a number.
        if (digits == 0) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<int64_t> RetryAfterSeconds(std::string_view headers) {
    return HeaderNumber(headers, "retry-after");
}

// Finds the first place `key` occurs anywhere in the body and returns everything after it, not
// only the value. Example: body {"code":-1003,"msg":"x"} with key "\"code\"" gives
// -1003,"msg":"x"}, which callers test with StartsWithNumber.
std::string_view LimitAnswerValue(std::string_view body, std::string_view key) {
    if (body.size() > kLongestLimitAnswer) return {};
    const size_t at = body.find(key);
    if (at == std::string_view::npos) return {};
    size_t i = at + key.size();
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == ':')) ++i;
    return body.substr(i);
}

// The byte after the prefix must not be a digit, so "-1003" matches "-1003," but "429" does not
// match "4290".
bool StartsWithNumber(std::string_view value, std::string_view number) {
    if (value.substr(0, number.size()) != number) return false;
    return value.size() == number.size() || !std::isdigit(static_cast<unsigned char>(value[number.size()]));
}

std::string PauseEndText(SystemClock::time_point until, SystemClock::time_point now) {
    // Rounded up, so the time shown is never before the pause ends.
    const std::time_t end = SystemClock::to_time_t(std::chrono::ceil<std::chrono::seconds>(until));
    // The day of `now` is compared with the day of the rounded end, by local year and day of the
    // year.
    const std::time_t today = SystemClock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    std::tm local{};
    std::tm local_now{};
    localtime_r(&end, &local);
    localtime_r(&today, &local_now);
    // Two digits with a leading zero, for the hour, minute and second fields.
    const auto two = [](int value) {
        return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
    };
    std::string text;
    if (local.tm_year != local_now.tm_year || local.tm_yday != local_now.tm_yday)
        text = std::to_string(local.tm_mon + 1) + "月" + std::to_string(local.tm_mday) + "日";
    return text + two(local.tm_hour) + ":" + two(local.tm_min) + ":" + two(local.tm_sec);
}

std::string RequestPauseText(SystemClock::time_point until, SystemClock::time_point now, bool ban) {
    return std::string(ban ? kIpBanPrefix : kRequestPausePrefix) + PauseEndText(until, now);
}

RequestPauses::RequestPauses(Clock now) : m_now(std::move(now)) {}

std::optional<RequestPauses::Pause> RequestPauses::PausedNow(EndpointGroup group) const {
    const SystemClock::time_point now = m_now();
    std::lock_guard lock(m_mutex);
    std::optional<Pause> pause;
    // A run holds only while its end is after now; of the exchange's run and the group's run, the
    // later end wins, with that run's ban flag.
    for (const Run* run : {&m_exchange, &m_groups[static_cast<size_t>(group)]})
        if (run->until > now && (!pause || run->until > pause->until)) pause = Pause{run->until, run->ban};
    return pause;
}

std::string RequestPauses::Reason(EndpointGroup group) const {
    const std::optional<Pause> pause = PausedNow(group);
    return pause ? RequestPauseText(pause->until, m_now(), pause->ban) : std::string();
}

std::optional<RequestPauses::Pause> RequestPauses::LongestPauseNow() const {
    const SystemClock::time_point now = m_now();
    std::lock_guard lock(m_mutex);
    std::optional<Pause> pause;
    const auto consider = [&](const Run& run) {
        if (run.until > now && (!pause || run.until > pause->until)) pause = Pause{run.until, run.ban};
    };
    consider(m_exchange);
    for (const Run& run : m_groups) consider(run);
    return pause;
}

// The clock is read once, before the lock, and that one time is used for every test and for the
// reason text.
LimitNote RequestPauses::Note(EndpointGroup group, LimitScope scope, std::optional<int64_t> retry_after,
                              const std::function<void(const SavedPause&)>& saved) {
    const SystemClock::time_point now = m_now();
    const bool limited = scope != LimitScope::kNone;
    const bool ban = scope == LimitScope::kBan;
    std::optional<SavedPause> save;
    LimitNote note;
    {
        std::lock_guard lock(m_mutex);
        if (!limited) {
            // Any answer that is not a limit ends the run of both the group and the exchange, so
            // the next limit answer starts again at the first pause.
            m_groups[static_cast<size_t>(group)].limits = 0;
            m_exchange.limits = 0;
            return {};
        }
        // A ban, or a limit of all the exchange's requests, names no endpoint: the whole exchange
        // waits.
        const std::optional<EndpointGroup> paused =
            scope == LimitScope::kGroup ? std::optional(group) : std::nullopt;
        Run& run = RunOf(paused);
        note = {true, ban, false, run.until, {}};
        std::optional<SystemClock::time_point>& reported = ban ? m_ban_reported_at : m_reported_at;
        // Report on a ban or on the first limit answer of a run, and only if the last report of
        // the same kind (ban or limit) was at least the quiet period ago.
        if ((ban || run.limits == 0) && (!reported || now - *reported >= kLimitReportQuietPeriod)) {
            note.report = true;
            reported = now;
        }
        // Answers to requests that were on their way when the pause began say nothing new.
        if (run.until > now && !retry_after) {
            note.reason = RequestPauseText(note.until, now, note.ban);
            return note;
        }
        int64_t seconds = kFirstLimitPauseSeconds;
        if (retry_after) {
            seconds = std::max<int64_t>(*retry_after, 0);
        } else {
            // Doubling per earlier answer in the run: 0 earlier gives 1 s, 3 give 8 s, 6 give 64
            // s, which is cut to 60 s. Retry-After is used as given (a negative value becomes 0),
            // capped only by kLongestPause.
            for (int32_t i = 0; i < run.limits && seconds < kLongestLimitPauseSeconds; ++i) seconds *= 2;
            seconds = std::min(seconds, kLongestLimitPauseSeconds);
        }
        const SystemClock::time_point until =
            now + std::min<SystemClock::duration>(std::chrono::seconds(seconds), kLongestPause);
        // Counted even when Retry-After set the length, so a later answer without it backs off
        // further.
        ++run.limits;
        // The end only grows; a shorter new end keeps the old end and ban flag and saves nothing.
        if (until > run.until) {
            run.until = until;
            run.ban = ban;
            save = SavedPause{paused, until, ban};
        }
        note.until = run.until;
    }
    // The reason is built and `saved` is called after the lock is released, so the callback runs
    // outside it.
    note.reason = RequestPauseText(note.until, now, note.ban);
    if (save && saved) saved(*save);
    return note;
}

void RequestPauses::Restore(const SavedPause& pause) {
    const SystemClock::time_point now = m_now();
    if (pause.until <= now) return;
    std::lock_guard lock(m_mutex);
    Run& run = RunOf(pause.group);
    const SystemClock::time_point until = std::min<SystemClock::time_point>(pause.until, now + kLongestPause);
    if (until <= run.until) return;
    run.until = until;
    run.ban = pause.ban;
    // A restored run counts as one limit answer already, so the next limit answer pauses for 2 s
    // and, unless it is a ban, is not reported as a new run.
    run.limits = std::max(run.limits, 1);
}

}  // namespace exchanges
