// The documented request limits of one exchange (limit_rules.h), kept before a request leaves.
//
// A read waits (through the owner's wait, which a stop ends) while it would take a window it
// shares with orders past kReadShare of the limit, or any other window past its limit; with 200
// tasks a pass simply takes longer. What an order waits for:
//
//   An order waits only for room under the exchange's order-count limits and under the weight
//   limits it counts against, in full; reads stop at 90% of a limit they share with orders.
//
// A request that waited is not sent as it was signed: its time stamp has aged (Binance refuses one
// older than 5 s), so it is signed again and asks again (kWaited; the transport does both). Where
// the exchange reports its own count in its answers' headers, the count used is the larger of that
// and this client's own. Any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "client/exchanges/limit_rules.h"

namespace exchanges {

// The part of a limit reads may use where orders count too; the rest is kept for orders.
inline constexpr double kReadShare = 0.9;

// What became of a request asked of the budget.
enum class BudgetTurn {
    kGo,       // counted: it goes now
    kWaited,   // it waited for room, nothing counted: sign it again and ask again
    kStopped,  // a stop ended the wait, nothing counted: it must not go
};

class RequestBudget {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Waits up to `ms` milliseconds of the clock; false when a stop ended the wait.
    using Wait = std::function<bool(int64_t ms)>;
    RequestBudget(const ExchangeLimitRules& rules, Clock now, Wait wait);

    // A read of `group` weighing `cost`: counted when its windows have room (within kReadShare of
    // the one it shares with orders), else waits until they have. `ticket`, when given, receives
    // what names the request to Answered.
    BudgetTurn TakeRead(EndpointGroup group, int cost, uint64_t* ticket = nullptr);
    // An order weighing `cost`: counted when every order-count window has room for one more and its
    // weight windows for its cost, else waits until they have.
    BudgetTurn TakeOrder(int cost, uint64_t* ticket = nullptr);
    // The request counted as `ticket` is over: it reached the exchange by now at the latest, and
    // is counted from now on (the time it was cleared may lie well before its arrival on a loaded
    // machine). Any ticket no longer counted is ignored.
    void Answered(uint64_t ticket);

    // The counts the exchange reported in an answer's headers (raw header block).
    void NoteCounts(std::string_view headers);

    // The exchange's published order-count limits (those with a limit replace the defaults).
    void SetOrderLimits(const std::vector<RateWindow>& limits);
    std::vector<RateWindow> OrderLimits() const;

    // A request is counted when it is cleared to go, and from its answer on (Answered): it reached
    // the exchange between the two, so the next one cleared a window later never arrives within
    // the window. The own count keeps each request longer than its window by a quarter of the
    // window, at most kArrivalMargin, for the exchange's own clock and a request not yet answered.
    static constexpr std::chrono::milliseconds kArrivalMargin{1000};
    static std::chrono::milliseconds ArrivalMargin(std::chrono::seconds window);

private:
    using TimePoint = std::chrono::system_clock::time_point;
    struct Window {
        RateWindow rate;
        std::chrono::milliseconds margin{ArrivalMargin(rate.window)};
        struct Spent {
            TimePoint at;
            int cost;
            uint64_t ticket;
        };
        std::deque<Spent> spent{};  // oldest first
        int sum = 0;
        // The exchange's own count in its current interval (`interval` since the epoch; -1 none)
        // and what was counted here since it came.
        int64_t reported = 0;
        int64_t interval = -1;
        int sinceReport = 0;

        void Drop(TimePoint now);
        int64_t Used(TimePoint now) const;
        void Count(TimePoint now, int cost, uint64_t ticket);
        // The entry of `ticket` is counted from `now`, in its place by time.
        void Recount(uint64_t ticket, TimePoint now);
        // How long until `cost` more fits under `cap`; 0 when it fits now.
        int64_t WaitMs(TimePoint now, int cost, int64_t cap) const;
    };
    BudgetTurn Take(EndpointGroup group, int cost, bool order, uint64_t* ticket);
    std::vector<RateWindow> OrderLimitsLocked() const;

    const ExchangeLimitRules& m_rules;
    Clock m_now;
    Wait m_wait;
    mutable std::mutex m_mutex;
    Window m_weight;                                   // every group together
    std::array<Window, kEndpointGroupCount> m_groups;  // each group apart
    std::vector<Window> m_orders;
    uint64_t m_next_ticket = 1;
};

}  // namespace exchanges
