// Sequences of orders of one task, for the tests that a clearing's ending composes with every other
// count of its task: a clearing at the upper bound and one or two other orders (a buy filled, a
// fixed-amount sale filled, a buy partly filled, a clearing at the lower bound), each accepted and
// ended, in every interleaving that keeps each order's acceptance before its ending.
//
// RunSequence drives them through the engine's own order life (RunOrder with the exchange accepting,
// FollowOrder with the read that ends it) on any records; ExpectedTask says, independently of the
// engine, what the task must come to: each order's count in the order the sequence took it, a
// clearing's count at its acceptance, with the clearings that sold nothing taken out of the sequence
// as if they had never been counted.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/engine/order_life.h"
#include "platform/number_text.h"
#include "step_fixture.h"

namespace enginetest {

// One order of a sequence.
struct SequenceOrder {
    enum class Kind { kClearingUpper, kClearingLower, kBuy, kSale };
    const char* name;
    Kind kind;
    exchanges::OrderState end;  // what the read that ends it says
    double quantity = 0;        // a buy or a sale: its amount (coins; a limit order)
    double price = 0;           // ... and its price
};

// The task every sequence starts from: 2 buys, last trade 8 of 1, its bounds not crossed.
inline vantorel::TaskRecord SequenceTask() {
    vantorel::TaskRecord task = BaseTask();
    task.ymcs = 2;
    task.sccjl = 1;
    task.mrcs = 9;
    return task;
}

inline const SequenceOrder kUpperClearingUnsold{"UpperUnsold", SequenceOrder::Kind::kClearingUpper,
                                                EndedState()};
inline const SequenceOrder kUpperClearingPartly{"UpperPartly", SequenceOrder::Kind::kClearingUpper,
                                                EndedState("1.5")};
inline const SequenceOrder kUpperClearingSold{"UpperSold", SequenceOrder::Kind::kClearingUpper,
                                              FilledState()};

// The other orders of a sequence.
inline const std::vector<SequenceOrder>& OtherOrders() {
    static const std::vector<SequenceOrder> orders = {
        {"BuyFilled", SequenceOrder::Kind::kBuy, FilledState(), 0.3, 7.2},
        {"SaleFilled", SequenceOrder::Kind::kSale, FilledState(), 0.2, 8.8},
        {"BuyPartlyFilled", SequenceOrder::Kind::kBuy, EndedState("0.125"), 0.3, 7.1},
        {"LowerUnsold", SequenceOrder::Kind::kClearingLower, EndedState()},
        {"LowerPartly", SequenceOrder::Kind::kClearingLower, EndedState("1.5")},
        {"LowerSold", SequenceOrder::Kind::kClearingLower, FilledState()},
    };
    return orders;
}

inline bool IsClearing(const SequenceOrder& order) {
    return order.kind == SequenceOrder::Kind::kClearingUpper ||
           order.kind == SequenceOrder::Kind::kClearingLower;
}

// Every order of `orders` twice (its acceptance, then its ending), in every order that keeps each
// acceptance before its ending: the indexes into `orders`, the first of each its acceptance.
inline std::vector<std::vector<size_t>> Interleavings(size_t orders) {
    std::vector<size_t> events;
    for (size_t i = 0; i < orders; ++i) events.insert(events.end(), {i, i});
    std::vector<std::vector<size_t>> all;
    do all.push_back(events);
    while (std::next_permutation(events.begin(), events.end()));
    return all;
}

// "UpperUnsold+BuyFilled: 0 1 1 0".
inline std::string SequenceName(const std::vector<SequenceOrder>& orders, const std::vector<size_t>& events) {
    std::string name;
    for (const SequenceOrder& order : orders) name += (name.empty() ? "" : "+") + std::string(order.name);
    name += ":";
    for (size_t event : events) name += " " + std::to_string(event);
    return name;
}

// What the task must come to, written from the rule alone.
inline vantorel::TaskRecord ExpectedTask(const std::vector<SequenceOrder>& orders,
                                         const std::vector<size_t>& events) {
    // The counts in the order they were taken; a clearing's at its acceptance, an order's at its
    // ending; a clearing that sold nothing is left out.
    vantorel::TaskRecord task = SequenceTask();
    std::vector<bool> accepted(orders.size(), false);
    for (size_t index : events) {
        const SequenceOrder& order = orders[index];
        const bool acceptance = !accepted[index];
        accepted[index] = true;
        if (IsClearing(order)) {
            const bool sold_nothing = !order.end.filled() && order.end.filledCoins.empty();
            if (acceptance && !sold_nothing) {
                task.ymcs = 0;
                task.sccjl = 0;
            }
            continue;
        }
        if (acceptance) continue;
        const double quantity =
            order.end.filled() ? order.quantity : platform::ParseLeadingNumber(order.end.filledCoins);
        if (order.kind == SequenceOrder::Kind::kBuy) task.ymcs += 1;
        task.sccjl = quantity;
        task.sccjj = order.price;
    }
    // A clearing that sold everything keeps its bound crossed; one that left coins leaves it due.
    for (const SequenceOrder& order : orders) {
        if (!IsClearing(order)) continue;
        (order.kind == SequenceOrder::Kind::kClearingUpper ? task.qjsx : task.qjxx).crossed =
            order.end.filled() ? 1 : 0;
    }
    return task;
}

// The plan of one order of a sequence.
inline engine::OrderPlan SequencePlan(const SequenceOrder& order) {
    using Kind = engine::OrderEffect::Kind;
    engine::OrderPlan plan;
    plan.confirm = true;
    plan.content = [name = std::string(order.name)](const engine::OrderReport& report) {
        return engine::WithNote(name, report);
    };
    switch (order.kind) {
        case SequenceOrder::Kind::kClearingUpper:
        case SequenceOrder::Kind::kClearingLower:
            plan.orderType = "sell-market";
            plan.amount = "3";
            plan.side = engine::OrderSide::Clearing;
            plan.attribute = "区间超限";
            plan.effect = {.kind = Kind::kClearing,
                           .upper = order.kind == SequenceOrder::Kind::kClearingUpper};
            break;
        case SequenceOrder::Kind::kBuy:
            plan.orderType = "buy-limit";
            plan.amount = platform::FormatDouble(order.quantity);
            plan.price = platform::FormatDouble(order.price);
            plan.side = engine::OrderSide::Buy;
            plan.attribute = "限价买入";
            plan.effect = {.kind = Kind::kBuy, .amount = order.quantity, .price = order.price};
            break;
        case SequenceOrder::Kind::kSale:
            plan.orderType = "sell-limit";
            plan.amount = platform::FormatDouble(order.quantity);
            plan.price = platform::FormatDouble(order.price);
            plan.side = engine::OrderSide::Sell;
            plan.attribute = "限价卖出";
            plan.effect = {.kind = Kind::kSellFixed, .amount = order.quantity, .price = order.price};
            break;
    }
    return plan;
}

// Runs `events` of `orders` for `task` through the engine's order life on the services `services`
// gives at each event (its exchange the scripted one); `restart`, when given, runs before each
// event and gives the task as the program then has it. False (with a test failure) when an order
// did not go as scripted.
inline bool RunSequence(const std::function<engine::OrderServices()>& services_now,
                        ScriptedExchange& exchange, const std::vector<SequenceOrder>& orders,
                        const std::vector<size_t>& events, vantorel::TaskRecord& task,
                        const std::function<void(vantorel::TaskRecord&)>& restart = {}) {
    std::vector<std::optional<int64_t>> keys(orders.size());
    for (size_t index : events) {
        if (restart) restart(task);
        const engine::OrderServices services = services_now();
        const SequenceOrder& order = orders[index];
        if (!keys[index]) {
            exchange.outcomes = {Accepted("order-" + std::to_string(index))};
            const std::optional<engine::OrderRun> run =
                engine::RunOrder(services, SequencePlan(order), task, true);
            EXPECT_TRUE(run && run->inFlight && run->recorded) << order.name;
            if (!run || !run->inFlight) return false;
            keys[index] = run->inFlight->key;
            continue;
        }
        const std::vector<vantorel::PendingOrder> waiting = services.records.OrdersOf(task.rwxx.rwid);
        const auto pending = std::find_if(waiting.begin(), waiting.end(),
                                          [&](const auto& kept) { return kept.key == *keys[index]; });
        EXPECT_NE(pending, waiting.end()) << order.name << " is followed";
        if (pending == waiting.end()) return false;
        exchange.states = {order.end};
        const engine::OrderPhase phase = engine::FollowOrder(services, *pending, &task);
        EXPECT_NE(phase, engine::OrderPhase::kInFlight) << order.name << " ended";
    }
    if (restart) restart(task);
    return true;
}

// The sets of orders of the sequences: the clearing at the upper bound (sold nothing, some, all)
// with one other order, and with two (at most one of them a clearing).
inline std::vector<std::vector<SequenceOrder>> SequenceSets(size_t others) {
    std::vector<std::vector<SequenceOrder>> sets;
    const std::vector<SequenceOrder>& other = OtherOrders();
    for (const SequenceOrder& clearing : {kUpperClearingUnsold, kUpperClearingPartly, kUpperClearingSold}) {
        for (size_t i = 0; i < other.size(); ++i) {
            if (others == 1) {
                sets.push_back({clearing, other[i]});
                continue;
            }
            for (size_t j = i + 1; j < other.size(); ++j)
                if (!IsClearing(other[i]) || !IsClearing(other[j]))
                    sets.push_back({clearing, other[i], other[j]});
        }
    }
    return sets;
}

}  // namespace enginetest
