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

// A holding this small counts as sold out: up to 0.001 of any coin but "btc", of which only 0 does.
bool DustLeft(const vantorel::TaskRecord& task) {
    const double available = task.rwxx.sl.available;
    return task.bz.coin == "btc" ? Same(available, 0) : AtMost(available, 0.001);
}

std::string SellRowContent(const vantorel::TaskRecord& task, const PlacementResult& placed,
                           const std::string& amount_text, bool whole, double last_trade_price) {
    const std::string price_and_tail = platform::FormatDouble(task.ssjg) + RowTail(task, last_trade_price);
    if (placed.refused()) {
        const std::string head =
            whole ? "达到要求！全部卖出，卖出量为" + amount_text : "达到要求！卖出" + amount_text + "股";
        return head + "，" + placed.refusalText + "执行空卖出！,当前价格：" + price_and_tail;
    }
    const std::string head = whole ? "达到要求！全部卖出，卖出量为" + amount_text
                                   : "达到要求！达到要求！卖出" + amount_text + "股";
    return WithUnknownNote(head + "，当前价格：" + price_and_tail, placed);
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

    const bool market = task.mcxdjglx == "市价";
    const bool whole = task.sfdcmrhycmc != 0;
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
    if (notify)
        NotifyBySms(frame, "您好，" + task.bz.coin + task.bz.quote + "上涨" +
                               vantorel::FormatTruncated(task.rwxx.ykbfb, 2) + "%执行卖出，当前价" +
                               vantorel::FormatTruncated(task.ssjg, 4));

    services.stop.Shielded([&] {
        if (notify) services.sound.Play("2.mp3");
        const std::string amount_text = AmountText(amount);
        OrderPlan plan{.orderType = order_type,
                       .amount = amount_text,
                       .price = market ? std::string() : platform::FormatDouble(task.ssjg),
                       .side = OrderSide::Sell,
                       .attribute = market ? kMarketSell : kLimitSell,
                       .content =
                           [&](const vantorel::TaskRecord& before, const PlacementResult& placed) {
                               return SellRowContent(before, placed, amount_text, whole, before.sccjj);
                           },
                       .advance =
                           [whole](vantorel::TaskRecord& t, const PlacementResult& placed) {
                               if (!placed.advances) return;
                               t.sccjj = t.ssjg;
                               t.sccjl = whole ? 0 : t.mcmc;
                               if (whole) t.ymcs = 0;
                           },
                       .settle = {}};
        if (!whole) {
            // The dust a fixed-amount sale leaves resets the buys (in the limit form only after a
            // confirmed fill; a sale that advanced keeps the amount it sold as the last quantity).
            // It is read before the outcome is written, so the outcome's task row carries the
            // reset; a holding that cannot be read decides nothing.
            plan.settle = [&](vantorel::TaskRecord& t, const PlacementResult& placed) {
                if (!RefreshHolding(frame)) return;  // frame.task is `t`
                if (DustLeft(t) && (market || placed.advances)) {
                    t.ymcs = 0;
                    if (!placed.advances) t.sccjl = 0;
                }
            };
        }
        // A sale of the whole holding reads what is left once its outcome is on record; the
        // worker's row write carries it.
        if (PlaceRecordedOrder(frame, plan) && whole) RefreshHolding(frame);
    });
}

}  // namespace engine
