// The request limits kept before a request leaves. See request_budget.h.
#include "client/exchanges/request_budget.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "client/exchanges/exchange_time.h"
#include "client/store/program_state.h"
#include "platform/message_pump.h"

namespace exchanges {
namespace {

using Clock = std::chrono::system_clock;

struct Window {
    std::deque<std::pair<Clock::time_point, int>> spent;  // oldest first
    int sum = 0;

    void Drop(Clock::time_point now, std::chrono::seconds length) {
        while (!spent.empty() && now - spent.front().first >= length) {
            sum -= spent.front().second;
            spent.pop_front();
        }
    }
};

std::atomic<bool> g_on{true};
std::mutex g_mutex;
std::map<std::string, Window, std::less<>> g_windows;

Window& WindowOf(std::string_view exchange) {
    auto it = g_windows.find(exchange);
    if (it == g_windows.end()) it = g_windows.emplace(std::string(exchange), Window{}).first;
    return it->second;
}

std::string_view PathOf(std::string_view url) {
    const size_t scheme = url.find("://");
    const size_t start = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (start == std::string_view::npos) return {};
    const std::string_view path = url.substr(start);
    return path.substr(0, path.find('?'));
}

}  // namespace

RequestLimit RequestLimitOf(std::string_view exchange) {
    if (exchange == vantorel::kHuobiName) return {100, std::chrono::seconds(10)};
    if (exchange == vantorel::kBinanceName) return {1200, std::chrono::seconds(60)};
    return {};
}

int RequestCost(std::string_view exchange, int method, std::string_view url) {
    // Every signed Huobi request carries its signature in the query.
    if (exchange == vantorel::kHuobiName) return url.find("Signature=") != std::string_view::npos ? 1 : 0;
    if (exchange != vantorel::kBinanceName) return 0;
    const std::string_view path = PathOf(url);
    if (path == "/api/v3/account" || path == "/api/v3/exchangeInfo") return 10;
    if (path == "/api/v3/order") return method == 1 ? 1 : 2;
    if (path.starts_with("/api/")) return 1;
    return 0;
}

bool TakeReadBudget(std::string_view exchange, int cost) {
    const RequestLimit limit = RequestLimitOf(exchange);
    if (cost <= 0 || limit.limit == 0 || !g_on.load()) return true;
    const int share = static_cast<int>(limit.limit * kReadShare);
    while (true) {
        int64_t wait_ms = 0;
        {
            const Clock::time_point now = ExchangeNow();
            std::lock_guard lock(g_mutex);
            Window& window = WindowOf(exchange);
            window.Drop(now, limit.window);
            if (window.sum + cost <= share || window.spent.empty()) {
                window.spent.emplace_back(now, cost);
                window.sum += cost;
                return true;
            }
            // Until the oldest count leaves the window (at least a millisecond, so time moves).
            wait_ms = std::chrono::ceil<std::chrono::milliseconds>(window.spent.front().first + limit.window - now)
                          .count();
        }
        if (platform::StopRequested()) return false;
        const Clock::time_point before = ExchangeNow();
        platform::WaitMilliseconds(std::max<int64_t>(wait_ms, 1));
        if (platform::StopRequested()) return false;
        // A clock that stands still (a test's fixed time) would never free the window.
        if (ExchangeNow() == before) {
            CountOrder(exchange, cost);
            return true;
        }
    }
}

void CountOrder(std::string_view exchange, int cost) {
    const RequestLimit limit = RequestLimitOf(exchange);
    if (cost <= 0 || limit.limit == 0 || !g_on.load()) return;
    const Clock::time_point now = ExchangeNow();
    std::lock_guard lock(g_mutex);
    Window& window = WindowOf(exchange);
    window.Drop(now, limit.window);
    window.spent.emplace_back(now, cost);
    window.sum += cost;
}

void KeepRequestBudgets(bool on) { g_on.store(on); }

void ResetRequestBudgets() {
    std::lock_guard lock(g_mutex);
    g_windows.clear();
}

}  // namespace exchanges
