// The parts of one strategy step and the frame they share (internal to client/engine).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "client/engine/order_life.h"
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
    // What the task row last on record decides on: as the step found the task, then as each record
    // of the step wrote it.
    Decisions onRecord;
};

// Buying inside the range, selling inside the range, and a price outside the range.
void RunBuyingPart(StepFrame& frame);
void RunSellingPart(StepFrame& frame);
void RunOutOfRangePart(StepFrame& frame);

// Places one order of the step on its one path (RunOrder) with the task's row, and counts it in
// the result. nullopt when it was not sent: the exchange's requests are paused after a rate-limit
// answer (nothing recorded), the records refused it, or an earlier record of the step failed;
// `recordsFailed` then keeps the step from any further order. Call inside the stop shield.
std::optional<OrderRun> PlaceStepOrder(StepFrame& frame, const OrderPlan& plan);

// True while the task waits for an order in flight: it places no order then but a clearing.
bool WaitsForOrder(StepFrame& frame);

// `sl` := the account's holding of the task's coin as this step reads it to decide an order on it
// (a whole-holding sale, a clearing), less what the pass's earlier orders took. False when it
// could not be read: `sl` keeps the last holding, and no order may be decided on it.
bool RefreshHolding(StepFrame& frame);
// `sl` := the holding as shown (StepExchange::ShownCoinBalance), for the step's statistics; kept
// when it could not be read. It may predate fills the pass has seen: nothing is decided on it.
void ShowHolding(StepFrame& frame);

// Whether an order of `side` may go now, by the pauses after refused orders (kOpen without them).
OrderBackoff::Gate OrderGate(StepFrame& frame, OrderSide side);

// Sends `content` to the SMS phone when reminders are on (a buy that places no order; an order's
// notice goes with the order, OrderPlan::smsText).
void NotifyBySms(StepFrame& frame, const std::string& content);

// A tick for `turnPointTick` / `triggerTick`: never 0, which marks "not seen since loading".
int64_t TickMark(StepFrame& frame);

// True when the confirmation delay of `delay_seconds` allows an order: no delay, or a turning
// point seen since loading at most that long before the trigger.
bool WithinConfirmationDelay(const vantorel::TaskRecord& task, int32_t delay_seconds);

}  // namespace engine
