#include "client/engine/strategy_step.h"

#include <algorithm>

#include "client/engine/price_compare.h"
#include "client/engine/strategy_parts.h"
#include "client/store/number_texts.h"
#include "platform/number_text.h"

namespace engine {
namespace {

// Highs, lows and the fall-back and rebound text; only when the price differs from the high, so a
// price at its high keeps the last values.
void UpdateExtremes(vantorel::TaskRecord& task) {
    if (Same(task.ssjg, task.zgwj)) return;
    if (Less(task.zgwj, task.ssjg)) task.zgwj = task.ssjg;
    if (Greater(task.zdwj, task.ssjg)) task.zdwj = task.ssjg;
    task.dwft = Percent(task.ssjg - task.zdwj, task.zdwj);
    // Measured against the current price, not the high.
    task.gwhl = Percent(task.zgwj - task.ssjg, task.ssjg);
    task.rwxx.hl_ftzt = FallBackReboundText(task.zgwj, task.gwhl, task.zdwj, task.dwft);
}

void UpdateStatistics(vantorel::TaskRecord& task) {
    vantorel::TaskState& state = task.rwxx;
    const double available = state.sl.available;
    state.sz = available * task.ssjg;
    state.ykbfb = Percent(state.dqj - state.cbj, state.cbj);
    state.yk = available * state.dqj - available * state.cbj;
}

void UpdateDistances(vantorel::TaskRecord& task) {
    const double up = Percent(task.qjsx.price - task.ssjg, task.qjsx.price);
    const double down = Percent(task.ssjg - task.qjxx.price, task.ssjg);
    task.rwxx.zhiyin = BoundDistanceText(up, task.qjsx.price);
    task.rwxx.zhisun = BoundDistanceText(down, task.qjxx.price);
}

}  // namespace

bool PreconditionHolds(const vantorel::TaskRecord& task, const exchanges::IndexQuoteBlock& quotes) {
    if (!task.sfxzqztj) return true;
    const int32_t slot = exchanges::IndexSlotOfName(task.zs);
    if (slot < 0) return false;
    const exchanges::IndexQuote& quote = quotes[static_cast<size_t>(slot)];
    // An index nobody could read has no change of 0: no trade on it.
    if (!quote.answered) return false;
    const double change = platform::ParseLeadingNumber(quote.changePercent);
    if (task.qzzftj == "小于") return AtMost(change, task.zfz);
    if (task.qzzftj == "大于") return AtLeast(change, task.zfz);
    return false;
}

std::string FallBackReboundText(double high, double fall_back, double low, double rebound) {
    return "从" + vantorel::FormatTruncated(high, 6) + "回落" + vantorel::FormatTwoDecimals(fall_back) +
           "% 从" + vantorel::FormatTruncated(low, 6) + "反弹" + vantorel::FormatTwoDecimals(rebound) + "%";
}

std::string BoundDistanceText(double percent, double bound) {
    return vantorel::FormatTwoDecimals(percent) + "%(" + vantorel::FormatTruncated(bound, 6) + ")卖出全部";
}

Decisions DecisionsOf(const vantorel::TaskRecord& task) {
    return {.upperCrossed = task.qjsx.crossed,
            .lowerCrossed = task.qjxx.crossed,
            .ymcs = task.ymcs,
            .sccjj = task.sccjj,
            .sccjl = task.sccjl};
}

namespace {

// The orders the task waits for, asked about once each; those that ended are written.
void FollowInStep(StepFrame& frame) {
    const FollowResult followed =
        FollowOrders(OrderServicesOf(frame.services), frame.task.rwxx.rwid, &frame.task);
    frame.result.journalRows += followed.ended;
    if (followed.recordsFailed) frame.result.recordsFailed = true;
    if (followed.taskRow) frame.onRecord = DecisionsOf(*followed.taskRow);
}

}  // namespace

StepResult FollowTaskOrders(vantorel::TaskRecord& task, const StepServices& services) {
    StepResult result;
    StepFrame frame{task, services, result, 0, 0, DecisionsOf(task)};
    FollowInStep(frame);
    result.rowDecides = DecisionsOf(task) != frame.onRecord;
    result.task = task;
    return result;
}

StepResult RunRangeStrategyStep(vantorel::TaskRecord& task, const StepServices& services) {
    StepResult result;
    StepFrame frame{task, services, result, 0, 0, DecisionsOf(task)};
    // Once per step, before anything is decided.
    FollowInStep(frame);

    const bool precondition = services.indexQuotes ? PreconditionHolds(task, *services.indexQuotes)
                                                   : PreconditionHolds(task, exchanges::IndexQuoteBlock{});
    if (precondition && task.ssjg != 0) {
        task.rwxx.dqj = task.ssjg;
        task.rwxx.cbj = task.sccjj;
        const bool inside = AtLeast(task.ssjg, task.qjxx.price) && AtMost(task.ssjg, task.qjsx.price);
        if (!inside) {
            RunOutOfRangePart(frame);
        } else {
            task.qjsx.crossed = 0;
            task.qjxx.crossed = 0;
            frame.buyTriggerPrice = task.sccjj - task.sccjj * task.cjxdmr / 100;
            frame.sellTriggerPrice = task.sccjj + task.sccjj * task.cjszmc / 100;
            ShowHolding(frame);
            UpdateStatistics(task);
            UpdateExtremes(task);
            UpdateDistances(task);
            RunBuyingPart(frame);
            RunSellingPart(frame);
        }
    }
    result.rowDecides = DecisionsOf(task) != frame.onRecord;
    result.task = task;
    return result;
}

// --- Shared by the parts ------------------------------------------------------------------------------

bool RefreshHolding(StepFrame& frame) {
    const std::optional<vantorel::PositionQuantity> holding =
        frame.services.exchange.QueryCoinBalance(frame.task.bz);
    if (!holding) return false;
    frame.task.rwxx.sl = *holding;
    return true;
}

void ShowHolding(StepFrame& frame) {
    if (const std::optional<vantorel::PositionQuantity> holding =
            frame.services.exchange.ShownCoinBalance(frame.task.bz))
        frame.task.rwxx.sl = *holding;
}

std::optional<OrderRun> PlaceStepOrder(StepFrame& frame, const OrderPlan& plan) {
    if (frame.result.recordsFailed) return std::nullopt;
    // The exchange's orders are paused after a rate-limit answer (or its IP is banned): nothing goes
    // on record, and a later pass decides again.
    if (!frame.services.exchange.RequestPauseReason().empty()) return std::nullopt;
    std::optional<OrderRun> run = RunOrder(OrderServicesOf(frame.services), plan, frame.task, true);
    if (!run) {
        frame.result.recordsFailed = true;
        return std::nullopt;
    }
    frame.result.ordersPlaced += 1;
    frame.result.journalRows += 1;
    if (run->recorded)
        frame.onRecord = DecisionsOf(*run->taskRow);
    else
        frame.result.recordsFailed = true;
    return run;
}

bool WaitsForOrder(StepFrame& frame) {
    return HasOrderInFlight(frame.services.records, frame.task.rwxx.rwid);
}

OrderBackoff::Gate OrderGate(StepFrame& frame, OrderSide side) {
    const StepServices& services = frame.services;
    if (!services.backoff) return OrderBackoff::Gate::kOpen;
    return services.backoff->Check(frame.task.rwxx.rwid, side, services.ticks.NowMs());
}

void NotifyBySms(StepFrame& frame, const std::string& content) {
    const StepSettings& settings = frame.services.settings;
    if (settings.SmsReminderOn == 1) frame.services.sms.Send(settings.SmsPhone, content);
}

int64_t TickMark(StepFrame& frame) { return std::max<int64_t>(frame.services.ticks.NowMs(), 1); }

bool WithinConfirmationDelay(const vantorel::TaskRecord& task, int32_t delay_seconds) {
    if (delay_seconds == 0) return true;
    if (task.gdsj == 0) return false;
    return task.cfsj - task.gdsj <= static_cast<int64_t>(delay_seconds) * 1000;
}

}  // namespace engine
