// What an exchange says of one order it accepted, read from its state request, as the trading
// engine decides on it.
//
//   filled         filled completely: the order is over and the task moves on;
//   open           still working on the book (new, partially filled, a cancel pending): the order
//                  stays in flight and nothing of its task is sent meanwhile;
//   ended unfilled over without a complete fill (cancelled, rejected, expired, cancelled after a
//                  partial fill): the task stays as before the order;
//   unreadable     no answer, an error answer, a state the reader does not know: nobody knows,
//                  so the order stays in flight.
#pragma once

#include <string>

namespace exchanges {

struct OrderState {
    enum class Kind { Filled, Open, EndedUnfilled, Unreadable };
    Kind kind = Kind::Unreadable;
    // The amount filled so far as the exchange writes it ("" when it names none); for an order
    // that ended unfilled after a partial fill, what was filled.
    std::string filledAmount;
    // The exchange's own word for the state ("partial-canceled", "EXPIRED", "-1", ...); "" when
    // none was read.
    std::string exchangeState;
    // Unreadable: why, for people ("交易所返回HTTP 502", "交易所无应答", ...).
    std::string reason;

    bool filled() const { return kind == Kind::Filled; }
    bool open() const { return kind == Kind::Open; }
    bool endedUnfilled() const { return kind == Kind::EndedUnfilled; }
    bool unreadable() const { return kind == Kind::Unreadable; }
    // The order may still trade, or nobody knows: it stays in flight.
    bool inFlight() const { return open() || unreadable(); }

    static OrderState Read(Kind kind, std::string exchange_state, std::string filled_amount) {
        return {kind, std::move(filled_amount), std::move(exchange_state), {}};
    }
    static OrderState Unreadable(std::string why, std::string exchange_state = {}) {
        return {Kind::Unreadable, {}, std::move(exchange_state), std::move(why)};
    }
    bool operator==(const OrderState&) const = default;
};

}  // namespace exchanges
