// The parts of one strategy step and the frame they share (internal to client/engine).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "client/engine/step_services.h"
#include "client/engine/strategy_order.h"
#include "client/engine/strategy_step.h"
#include "client/store/task_record.h"

namespace engine {

struct StepFrame {
    vantorel::TaskRecord& task;
    const StepServices& services;
    StepResult& result;
    double buyTriggerPrice = 0;  // from the `sccjj` the step began with
    double sellTriggerPrice = 0;
};

// Buying inside the range, selling inside the range, and a price outside the range.
void RunBuyingPart(StepFrame& frame);
void RunSellingPart(StepFrame& frame);
void RunOutOfRangePart(StepFrame& frame);

// One order of a part: what it sends, how its journal row reads for an outcome, and what an
// outcome makes of the task. `content` and `advance` may be called for outcomes that did not
// happen (the unknown outcome the records hold while the order is on its way).
struct OrderPlan {
    std::string orderType;
    std::string amount;
    std::string price;  // "" for a market order
    OrderSide side = OrderSide::Sell;
    const char* attribute = "";
    std::function<std::string(const vantorel::TaskRecord& before, const PlacementResult&)> content;
    std::function<void(vantorel::TaskRecord&, const PlacementResult&)> advance;
    // Optional: runs after `advance` on the answered outcome, before it is written, for what the
    // outcome's task row must carry besides (the dust a fixed-amount sale left, read now).
    std::function<void(vantorel::TaskRecord&, const PlacementResult&)> settle;
};

// Places one order of the step, on record before it leaves: puts it on record as an unknown
// outcome leaves it (its journal row "未知" and the task advanced once), sends and confirms it,
// advances the task by its outcome and writes the outcome (the journal row and the task row
// together) before anything else is read, apart from what `settle` reads. A refusal starts or
// lengthens the side's pause, an order that advances the task ends its pauses (OrderBackoff).
// nullopt when the records refused it (or an earlier record of the step failed): nothing was
// sent, and the result's `recordsFailed` keeps the step from any further order. Call inside the
// stop shield.
std::optional<PlacementResult> PlaceRecordedOrder(StepFrame& frame, const OrderPlan& plan);

// `sl` := the account's holding of the task's coin. False when it could not be read: `sl` keeps
// the last holding, and nothing may be decided on it as if it were fresh.
bool RefreshHolding(StepFrame& frame);

// Whether an order of `side` may go now, by the pauses after refused orders (kOpen without them).
OrderBackoff::Gate OrderGate(StepFrame& frame, OrderSide side);

// Sends `content` to the SMS phone when reminders are on.
void NotifyBySms(StepFrame& frame, const std::string& content);

// A tick for `turnPointTick` / `triggerTick`: never 0, which marks "not seen since loading".
int64_t TickMark(StepFrame& frame);

// True when the confirmation delay of `delay_seconds` allows an order: no delay, or a turning
// point seen since loading at most that long before the trigger.
bool WithinConfirmationDelay(const vantorel::TaskRecord& task, int32_t delay_seconds);

}  // namespace engine
