// One exchange's limits and their owner's set. See exchange_limits.h.
#include "client/exchanges/exchange_limits.h"

#include <atomic>

#include "client/exchanges/account_read.h"
#include "client/exchanges/exchange_module.h"
#include "client/exchanges/exchange_time.h"
#include "client/http/connect_failure_text.h"
#include "platform/message_pump.h"

namespace exchanges {
namespace {

// Enough distinct failure reasons for a session; beyond it a new one replaces the tooltip but is
// not written again.
constexpr size_t kMaxReportedReasons = 64;

// Atomic, so one thread can set the program's set while others read it.
std::atomic<ExchangeLimitsSet*> g_program_limits{nullptr};

// Does not wait at all when a stop is already asked. Gives true only when no stop was asked either
// before or after the wait.
bool WaitUnlessStopped(int64_t ms) {
    if (platform::StopRequested()) return false;
    platform::WaitMilliseconds(ms);
    return !platform::StopRequested();
}

}  // namespace

// m_pauses and m_budget are built from m_now. This works only because m_now is declared before
// them; reordering the members would hand them an empty clock. m_rules is kept as a reference, so
// `rules` must outlive this object.
ExchangeLimits::ExchangeLimits(std::string exchange, const ExchangeLimitRules& rules, Clock now, Wait wait,
                               LimitPauseStore* store)
    : m_exchange(std::move(exchange)),
      m_rules(rules),
      m_now(now ? std::move(now) : Clock(ExchangeNow)),
      m_pauses(m_now),
      m_budget(rules, m_now, wait ? std::move(wait) : Wait(WaitUnlessStopped)),
      m_store(store) {}

// m_restored is set only after a load that succeeded. When the store returns nullopt, the next
// call tries again.
void ExchangeLimits::RestoreOnce() {
    if (!m_store) return;
    {
        std::lock_guard lock(m_mutex);
        if (m_restored) return;
    }
    // Read outside the lock: the store may wait for data.db. Two threads may both read; Restore
    // keeps the later end, so reading twice changes nothing.
    const std::optional<std::vector<SavedPause>> saved = m_store->Load(m_exchange);
    if (!saved) return;
    // Any kept end beyond now plus kLongestPause is cut to that point and written back, so later
    // starts read the shorter end.
    const std::chrono::system_clock::time_point longest = m_now() + kLongestPause;
    for (SavedPause pause : *saved) {
        if (pause.until > longest) {
            pause.until = longest;
            m_store->Save(m_exchange, pause);
        }
        m_pauses.Restore(pause);
    }
    std::lock_guard lock(m_mutex);
    m_restored = true;
}

std::optional<RequestPauses::Pause> ExchangeLimits::PausedNow(EndpointGroup group) {
    RestoreOnce();
    return m_pauses.PausedNow(group);
}

std::string ExchangeLimits::PauseReason(EndpointGroup group) {
    RestoreOnce();
    return m_pauses.Reason(group);
}

// Without a Retry-After, a whole-exchange limit lasts until the current window interval of the
// clock ends. For example, with a 60 s window and now_ms % 60000 = 45500, it gives (60000 - 45500
// + 999) / 1000 = 15 s. Exactly on a boundary it gives the full 60 s. The callback passes any
// pause that Note hands it to the store.
LimitNote ExchangeLimits::NoteAnswer(EndpointGroup group, LimitScope scope,
                                     std::optional<int64_t> retry_after) {
    const std::chrono::seconds window = m_rules.weight.window;
    if (scope == LimitScope::kExchange && !retry_after && window.count() > 0) {
        // The seconds left in the window's interval of the clock, rounded up.
        const int64_t now_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_now().time_since_epoch()).count();
        const int64_t length_ms = std::chrono::duration_cast<std::chrono::milliseconds>(window).count();
        retry_after = (length_ms - now_ms % length_ms + 999) / 1000;
    }
    return m_pauses.Note(group, scope, retry_after, [this](const SavedPause& pause) {
        if (m_store) m_store->Save(m_exchange, pause);
    });
}

std::string UnreachableText(platform::ConnectFailure why,
                            std::optional<std::chrono::system_clock::time_point> until,
                            std::chrono::system_clock::time_point now) {
    std::string text = kNoConnectionText;
    // Brackets are added only when the failure has words.
    if (const std::string_view words = http::ConnectFailureWords(why); !words.empty())
        text.append("（").append(words).append("）");
    if (until) text.append(kUnreachablePauseEnd).append(PauseEndText(*until, now));
    return text;
}

