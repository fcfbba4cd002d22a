// What an exchange says of one order it accepted, read from its state request, as the trading
// engine decides on it.
//
//   filled         filled completely: the order is over and the task moves on;
//   open           still working on the book (new, partially filled, a cancel pending): the order
//                  stays in flight and nothing of its task is sent meanwhile;
//   ended unfilled over without a complete fill (cancelled, rejected, expired, cancelled after a
//                  partial fill): with nothing filled the task stays as before the order; after a
//                  partial fill it moves on as a trade of what was filled (order_life.h);
//   unknown to the exchange
//                  the exchange answered that it has no order of that id: the order stays in
//                  flight (the engine decides when such answers end it);
//   unreadable     no answer, an error answer, a state the reader does not know, an answer about
//                  another order or one that contradicts itself: nobody knows, so the order stays
//                  in flight.
#pragma once

#include <string>

#include "client/store/task_record.h"

namespace exchanges {

// The order a state read asks about. Its answer must be about this order (its id, and on Binance
// its symbol), and the amount it reports filled must fit the order's amount.
struct AskedOrder {
    std::string id;  // the exchange's order id
    vantorel::TradingPair pair;
    std::string orderType;  // "buy-market", "buy-limit", "sell-market", "sell-limit"
    // The amount as sent: coins, the money to spend for a market buy; "" (an order kept by an
    // older client) checks no upper bound.
    std::string amount;
};

struct OrderState {
    enum class Kind { Filled, Open, EndedUnfilled, UnknownToExchange, Unreadable };
    Kind kind = Kind::Unreadable;
    // The coins filled so far as the exchange writes them ("" when it names none); for an order
    // that ended unfilled after a partial fill, what was filled.
    std::string filledCoins;
    // The money those coins came to, where the exchange gives it (OKEX v1: its deal_amount times
    // avg_price); "" when it names none. A market buy's amount is money: its part filled is this.
    std::string filledMoney;
    // The exchange's own word for the state ("partial-canceled", "EXPIRED", "-1", ...), or its
    // error code for an order it does not know; "" when none was read.
    std::string exchangeState;
    // Unreadable and unknown to the exchange: why, for people ("交易所返回HTTP 502", "交易所无应答",
    // "交易所称没有此订单", ...).
    std::string reason;

    bool filled() const { return kind == Kind::Filled; }
    bool open() const { return kind == Kind::Open; }
    bool endedUnfilled() const { return kind == Kind::EndedUnfilled; }
    bool unknownToExchange() const { return kind == Kind::UnknownToExchange; }
    bool unreadable() const { return kind == Kind::Unreadable; }
    // The order may still trade, or nobody knows: it stays in flight.
    bool inFlight() const { return open() || unreadable() || unknownToExchange(); }

    static OrderState Read(Kind kind, std::string exchange_state, std::string filled_coins,
                           std::string filled_money = {}) {
        return {kind, std::move(filled_coins), std::move(filled_money), std::move(exchange_state), {}};
    }
    static OrderState Unreadable(std::string why, std::string exchange_state = {}) {
        return {Kind::Unreadable, {}, {}, std::move(exchange_state), std::move(why)};
    }
    // The exchange's answer that it has no such order; `code` is its error code ("-2013", ...).
    static OrderState UnknownToExchange(std::string why, std::string code) {
        return {Kind::UnknownToExchange, {}, {}, std::move(code), std::move(why)};
    }
    bool operator==(const OrderState&) const = default;
};

}  // namespace exchanges
