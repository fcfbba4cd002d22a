// Buying inside the range: after a fall of `cjxdmr` percent below the last trade price, a rebound
// of `zdgdftmr` percent from the low, met within `mrycqrsj` seconds of that low.
#include "client/engine/price_compare.h"
#include "client/engine/strategy_order.h"
#include "client/engine/strategy_parts.h"
#include "client/engine/trade_journal.h"
#include "client/exchanges/order_placement.h"
#include "client/store/number_texts.h"
#include "platform/number_text.h"

namespace engine {
namespace {

double BuyAmount(const vantorel::TaskRecord& task) {
    if (!task.sfascmrgsd) return task.mcmr;
    if (task.ymcs == 1) return task.mcmr;
    const double amount = task.sccjl * task.ascmrslmr;
    // No last quantity (as after selling the whole holding): start again from the base amount.
    return amount > 0 ? amount : task.mcmr;
}

std::string BuyRowContent(const vantorel::TaskRecord& task, const OrderReport& report,
                          const std::string& amount_text, bool limit, double last_trade_price) {
    const std::string head = "第" + std::to_string(task.ymcs + 1) + "次买入，买入量为" + amount_text;
    const std::string price_and_tail = platform::FormatDouble(task.ssjg) + RowTail(task, last_trade_price);
    if (report.phase == OrderPhase::kRefused)
        return head + "，" + report.refusal +
               (limit && !task.sfascmrgsd ? ",执行空买入！,当前价格：" : "执行空买入！,当前价格：") +
               price_and_tail;
    return WithNote(head + ",当前价格：" + price_and_tail, report);
}

}  // namespace

void RunBuyingPart(StepFrame& frame) {
    vantorel::TaskRecord& task = frame.task;
    const StepServices& services = frame.services;
    if (!(AtMost(task.ssjg, frame.buyTriggerPrice) && task.ymcs < task.mrcs)) return;
    if (Same(task.dwft, 0)) task.gdsj = TickMark(frame);
    if (Less(task.dwft, task.zdgdftmr)) return;
    task.cfsj = TickMark(frame);
    if (!WithinConfirmationDelay(task, task.mrycqrsj)) return;
    // Nothing is bought, nor counted as bought, while an order of the task is in flight.
    if (WaitsForOrder(frame)) return;

    const double amount = BuyAmount(task);
    const bool market = task.mrxdjglx == "市价";
    const std::string order_type = market ? exchanges::kBuyMarket : exchanges::kBuyLimit;
    const bool orders = task.mrfs == 1;
    OrderBackoff::Gate gate = OrderBackoff::Gate::kOpen;
    if (orders) {
        // Nothing is bought that the exchange would cut to 0, nothing after a stop, and nothing
        // within the pause after a refused buy.
        if (!AmountSurvivesCut(services, order_type, amount, task.bz)) return;
        if (services.stop.StopRequested()) {
            frame.result.stopped = true;
            return;
        }
        gate = OrderGate(frame, OrderSide::Buy);
        if (gate == OrderBackoff::Gate::kHeld) return;
    }
    // A buy sent again after a refusal's pause goes without its notices.
    const bool notify = gate == OrderBackoff::Gate::kOpen;
    const std::string notice = "您好，" + task.bz.coin + task.bz.quote + "下跌" +
                               vantorel::FormatTruncated(task.rwxx.ykbfb, 2) + "%执行买入，当前价" +
                               vantorel::FormatTruncated(task.ssjg, 4);

    if (!orders) {
        // Buys are not ordered: the task moves on as if it had bought, unless fills are confirmed.
        NotifyBySms(frame, notice);
        if (!task.jccjzt) {
            task.sccjl = amount;
            task.sccjj = task.ssjg;
            task.ymcs += 1;
        }
        return;
    }

    services.stop.Shielded([&] {
        const vantorel::TaskRecord before = task;
        const std::string amount_text = AmountText(amount);
        const OrderPlan plan{
            .orderType = order_type,
            .amount = amount_text,
            .price = market ? std::string() : platform::FormatDouble(task.ssjg),
            .side = OrderSide::Buy,
            .attribute = market ? kMarketBuy : kLimitBuy,
            .effect = {.kind = OrderEffect::Kind::kBuy, .amount = amount, .price = task.ssjg},
            .confirm = task.jccjzt != 0,
            .content =
                [&](const OrderReport& report) {
                    return BuyRowContent(before, report, amount_text, !market, before.sccjj);
                },
            .smsText = notify ? notice : std::string(),
            .sound = notify ? "1.mp3" : ""};
        PlaceStepOrder(frame, plan);
    });
}

}  // namespace engine