// A ban reason is cut to its prefix minus the trailing "至". A rate-limit or no-connection reason
// is cut just before kUnreachablePauseEnd, and gives nullopt when that marker is absent.
std::optional<std::string> PauseReasonWithoutEnd(std::string_view reason) {
    constexpr std::string_view kBanEnd = "至";
    const std::string_view ban = kIpBanPrefix;
    if (reason.starts_with(ban)) return std::string(ban.substr(0, ban.size() - kBanEnd.size()));
    if (!reason.starts_with(kRequestPausePrefix) && !reason.starts_with(kNoConnectionText))
        return std::nullopt;
    const size_t end = reason.find(kUnreachablePauseEnd);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(reason.substr(0, end));
}

// The clock is read before taking the lock. The result is "" when there is no failure in a row or
// the back-off has ended.
std::string ExchangeLimits::UnreachableReason() const {
    const std::chrono::system_clock::time_point now = m_now();
    std::lock_guard lock(m_mutex);
    if (m_connect_failures == 0 || now >= m_unreachable_until) return {};
    return UnreachableText(m_connect_cause, m_unreachable_until, now);
}

// A rate-limit pause or ban of the group wins over the connection back-off. Once the back-off's
// end has passed, the text loses its end and changesIn stays 0.
ShownHold ExchangeLimits::ReadHold(EndpointGroup group) {
    RestoreOnce();
    const std::chrono::system_clock::time_point now = m_now();
    const auto left = [&](std::chrono::system_clock::time_point until) {
        return std::chrono::ceil<std::chrono::milliseconds>(until - now);
    };
    if (const std::optional<RequestPauses::Pause> pause = m_pauses.PausedNow(group))
        return {RequestPauseText(pause->until, now, pause->ban), left(pause->until)};
    std::lock_guard lock(m_mutex);
    if (m_connect_failures == 0) return {};
    if (now >= m_unreachable_until) return {UnreachableText(m_connect_cause, std::nullopt, now), {}};
    return {UnreachableText(m_connect_cause, m_unreachable_until, now), left(m_unreachable_until)};
}

ShownHold ExchangeLimits::LongestPause() {
    RestoreOnce();
    const std::chrono::system_clock::time_point now = m_now();
    const std::optional<RequestPauses::Pause> pause = m_pauses.LongestPauseNow();
    if (!pause) return {};
    return {RequestPauseText(pause->until, now, pause->ban),
            std::chrono::ceil<std::chrono::milliseconds>(pause->until - now)};
}

// Back-off by failures already in a row: 0→1 s, 1→2, 2→4, 3→8, 4→16, 5→32, and from 6 on
// kLongestLimitPauseSeconds. The ≥6 branch keeps the shift below 6. A success resets only the
// count; the stale end is ignored because readers check the count first.
void ExchangeLimits::NoteConnection(bool made, platform::ConnectFailure why) {
    std::lock_guard lock(m_mutex);
    if (made) {
        m_connect_failures = 0;
        return;
    }
    m_connect_cause = why;
    const int64_t seconds =
        m_connect_failures >= 6 ? kLongestLimitPauseSeconds
                                : std::min<int64_t>(kLongestLimitPauseSeconds, int64_t{1} << m_connect_failures);
    ++m_connect_failures;
    m_unreachable_until = m_now() + std::chrono::seconds(seconds);
}

std::string ExchangeLimits::LastFailure() const {
    std::lock_guard lock(m_mutex);
    return m_last_failure;
}

// m_last_failure is always replaced. Once 64 distinct reasons are stored, the function gives false
// even for an unseen one.
bool ExchangeLimits::RecordFailure(const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_last_failure = line;
    return m_reported.size() < kMaxReportedReasons && m_reported.insert(line).second;
}

ExchangeLimitsSet::ExchangeLimitsSet(ExchangeLimits::Clock now, ExchangeLimits::Wait wait,
                                     LimitPauseStore* store) {
    // The order of this list fills the four slots of m_limits. Every entry shares the same clock,
    // wait and store.
    const ExchangeModule* modules[] = {&HuobiModule(), &BinanceModule(), &FcoinModule(), &OkexModule()};
    for (size_t i = 0; i < m_limits.size(); ++i)
        m_limits[i] =
            std::make_unique<ExchangeLimits>(modules[i]->name, modules[i]->limits, now, wait, store);
}

ExchangeLimits* ExchangeLimitsSet::Of(std::string_view exchange) {
    for (const std::unique_ptr<ExchangeLimits>& limits : m_limits)
        if (!exchange.empty() && limits->exchange() == exchange) return limits.get();
    return nullptr;
}

void SetProgramLimits(ExchangeLimitsSet* limits) { g_program_limits.store(limits); }

ExchangeLimitsSet* ProgramLimits() { return g_program_limits.load(); }

}  // namespace exchanges
