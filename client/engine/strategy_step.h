// The range strategy step: one evaluation of a range-trading task at its current price `ssjg`.
//
// The step first asks the exchange once about each order of the task in flight and writes those
// that ended (order_life.h). It then checks the task's optional index precondition, refreshes its
// holding as shown and its statistics, and either buys after a fall and a rebound and sells after
// a rise and a fall-back (price inside the range), or clears the holding or records a stop once
// per excursion (price outside it). A task that waits for an order in flight places no order but
// a clearing. A whole-holding sale and a clearing decide on the holding read for them in the step
// (less what the pass's earlier orders took), and wait while it cannot be read. Every order goes
// its one path (RunOrder): on record before it leaves, its outcome written before anything else
// is read. A holding or an index that cannot be read is never taken as 0.
//
// Callers: the trading worker sets `ssjg` to the fetched price, runs the step, puts the result's
// task in the task list and writes its row at once when the result says it decides
// (`rowDecides`), otherwise at the end of the pass; the simulator and tests run it on a copy. A
// caller that is stopping must still put the result in the task list when its records wrote rows
// (`ordersPlaced`, `journalRows`), so the task agrees with its journal.
#pragma once

#include <cstdint>
#include <string>

#include "client/engine/step_services.h"
#include "client/store/task_record.h"

namespace engine {

// What the strategy decides on that the task row keeps and a crash must not lose: the crossed
// flags, the buys done, the last trade price and quantity. The rest of a step's changes are what
// was seen: the price, the holding, the display texts and the highs and lows (a falling market
// makes a new low at every pass; the pass's end writes them in one commit, which the next order's
// durable commit carries to the disk; a power cut before it leaves an older high or low, which
// only delays a fall-back or rebound). The fall-back and rebound percentages follow from the
// highs, the lows and the price at every step, and the turning-point ticks live in memory only.
struct Decisions {
    int32_t upperCrossed = 0;
    int32_t lowerCrossed = 0;
    int32_t ymcs = 0;
    double sccjj = 0;
    double sccjl = 0;
    bool operator==(const Decisions&) const = default;
};
Decisions DecisionsOf(const vantorel::TaskRecord& task);

struct StepResult {
    vantorel::TaskRecord task;  // a copy of the task as the step left it
    int32_t ordersPlaced = 0;   // orders sent to the exchange, whatever became of them
    int32_t journalRows = 0;    // journal rows the step wrote or tried to (orders, endings, stop records)
    bool stopped = false;       // a stop kept the step from an order it had decided on
    // A record could not be written (an order's before or its outcome): the step sent no order
    // after that, and trading must not go on until the records can be written.
    bool recordsFailed = false;
    // The task differs in what the strategy decides on from its row as last on record (as the step
    // found it, or as its records wrote it): the row is written at once, a crash must not lose it.
    bool rowDecides = false;
};

// Runs one step on `task` (changed in place) and returns a copy of the result. Runs on the
// caller's thread; waits and requests go through `services`. Never throws.
StepResult RunRangeStrategyStep(vantorel::TaskRecord& task, const StepServices& services);

// The step's first part alone, for a task the worker does not step: its orders in flight asked
// about once each and the endings written (order_life.h: FollowOrders).
StepResult FollowTaskOrders(vantorel::TaskRecord& task, const StepServices& services);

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
