#include "client/engine/flash_sell.h"

#include <algorithm>

#include "client/engine/trade_journal.h"
#include "client/exchanges/order_placement.h"
#include "client/store/number_texts.h"
#include "platform/number_text.h"

namespace engine {

std::string FlashSellContent(const OrderReport& report, const std::string& quantity,
                             const std::string& price) {
    const std::string offered = "用户执行闪电卖出，卖出" + quantity + "当前价格：" + price;
    switch (report.phase) {
        case OrderPhase::kFilled:
            return WithNote("用户执行闪电卖出，共卖出" + quantity + "当前价格：" + price + "，已清空！",
                            report);
        case OrderPhase::kRefused:
            return offered + "，交易所拒绝：" + report.refusal + "，未卖出！";
        default:
            return WithNote(offered, report);
    }
}

namespace {

FlashSellOutcome OutcomeOf(OrderPhase phase) {
    switch (phase) {
        case OrderPhase::kFilled:
            return FlashSellOutcome::kFilled;
        case OrderPhase::kEndedUnfilled:
        case OrderPhase::kPartlyFilled:
            return FlashSellOutcome::kNotFilled;
        case OrderPhase::kInFlight:
        case OrderPhase::kAccepted:  // never: a sale always confirms its fill
            return FlashSellOutcome::kInFlight;
        case OrderPhase::kRefused:
            return FlashSellOutcome::kRefused;
        default:
            return FlashSellOutcome::kUnknown;
    }
}

}  // namespace

namespace {

// One sale placed; its order in flight when it is followed.
struct Sale {
    FlashSellOutcome outcome = FlashSellOutcome::kNotRecorded;
    std::optional<vantorel::PendingOrder> inFlight;
};

OrderServices SaleServices(const FlashSellServices& services) {
    return {.exchange = services.exchange,
            .stop = services.stop,
            .records = services.records,
            .feedbackDelaySeconds = services.orderFeedbackDelay,
            .backoff = nullptr,
            .ticks = nullptr,
            .sound = nullptr,
            .sms = nullptr,
            .smsPhone = {}};
}

Sale PlaceSale(const vantorel::TaskRecord& task, const FlashSellServices& services) {
    const std::optional<vantorel::PositionQuantity> holding = services.exchange.QueryCoinBalance(task.bz);
    if (!holding) return {FlashSellOutcome::kBalanceUnreadable, std::nullopt};
    // Unknown decimals: the order cuts the amount itself once it has loaded them.
    const std::optional<int32_t> decimals = services.exchange.AmountDecimals(exchanges::kSellMarket, task.bz);
    const std::string quantity = decimals ? vantorel::FormatTruncated(holding->available, *decimals)
                                          : platform::FormatDouble(holding->available);
    if (!(platform::ParseLeadingNumber(quantity) > 0)) return {FlashSellOutcome::kNothingToSell, std::nullopt};
    // A rate-limit pause that began after the balance read: no order goes on record that the
    // exchange would not be sent, and the user is asked to try again later.
    if (!services.exchange.RequestPauseReason().empty()) return {FlashSellOutcome::kBalanceUnreadable, std::nullopt};

    const std::string price = platform::FormatDouble(task.ssjg);
    const OrderPlan plan{
        .orderType = exchanges::kSellMarket,
        .amount = quantity,
        .price = {},
        .side = OrderSide::Sell,
        .attribute = kFlashSell,
        .effect = {},
        .confirm = true,
        .content = [&](const OrderReport& report) { return FlashSellContent(report, quantity, price); },
        .smsText = {},
        .sound = {}};
    Sale sale;
    vantorel::TaskRecord sold = task;
    const std::optional<OrderRun> run = RunOrder(SaleServices(services), plan, sold, false);
    if (run) {
        sale.outcome = OutcomeOf(run->phase);
        sale.inFlight = run->inFlight;
    }
    return sale;
}

}  // namespace

FlashSellOutcome SellTaskHolding(const vantorel::TaskRecord& task, const FlashSellServices& services) {
    return SellAllHoldings({task}, services).front();
}

std::vector<FlashSellOutcome> SellAllHoldings(const std::vector<vantorel::TaskRecord>& tasks,
                                              const FlashSellServices& services) {
    std::vector<Sale> sales;
    sales.reserve(tasks.size());
    // Every order first, each on record before it leaves; then one feedback delay for them all, and
    // one state read each. All of it under the stop shield: a stop cuts the delay short, the reads
    // are still made.
    services.stop.Shielded([&] {
        for (const vantorel::TaskRecord& task : tasks) {
            const bool recording = sales.empty() || sales.back().outcome != FlashSellOutcome::kNotRecorded;
            sales.push_back(recording ? PlaceSale(task, services) : Sale{});
        }
        const bool followed =
            std::any_of(sales.begin(), sales.end(), [](const Sale& sale) { return sale.inFlight.has_value(); });
        if (!followed) return;
        services.stop.Wait(static_cast<int64_t>(services.orderFeedbackDelay) * 1000);
        for (Sale& sale : sales)
            if (sale.inFlight) sale.outcome = OutcomeOf(FollowOrder(SaleServices(services), *sale.inFlight, nullptr));
    });
    std::vector<FlashSellOutcome> outcomes;
    outcomes.reserve(sales.size());
    for (const Sale& sale : sales) outcomes.push_back(sale.outcome);
    return outcomes;
}

std::vector<std::string> FlashSalesInFlight(OrderRecords& records) {
    std::vector<std::string> names;
    for (const vantorel::PendingOrder& order : records.OrdersInFlight())
        if (order.InFlight() && ReadEffect(order.effect).kind == OrderEffect::Kind::kNone)
            names.push_back(order.market + " " + vantorel::TradingPairText(order.pair) + "（订单号：" + order.orderId +
                            "）");
    return names;
}

std::string FlashSellAllText(const std::vector<FlashSellOutcome>& outcomes, const std::vector<std::string>& earlier) {
    std::string still_open;
    if (!earlier.empty()) {
        still_open = std::string("\n") + kFlashSellEarlierText;
        for (const std::string& name : earlier) still_open += "\n" + name;
    }
    int filled = 0, ended = 0, in_flight = 0, refused = 0, unknown = 0, nothing = 0, unreadable = 0,
        not_recorded = 0;
    for (const FlashSellOutcome outcome : outcomes) {
        switch (outcome) {
            case FlashSellOutcome::kFilled:
                ++filled;
                break;
            case FlashSellOutcome::kNotFilled:
                ++ended;
                break;
            case FlashSellOutcome::kInFlight:
                ++in_flight;
                break;
            case FlashSellOutcome::kRefused:
                ++refused;
                break;
            case FlashSellOutcome::kUnknown:
                ++unknown;
                break;
            case FlashSellOutcome::kNothingToSell:
                ++nothing;
                break;
            case FlashSellOutcome::kBalanceUnreadable:
                ++unreadable;
                break;
            case FlashSellOutcome::kNotRecorded:
                ++not_recorded;
                break;
        }
    }
    if (ended + in_flight + refused + unknown + unreadable + not_recorded == 0)
        return (filled > 0 ? kFlashSellAllDoneText : kFlashSellNothingText) + still_open;
    std::string text =
        "全部闪电卖出未能全部完成：\n交易所已接受：" + std::to_string(filled + ended + in_flight);
    if (in_flight > 0) text += "\n其中尚未成交、继续查询：" + std::to_string(in_flight);
    if (ended > 0) text += "\n其中已结束未成交：" + std::to_string(ended);
    text += "\n交易所拒绝：" + std::to_string(refused) + "\n状态未知，请到交易所核实：" +
            std::to_string(unknown) + "\n无可卖数量：" + std::to_string(nothing) + "\n无法读取可用数量：" +
            std::to_string(unreadable);
    if (not_recorded > 0) text += "\n记录无法写入，未下单：" + std::to_string(not_recorded);
    return text + "\n记录请查看下单记录！" + still_open;
}

}  // namespace engine
