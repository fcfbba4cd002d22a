// The range strategy step: one evaluation of a range-trading task at its current price `ssjg`.
//
// The step checks the task's optional index precondition, refreshes its holding and statistics,
// and then either buys after a fall and a rebound and sells after a rise and a fall-back (price
// inside the range), or clears the holding or records a stop once per excursion (price outside
// it). Every order is put on record before it leaves and its outcome written before anything else
// is read but the holding a fixed-amount sale's dust is decided on (PlaceRecordedOrder); SMS
// notices and sounds go out before orders, once per run of refusals (OrderBackoff). A holding or
// an index that cannot be read is never taken as 0.
//
// Callers: the trading worker sets `ssjg` to the fetched price, runs the step, puts the result's
// task in the task list and writes its row; the simulator and tests run it on a copy. A caller
// that is stopping must still write the task row when the result says journal rows were written,
// so the task and its journal agree (the row then also carries the holding read after an order).
#pragma once

#include <cstdint>
#include <string>

#include "client/engine/step_services.h"
#include "client/store/task_record.h"

namespace engine {

struct StepResult {
    vantorel::TaskRecord task;  // a copy of the task as the step left it
    int32_t ordersPlaced = 0;   // orders sent to the exchange, whatever became of them
    int32_t journalRows = 0;    // journal rows the step wrote or tried to (orders, stop records)
    bool stopped = false;       // a stop kept the step from an order it had decided on
    // A record could not be written (an order's before or its outcome): the step sent no order
    // after that, and trading must not go on until the records can be written.
    bool recordsFailed = false;
};

// Runs one step on `task` (changed in place) and returns a copy of the result. Runs on the
// caller's thread; waits and requests go through `services`. Never throws.
StepResult RunRangeStrategyStep(vantorel::TaskRecord& task, const StepServices& services);

// --- Parts of the step, exposed for tests and for the simulator's display ------------------------------

// The index precondition: true when `sfxzqztj` is off; otherwise the changePercent of the slot
// `zs` names (its leading number, 0 when none) compared with `zfz` ("小于": change <= zfz,
// "大于": change >= zfz). An unknown index name or comparison word fails, and so does a slot the
// index monitor could not read (IndexQuote::answered).
bool PreconditionHolds(const vantorel::TaskRecord& task, const exchanges::IndexQuoteBlock& quotes);

// `hl_ftzt`: "从" high "回落" fall-back "% 从" low "反弹" rebound "%".
std::string FallBackReboundText(double high, double fall_back, double low, double rebound);
// `zhiyin` / `zhisun`: percent "%(" bound ")卖出全部".
std::string BoundDistanceText(double percent, double bound);

}  // namespace engine
