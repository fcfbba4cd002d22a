// A price outside the range: once per excursion beyond each bound, either clear the holding with
// one market sale (`cxcz` 1) or record that the task has reached the bound.
#include "client/engine/price_compare.h"
#include "client/engine/strategy_order.h"
#include "client/engine/strategy_parts.h"
#include "client/engine/trade_journal.h"
#include "client/exchanges/order_placement.h"
#include "client/store/number_texts.h"
#include "platform/number_text.h"

namespace engine {
namespace {

struct Bound {
    bool upper;
    bool reached;
};

vantorel::RangeBound& BoundOf(vantorel::TaskRecord& task, const Bound& side) {
    return side.upper ? task.qjsx : task.qjxx;
}

std::string ClearingRowContent(const vantorel::TaskRecord& task, const Bound& side, const OrderReport& report,
                               const std::string& amount_text) {
    const double bound = side.upper ? task.qjsx.price : task.qjxx.price;
    const std::string head = std::string(side.upper ? "达到区间上限临界值" : "达到区间下限临界值") +
                             platform::FormatDouble(bound) + "，共卖出" + amount_text;
    const std::string price_text = platform::FormatDouble(task.ssjg);
    if (report.phase == OrderPhase::kRefused)
        return head + "，当前价格：" + price_text + "，" + report.refusal + "!";
    // Only a confirmed fill says the holding is gone.
    if (report.phase == OrderPhase::kFilled)
        return WithNote(head + (side.upper ? "当前价格：" : "，当前价格：") + price_text + "，已清空！",
                        report);
    return WithNote(head + "，当前价格：" + price_text, report);
}

// One clearing sale of the step, with the notices when it is the first one.
void ClearAtBound(StepFrame& frame, const Bound& side, const std::string& amount_text, const std::string& sms,
                  const std::string& sound) {
    const vantorel::TaskRecord before = frame.task;
    const OrderPlan plan{
        .orderType = exchanges::kSellMarket,
        .amount = amount_text,
        .price = {},
        .side = OrderSide::Clearing,
        .attribute = kRangeExceeded,
        .effect = {.kind = OrderEffect::Kind::kClearing, .upper = side.upper},
        .confirm = before.jccjzt != 0,
        .content =
            [&](const OrderReport& report) { return ClearingRowContent(before, side, report, amount_text); },
        .smsText = sms,
        .sound = sound};
    PlaceStepOrder(frame, plan);
}

// The stop record: its journal row and the bound's flag in the task row are written together.
// When they cannot be, the flag stays down and the next pass tries again.
void RecordStopAtBound(StepFrame& frame, const Bound& side) {
    vantorel::TaskRecord& task = frame.task;
    const double bound = BoundOf(task, side).price;
    const std::string content = "达到区间临界值" + platform::FormatDouble(bound) + "当前价格：" +
                                platform::FormatDouble(task.ssjg) + "已停止！";
    vantorel::TaskRecord stopped = task;
    BoundOf(stopped, side).crossed = 1;
    frame.result.journalRows += 1;
    if (frame.services.records.RecordWithTask(
            TaskJournalRow(frame.services.exchange.Market(), task, kRangeExceeded, content, kUnknown),
            stopped)) {
        BoundOf(task, side).crossed = 1;
        frame.onRecord = DecisionsOf(stopped);
    }
}

}  // namespace

void RunOutOfRangePart(StepFrame& frame) {
    vantorel::TaskRecord& task = frame.task;
    const StepServices& services = frame.services;
    const Bound upper{true, AtLeast(task.ssjg, task.qjsx.price)};
    const Bound lower{false, AtMost(task.ssjg, task.qjxx.price)};
    const bool upper_due = !task.qjsx.crossed && upper.reached;
    const bool lower_due = !task.qjxx.crossed && lower.reached;
    if (!upper_due && !lower_due) return;

    bool clearing = false;
    if (task.cxcz == 1) {
        // Decide on the holding the account has now, not on the last one stored (coins sold by
        // hand are gone: a read of 0 records the stop). A holding that cannot be read decides
        // nothing, neither a sale nor a stop record nor a flag: the next pass reads again.
        if (!RefreshHolding(frame)) return;
        clearing = Differ(task.rwxx.sl.available, 0) &&
                   AmountSurvivesCut(services, exchanges::kSellMarket, task.rwxx.sl.available, task.bz);
    }
    if (!clearing) {
        if (upper_due) RecordStopAtBound(frame, upper);
        if (lower_due) RecordStopAtBound(frame, lower);
        return;
    }
    if (services.stop.StopRequested()) {
        frame.result.stopped = true;
        return;
    }
    // Within the pause after a refused clearing, or one the exchange ended with coins unsold,
    // nothing is sold at a bound and nothing is marked. A refused clearing marked its bound: it is
    // not tried again in this excursion. One ended unsold left its bound due: it is tried again
    // once the pause has passed. An order in flight never holds it back.
    const OrderBackoff::Gate gate = OrderGate(frame, OrderSide::Clearing);
    if (gate == OrderBackoff::Gate::kHeld) return;
    const bool notify = gate == OrderBackoff::Gate::kOpen;
    std::string sms = notify ? "您好，" + task.bz.coin + "_" + task.bz.quote + "区间超限，执行卖出，当前价" +
                                   vantorel::FormatTruncated(task.ssjg, 4)
                             : std::string();
    std::string sound = notify ? "2.mp3" : "";
    services.stop.Shielded([&] {
        // Both sales of a step that reaches both bounds offer the same amount; one SMS and one
        // sound go with the first.
        const std::string amount_text = AmountText(task.rwxx.sl.available);
        for (const Bound& side : {upper, lower}) {
            if (!(side.upper ? upper_due : lower_due)) continue;
            ClearAtBound(frame, side, amount_text, sms, sound);
            sms.clear();
            sound.clear();
        }
    });
}

}  // namespace engine
