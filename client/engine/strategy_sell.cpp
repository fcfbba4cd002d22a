// Selling inside the range: after a rise of `cjszmc` percent above the last trade price, a
// fall-back of `zggdhlmc` percent from the high, met within `mcycqrsj` seconds of that high.
#include "client/engine/price_compare.h"
#include "client/engine/strategy_order.h"
#include "client/engine/strategy_parts.h"
#include "client/engine/trade_journal.h"
#include "client/exchanges/order_placement.h"
#include "client/store/number_texts.h"
#include "platform/number_text.h"

namespace engine {
namespace {

std::string SellRowContent(const vantorel::TaskRecord& task, const OrderReport& report,
                           const std::string& amount_text, bool whole, double last_trade_price) {
    const std::string price_and_tail = platform::FormatDouble(task.ssjg) + RowTail(task, last_trade_price);
    if (report.phase == OrderPhase::kRefused) {
        const std::string head =
            whole ? "达到要求！全部卖出，卖出量为" + amount_text : "达到要求！卖出" + amount_text + "股";
        return head + "，" + report.refusal + "执行空卖出！,当前价格：" + price_and_tail;
    }
    const std::string head = whole ? "达到要求！全部卖出，卖出量为" + amount_text
                                   : "达到要求！达到要求！卖出" + amount_text + "股";
    return WithNote(head + "，当前价格：" + price_and_tail, report);
}

}  // namespace

void RunSellingPart(StepFrame& frame) {
    vantorel::TaskRecord& task = frame.task;
    const StepServices& services = frame.services;
    if (!(AtLeast(task.ssjg, frame.sellTriggerPrice) && AtLeast(task.rwxx.sl.available, 0))) return;
    if (Same(task.gwhl, 0)) task.gdsj = TickMark(frame);
    if (Less(task.gwhl, task.zggdhlmc)) return;
    task.cfsj = TickMark(frame);
    if (!WithinConfirmationDelay(task, task.mcycqrsj)) return;
    // Nothing is sold while an order of the task is in flight (a buy of this very step included).
    if (WaitsForOrder(frame)) return;

    const bool market = task.mcxdjglx == "市价";
    const bool whole = task.sfdcmrhycmc != 0;
    // A whole-holding sale sells the holding this step reads now, less what the pass's earlier
    // orders took; when it cannot be read nothing is sold (a later pass reads again), never the
    // holding of an earlier read.
    if (whole && !RefreshHolding(frame)) return;
    const std::string order_type = market ? exchanges::kSellMarket : exchanges::kSellLimit;
    const double amount = whole ? task.rwxx.sl.available : task.mcmc;
    // Dust that the exchange would cut to 0 is not offered for sale.
    if (!AmountSurvivesCut(services, order_type, amount, task.bz)) return;
    if (services.stop.StopRequested()) {
        frame.result.stopped = true;
        return;
    }
    // Nothing within the pause after a refused sale; a sale sent again after it goes without its
    // notices.
    const OrderBackoff::Gate gate = OrderGate(frame, OrderSide::Sell);
    if (gate == OrderBackoff::Gate::kHeld) return;
    const bool notify = gate == OrderBackoff::Gate::kOpen;

    services.stop.Shielded([&] {
        const vantorel::TaskRecord before = task;
        const std::string amount_text = AmountText(amount);
        // A fixed-amount sale sets the last quantity to what it sold, and the dust it leaves resets
        // the buys (read once its outcome is on record, order_life.h).
        const OrderPlan plan{
            .orderType = order_type,
            .amount = amount_text,
            .price = market ? std::string() : platform::FormatDouble(task.ssjg),
            .side = OrderSide::Sell,
            .attribute = market ? kMarketSell : kLimitSell,
            .effect = {.kind = whole ? OrderEffect::Kind::kSellAll : OrderEffect::Kind::kSellFixed,
                       .amount = whole ? 0 : task.mcmc,
                       .price = task.ssjg,
                       .market = market},
            .confirm = task.jccjzt != 0,
            .content =
                [&](const OrderReport& report) {
                    return SellRowContent(before, report, amount_text, whole, before.sccjj);
                },
            .smsText = notify ? "您好，" + task.bz.coin + task.bz.quote + "上涨" +
                                    vantorel::FormatTruncated(task.rwxx.ykbfb, 2) + "%执行卖出，当前价" +
                                    vantorel::FormatTruncated(task.ssjg, 4)
                              : std::string(),
            .sound = notify ? "2.mp3" : ""};
        PlaceStepOrder(frame, plan);
    });
}

}  // namespace engine
