// What an exchange documents of its request limits, as data its module fills (exchange_module.h):
// which answers say a request was over a limit, which endpoint group a request belongs to, what
// it weighs, the limits themselves and the response headers in which the exchange reports its own
// count. ExchangeLimits (exchange_limits.h) keeps them.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace exchanges {

// The endpoints an exchange limits apart: a limit answer pauses the group its request was in.
enum class EndpointGroup : int {
    kOrders = 0,        // new orders
    kAccount = 1,       // balances, the account id
    kOrderQueries = 2,  // the state of one order
    kMarketData = 3,    // prices, candles, symbol lists
};
inline constexpr size_t kEndpointGroupCount = 4;

// At most `limit` (requests or weight) in any `window`; limit 0: none kept.
struct RateWindow {
    int limit = 0;
    std::chrono::seconds window{0};
    bool operator==(const RateWindow&) const = default;
};

struct ExchangeLimitRules {
    // True when (status, body) is the exchange's answer to a request over its limit.
    bool (*isLimitAnswer)(int status, std::string_view body);
    // The group of a request (method 0 GET, 1 POST) to `path_and_query` ("/api/v3/order?...").
    EndpointGroup (*groupOf)(int method, std::string_view path_and_query);
    // What the request weighs against `weight`; 0: not counted.
    int (*weightOf)(int method, std::string_view path_and_query);
    RateWindow weight;
    // The weight window applies to each endpoint group apart (a limit per endpoint).
    bool weightPerGroup;
    // The limits of new orders until the exchange publishes its own (ExchangeLimits::
    // SetOrderLimits); an order waits for these and nothing else.
    std::array<RateWindow, 2> orders;
    // Response headers (lower case) with the exchange's own count of the weight in the current
    // interval of `weight`, and of the orders in the current interval of orders[0]; nullptr: none.
    const char* usedWeightHeader;
    const char* orderCountHeader;
};

}  // namespace exchanges
