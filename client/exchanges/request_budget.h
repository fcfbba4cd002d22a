// The documented request limits of the exchanges, kept before a request leaves.
//
//   Huobi    about 100 signed requests per API key in 10 seconds (the public market reads are
//            not counted);
//   Binance  1,200 request weight per IP in a minute, each endpoint weighing as documented:
//            ticker price 1, 24-hour ticker 1, candles 1, exchange info 10, account 10, order
//            state 2, new order 1.
//
// A read that would take the window past kReadShare of the limit waits (platform::
// WaitMilliseconds, so a stop ends it, and tests move an injected clock through the sleep hook)
// until enough of the window has passed; with 200 tasks a pass simply takes longer. An order never
// waits, its record is on disk already and its price was decided now, but it counts: the rest of
// the limit is kept for orders. FCoin and OKEX v1 document per-endpoint rates this client stays
// far below; they are not counted. Times are the exchange clock's. Any thread.
#pragma once

#include <chrono>
#include <string_view>

namespace exchanges {

// The part of a limit reads may use; the rest is kept for orders.
inline constexpr double kReadShare = 0.9;

struct RequestLimit {
    int limit = 0;  // 0: not counted
    std::chrono::seconds window{0};
};
// The documented limit of `exchange`'s requests; limit 0 when none is kept.
RequestLimit RequestLimitOf(std::string_view exchange);

// What the request to `url` (method 0 GET, 1 POST) costs against `exchange`'s limit; 0 when it
// is not counted.
int RequestCost(std::string_view exchange, int method, std::string_view url);

// A read of `cost`: waits until the window has room for it within kReadShare, then counts it.
// False (nothing counted) when a stop ended the wait: the read must not go.
bool TakeReadBudget(std::string_view exchange, int cost);

// An order of `cost` leaves now: counted, never held.
void CountOrder(std::string_view exchange, int cost);

// Forgets every count (tests).
void ResetRequestBudgets();

// Off: nothing is counted and no read waits. For benchmarks that measure the client's own cost
// against one fake exchange, whose passes the exchanges' limits would hold for seconds. On at start.
void KeepRequestBudgets(bool on);

}  // namespace exchanges
