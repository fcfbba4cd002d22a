// The parts of one strategy step and the frame they share (internal to client/engine).
#pragma once

#include <string>

#include "client/engine/step_services.h"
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

// `sl` := the account's holding of the task's coin; a failed read keeps the last one.
void RefreshHolding(StepFrame& frame);

// Sends `content` to the SMS phone when reminders are on.
void NotifyBySms(StepFrame& frame, const std::string& content);

// A tick for `turnPointTick` / `triggerTick`: never 0, which marks "not seen since loading".
int64_t TickMark(StepFrame& frame);

// True when the confirmation delay of `delay_seconds` allows an order: no delay, or a turning
// point seen since loading at most that long before the trigger.
bool WithinConfirmationDelay(const vantorel::TaskRecord& task, int32_t delay_seconds);

}  // namespace engine
