// What an exchange documents of its request limits, as data its module fills (exchange_module.h):
// every endpoint the module requests with its group and weight, which answers say a request was
// over a limit and what they hold back, the limits themselves and the response headers in which
// the exchange reports its own count. ExchangeLimits (exchange_limits.h) keeps them.
//
// A request whose endpoint has no rule here is not sent (exchange_transport.h): every request a
// module makes is named in its table, and a test per module walks them all.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <span>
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

// One endpoint a module requests.
struct EndpointRule {
    int method;             // 0 GET, 1 POST
    std::string_view path;  // "/api/v3/order"; a "*" segment stands for any one ("/v2/orders/*")
    EndpointGroup group;
    int weight;  // what one request weighs against the windows; 0: not counted
};

// What a limit answer holds back until its pause ends (request_pause.h).
enum class LimitScope {
    kNone,      // not a limit answer
    kGroup,     // the endpoint group of its request
    kExchange,  // every request of the exchange: a limit counted for all of them (an IP's weight)
    kBan,       // every request: the exchange has banned this machine
};

struct ExchangeLimitRules {
    // What (status, body) says: kNone for any answer but the exchange's to a request over a limit.
    LimitScope (*limitAnswer)(int status, std::string_view body);
    // Every endpoint the module requests.
    std::span<const EndpointRule> endpoints;
    // A window over the weight of every group together (an IP's or a key's limit).
    RateWindow weight;
    // A window over the weight of each group apart (a limit per endpoint), by EndpointGroup.
    std::array<RateWindow, kEndpointGroupCount> groupWeight;
    // The limits of new orders until the exchange publishes its own (RequestBudget::
    // SetOrderLimits); what an order waits for: request_budget.h.
    std::array<RateWindow, 2> orders;
    // Response headers (lower case) with the exchange's own count of the weight in the current
    // interval of `weight`, and of the orders in the current interval of orders[0]; nullptr: none.
    const char* usedWeightHeader;
    const char* orderCountHeader;
};

// The rule of a request (method 0 GET, 1 POST) to `path_and_query` ("/api/v3/order?symbol=...",
// the query ignored); nullptr when the module names no such endpoint.
const EndpointRule* FindEndpointRule(const ExchangeLimitRules& rules, int method,
                                     std::string_view path_and_query);

}  // namespace exchanges
