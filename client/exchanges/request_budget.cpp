// The request limits kept before a request leaves. See request_budget.h.
#include "client/exchanges/request_budget.h"

#include <algorithm>

#include "client/exchanges/request_pause.h"

namespace exchanges {
namespace {

int64_t IntervalOf(std::chrono::system_clock::time_point time, std::chrono::seconds length) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() /
           std::chrono::duration_cast<std::chrono::milliseconds>(length).count();
}

}  // namespace

std::chrono::milliseconds RequestBudget::ArrivalMargin(std::chrono::seconds window) {
    return std::min<std::chrono::milliseconds>(kArrivalMargin, std::chrono::milliseconds(window) / 4);
}

void RequestBudget::Window::Drop(TimePoint now) {
    while (!spent.empty() && now - spent.front().at >= rate.window + margin) {
        sum -= spent.front().cost;
        spent.pop_front();
    }
}

int64_t RequestBudget::Window::Used(TimePoint now) const {
    int64_t used = sum;
    if (interval >= 0 && interval == IntervalOf(now, rate.window))
        used = std::max(used, reported + sinceReport);
    return used;
}

void RequestBudget::Window::Recount(uint64_t ticket, TimePoint now) {
    for (auto it = spent.rbegin(); it != spent.rend(); ++it) {
        if (it->ticket != ticket) continue;
        if (it->at >= now) return;
        const Spent moved{now, it->cost, ticket};
        spent.erase(std::next(it).base());
        auto place = spent.end();
        while (place != spent.begin() && std::prev(place)->at > now) --place;
        spent.insert(place, moved);
        return;
    }
}

void RequestBudget::Window::Count(TimePoint now, int cost, uint64_t ticket) {
    spent.push_back({now, cost, ticket});
    sum += cost;
    if (interval >= 0 && interval == IntervalOf(now, rate.window)) sinceReport += cost;
}

int64_t RequestBudget::Window::WaitMs(TimePoint now, int cost, int64_t cap) const {
    using std::chrono::milliseconds;
    int64_t wait = 0;
    // The exchange's count frees at the end of its interval.
    if (interval >= 0 && interval == IntervalOf(now, rate.window) && reported + sinceReport + cost > cap) {
        const int64_t length = std::chrono::duration_cast<milliseconds>(rate.window).count();
        const int64_t now_ms = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
        wait = (interval + 1) * length - now_ms;
    }
    // The own count frees as its oldest entries leave the window.
    if (sum + cost > cap) {
        int64_t freed = sum;
        for (const auto& [time, spent_cost, ticket] : spent) {
            freed -= spent_cost;
            if (freed + cost <= cap) {
                wait = std::max<int64_t>(
                    wait, std::chrono::ceil<milliseconds>(time + rate.window + margin - now).count());
                break;
            }
        }
    }
    return wait;
}

RequestBudget::RequestBudget(const ExchangeLimitRules& rules, Clock now, Wait wait)
    : m_rules(rules), m_now(std::move(now)), m_wait(std::move(wait)), m_weight{rules.weight} {
    for (size_t i = 0; i < kEndpointGroupCount; ++i) m_groups[i] = Window{rules.groupWeight[i]};
    for (const RateWindow& rate : rules.orders)
        if (rate.limit > 0) m_orders.push_back(Window{rate});
}

BudgetTurn RequestBudget::TakeRead(EndpointGroup group, int cost, uint64_t* ticket) {
    return Take(group, cost, false, ticket);
}

BudgetTurn RequestBudget::TakeOrder(int cost, uint64_t* ticket) {
    return Take(EndpointGroup::kOrders, cost, true, ticket);
}

void RequestBudget::Answered(uint64_t ticket) {
    const TimePoint now = m_now();
    std::lock_guard lock(m_mutex);
    m_weight.Recount(ticket, now);
    for (Window& window : m_groups) window.Recount(ticket, now);
    for (Window& window : m_orders) window.Recount(ticket, now);
}

