// One exchange's request limits as this client keeps them: its pauses after limit answers
// (request_pause.h), its request budget (request_budget.h), both by the rules its module documents
// (limit_rules.h), and the last failed request, which the balance label shows as its tooltip.
//
// The owner makes one ExchangeLimitsSet (one ExchangeLimits per exchange) with its clock, its wait
// and where pauses are kept across a restart: the program makes one for its whole run
// (SetProgramLimits) and LinkedAccount hands it out with the account; an engine environment or a
// test may bring its own. A request reaches its exchange's limits through the account of the
// operation (ExchangeAccount::limits), which every request of the transport (exchange_transport.h)
// takes; one without them is not sent. Any thread.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/exchanges/limit_rules.h"
#include "client/exchanges/request_budget.h"
#include "client/exchanges/request_pause.h"
#include "platform/http_session.h"

namespace exchanges {

// Where pauses are kept across a restart (limit_pause_store.h keeps them in data.db).
class LimitPauseStore {
public:
    virtual ~LimitPauseStore() = default;
    // The pauses kept for `exchange`; nullopt when they cannot be read now (asked again later).
    virtual std::optional<std::vector<SavedPause>> Load(const std::string& exchange) = 0;
    // Keeps `pause` in place of the one of its exchange and group.
    virtual void Save(const std::string& exchange, const SavedPause& pause) = 0;
};

// The reason of a read turned away while connections to the exchange back off: kNoConnectionText,
// the words of the last failure in brackets (http/connect_failure_text.h) and, when given, the
// back-off's end ("无法连接到交易所（代理服务器拒绝连接），暂停至14:03:27"; PauseEndText).
inline constexpr const char* kUnreachablePauseEnd = "，暂停至";
std::string UnreachableText(platform::ConnectFailure why,
                            std::optional<std::chrono::system_clock::time_point> until,
                            std::chrono::system_clock::time_point now);

// `reason` without the end of the pause it names ("交易所限制请求频率", "交易所已封禁本机IP",
// "无法连接到交易所（连接被拒绝）"), for a window that shows it after the pause is over; nullopt
// when it names no pause's end.
std::optional<std::string> PauseReasonWithoutEnd(std::string_view reason);

// What holds a kind of request now, as a window shows it for as long as it lasts.
struct ShownHold {
    std::string reason;  // "" when nothing holds
    // How long until the end the reason names has passed and its text changes; 0: it names none.
    std::chrono::milliseconds changesIn{0};
    bool operator==(const ShownHold&) const = default;
};

class ExchangeLimits {
public:
    using Clock = RequestPauses::Clock;
    using Wait = RequestBudget::Wait;
    // `now`: nullptr for the exchange clock (ExchangeNow); `wait`: nullptr for
    // platform::WaitMilliseconds, ended by a stop; `store`: nullptr keeps pauses for this run only.
    ExchangeLimits(std::string exchange, const ExchangeLimitRules& rules, Clock now = nullptr,
                   Wait wait = nullptr, LimitPauseStore* store = nullptr);
    ExchangeLimits(const ExchangeLimits&) = delete;
    ExchangeLimits& operator=(const ExchangeLimits&) = delete;

    const std::string& exchange() const { return m_exchange; }
    const ExchangeLimitRules& rules() const { return m_rules; }
    RequestBudget& budget() { return m_budget; }

    // The pause that holds a request of `group` now, with the pauses of an earlier run restored
    // first. A kept end more than kLongestPause ahead (noted while the clock was ahead, or a data.db
    // from such a machine) is cut to kLongestPause from now and kept so in the store, so it does not
    // hold the exchange that long again from every start.
    std::optional<RequestPauses::Pause> PausedNow(EndpointGroup group);
    // Its reason ("" when none).
    std::string PauseReason(EndpointGroup group);
    // An answer of `group` came back (RequestPauses::Note); a new pause is kept in the store. A
    // limit of all the exchange's requests without a Retry-After lasts until its weight window's
    // interval ends (Binance counts a minute of the clock).
    LimitNote NoteAnswer(EndpointGroup group, LimitScope scope, std::optional<int64_t> retry_after);

    // Connections that could not be made (refused, no route, no proxy, a certificate or CA file
    // refused) back off as limit answers do: after such a failure reads are turned away for 1 s,
    // then 2, 4 ... 60 s for each further one in a row; a request that reached the exchange ends
    // the run. Orders are not held by it: an order that never left may go again. The cause of the
    // last failure stays with the back-off and is told by every read it turns away.
    // The reason of a read turned away now (UnreachableText with the end); "" when it may go.
    std::string UnreachableReason() const;
    // A request's connection was made (`made`), or could not be, for `why`.
    void NoteConnection(bool made, platform::ConnectFailure why = platform::ConnectFailure::kNone);

    // What holds the reads of `group` now, for a window that shows it while it lasts: the pause's
    // reason (a rate-limit pause of the group, a ban), else, while connections fail (a run that no
    // connection made has ended yet), UnreachableText with the back-off's end while it lies ahead
    // and without it once the next try is due. Pauses of an earlier run are restored first.
    ShownHold ReadHold(EndpointGroup group);
    // The pause of any group (or the exchange's) that ends last, pauses of an earlier run restored
    // first: what a start tells once.
    ShownHold LongestPause();

    // The last failed request ("host: reason"); "" before any.
    std::string LastFailure() const;
    // Makes `line` the last failure; true the first time this reason is seen (to write it once).
    bool RecordFailure(const std::string& line);

private:
    void RestoreOnce();

    const std::string m_exchange;
    const ExchangeLimitRules& m_rules;
    Clock m_now;
    RequestPauses m_pauses;
    RequestBudget m_budget;
    LimitPauseStore* m_store;
    mutable std::mutex m_mutex;
    bool m_restored = false;
    std::string m_last_failure;
    int32_t m_connect_failures = 0;  // in a row
    platform::ConnectFailure m_connect_cause = platform::ConnectFailure::kNone;  // of the last one
    std::chrono::system_clock::time_point m_unreachable_until{};
    std::set<std::string> m_reported;
};

// One ExchangeLimits per exchange module.
class ExchangeLimitsSet {
public:
    explicit ExchangeLimitsSet(ExchangeLimits::Clock now = nullptr, ExchangeLimits::Wait wait = nullptr,
                               LimitPauseStore* store = nullptr);
    // The limits of the exchange named `exchange` ("火币网", ...); nullptr for any other name.
    ExchangeLimits* Of(std::string_view exchange);

private:
    std::array<std::unique_ptr<ExchangeLimits>, 4> m_limits;
};

// The program's set, which LinkedAccount hands out (nullptr: none, and no request is sent).
void SetProgramLimits(ExchangeLimitsSet* limits);
ExchangeLimitsSet* ProgramLimits();

}  // namespace exchanges
