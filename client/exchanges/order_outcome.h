// What became of one order request, as the trading engine reads it.
//
//   accepted  the exchange booked it and named its order id;
//   refused   the exchange answered with its own refusal, or the request provably never left;
//   unknown   the request may have reached the exchange and no definite refusal came back (no
//             answer, a cut or unreadable body, an HTTP 5xx, Binance -1006/-1007, an HTML page).
// An unknown order is never sent again: the engine counts it as placed but unconfirmed.
#pragma once

#include <string>
#include <string_view>

namespace exchanges {

struct OrderOutcome {
    enum class Kind { Accepted, Refused, Unknown };
    Kind kind = Kind::Refused;
    std::string orderId;  // Accepted: the exchange's order id
    std::string reason;   // Refused / Unknown: the exchange's text or ours, for people
    std::string errCode;  // Refused: the exchange's own error code when it names one in words (Huobi)

    bool accepted() const { return kind == Kind::Accepted; }
    bool refused() const { return kind == Kind::Refused; }
    bool unknown() const { return kind == Kind::Unknown; }

    static OrderOutcome Accepted(std::string order_id) {
        return {Kind::Accepted, std::move(order_id), {}, {}};
    }
    static OrderOutcome Refused(std::string reason, std::string err_code = {}) {
        return {Kind::Refused, {}, std::move(reason), std::move(err_code)};
    }
    // `what` happened; the reason adds that the state is unknown and where to check it.
    static OrderOutcome Unknown(std::string_view what) {
        return {Kind::Unknown, {}, std::string(what) + kUnknownStateSuffix, {}};
    }
    static constexpr const char* kUnknownStateSuffix = "，订单状态未知，请到交易所核实";
};

}  // namespace exchanges
