// What became of one order request, as the trading engine reads it.
//
//   accepted  the exchange booked it and named its order id;
//   refused   the exchange answered with its own refusal, or the request provably never left;
//   unknown   the request may have reached the exchange and no definite refusal came back (no
//             answer, a cut or unreadable body, an HTTP 5xx, Binance -1006/-1007, an HTML page).
// An unknown order is never sent again: the engine counts it as placed but unconfirmed.
#pragma once

#include <string>

namespace exchanges {

struct OrderOutcome {
    enum class Kind { Accepted, Refused, Unknown };
    Kind kind = Kind::Refused;
    std::string orderId;  // Accepted: the exchange's order id
    std::string reason;   // Refused / Unknown: the exchange's text or ours, for people

    bool accepted() const { return kind == Kind::Accepted; }
    bool refused() const { return kind == Kind::Refused; }
    bool unknown() const { return kind == Kind::Unknown; }
};

}  // namespace exchanges