BudgetTurn RequestBudget::Take(EndpointGroup group, int cost, bool order, uint64_t* ticket) {
    int64_t wait_ms = 0;
    {
        const TimePoint now = m_now();
        std::lock_guard lock(m_mutex);
        // The window of every group is shared with orders: a read leaves them the rest of it. A
        // group's own window is an order's alone or a read's alone.
        Window& all = m_weight;
        Window& own = m_groups[static_cast<size_t>(group)];
        const bool weighed_all = cost > 0 && all.rate.limit > 0;
        const bool weighed_own = cost > 0 && own.rate.limit > 0;
        if (weighed_all) {
            all.Drop(now);
            const int64_t cap = order ? all.rate.limit : static_cast<int64_t>(all.rate.limit * kReadShare);
            wait_ms = all.WaitMs(now, cost, cap);
        }
        if (weighed_own) {
            own.Drop(now);
            wait_ms = std::max(wait_ms, own.WaitMs(now, cost, own.rate.limit));
        }
        if (order) {
            for (Window& window : m_orders) {
                window.Drop(now);
                wait_ms = std::max(wait_ms, window.WaitMs(now, 1, window.rate.limit));
            }
        }
        if (wait_ms <= 0) {
            const uint64_t counted = m_next_ticket++;
            if (weighed_all) all.Count(now, cost, counted);
            if (weighed_own) own.Count(now, cost, counted);
            if (order)
                for (Window& window : m_orders) window.Count(now, 1, counted);
            if (ticket) *ticket = counted;
            return BudgetTurn::kGo;
        }
    }
    return m_wait(wait_ms) ? BudgetTurn::kWaited : BudgetTurn::kStopped;
}

void RequestBudget::NoteCounts(std::string_view headers) {
    const std::optional<int64_t> weight =
        m_rules.usedWeightHeader ? HeaderNumber(headers, m_rules.usedWeightHeader) : std::nullopt;
    const std::optional<int64_t> orders =
        m_rules.orderCountHeader ? HeaderNumber(headers, m_rules.orderCountHeader) : std::nullopt;
    if (!weight && !orders) return;
    const TimePoint now = m_now();
    std::lock_guard lock(m_mutex);
    const auto note = [now](Window& window, int64_t count) {
        const int64_t interval = IntervalOf(now, window.rate.window);
        // An answer that was on its way says less than one already noted in this interval.
        if (interval == window.interval && count < window.reported + window.sinceReport) return;
        window.reported = count;
        window.interval = interval;
        window.sinceReport = 0;
    };
    if (weight && m_weight.rate.limit > 0) note(m_weight, *weight);
    if (orders && !m_orders.empty()) note(m_orders[0], *orders);
}

void RequestBudget::SetOrderLimits(const std::vector<RateWindow>& limits) {
    std::vector<RateWindow> kept;
    for (const RateWindow& rate : limits)
        if (rate.limit > 0 && rate.window.count() > 0) kept.push_back(rate);
    if (kept.empty()) return;
    // The shortest first: the exchange's count header reports the shortest interval.
    std::sort(kept.begin(), kept.end(),
              [](const RateWindow& a, const RateWindow& b) { return a.window < b.window; });
    std::lock_guard lock(m_mutex);
    if (kept == OrderLimitsLocked()) return;
    std::vector<Window> windows;
    for (const RateWindow& rate : kept) {
        Window window{rate};
        // What was counted against a window of the same length stays counted.
        for (const Window& old : m_orders)
            if (old.rate.window == rate.window) {
                window = old;
                window.rate = rate;
            }
        windows.push_back(std::move(window));
    }
    m_orders = std::move(windows);
}

std::vector<RateWindow> RequestBudget::OrderLimits() const {
    std::lock_guard lock(m_mutex);
    return OrderLimitsLocked();
}

std::vector<RateWindow> RequestBudget::OrderLimitsLocked() const {
    std::vector<RateWindow> limits;
    for (const Window& window : m_orders) limits.push_back(window.rate);
    return limits;
}

}  // namespace exchanges
