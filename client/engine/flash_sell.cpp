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
        case OrderPhase::kPartlyFilled:
            return FlashSellOutcome::kPartlyFilled;
        case OrderPhase::kEndedUnfilled:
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
    FlashSale sale;
    std::optional<vantorel::PendingOrder> inFlight;
};

void Tell(const FlashSellServices& services, const std::string& text) {
    if (services.progress) services.progress(text);
}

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
    Tell(services, "闪电卖出：正在读取" + vantorel::TradingPairText(task.bz) + "的可用数量…");
    // Not shielded: a stop cuts the read, and nothing is offered then.
    const exchanges::BalanceRead read = services.exchange.ReadCoinBalance(task.bz);
    if (services.stop.StopRequested()) return {{FlashSellOutcome::kStopped, {}}, std::nullopt};
    if (!read.readable()) {
        // A read held by a rate-limit pause of the balance, or with the orders paused, waits for the
        // pause: it is counted with the pauses, not with the reads that failed.
        std::string paused = services.exchange.BalancePauseReason();
        if (paused.empty()) paused = services.exchange.RequestPauseReason();
        if (!paused.empty()) return {{FlashSellOutcome::kPaused, std::move(paused)}, std::nullopt};
        return {{FlashSellOutcome::kBalanceUnreadable, read.failure}, std::nullopt};
    }
    const vantorel::PositionQuantity& holding = *read.value;
    // Unknown decimals: the order cuts the amount itself once it has loaded them.
    const std::optional<int32_t> decimals = services.exchange.AmountDecimals(exchanges::kSellMarket, task.bz);
    const std::string quantity = decimals ? vantorel::FormatTruncated(holding.available, *decimals)
                                          : platform::FormatDouble(holding.available);
    if (!(platform::ParseLeadingNumber(quantity) > 0))
        return {{FlashSellOutcome::kNothingToSell, {}}, std::nullopt};
    // A rate-limit pause that began after the balance read: no order goes on record that the
    // exchange would not be sent, and the user is asked to try again later.
    if (std::string paused = services.exchange.RequestPauseReason(); !paused.empty())
        return {{FlashSellOutcome::kPaused, std::move(paused)}, std::nullopt};
    Tell(services, "闪电卖出：正在卖出" + vantorel::TradingPairText(task.bz) + "…");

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
    // The order, its record before it leaves and its answer's record run to their end once begun.
    services.stop.Shielded([&] {
        const std::optional<OrderRun> run = RunOrder(SaleServices(services), plan, sold, false);
        if (run) {
            sale.sale.outcome = OutcomeOf(run->phase);
            sale.inFlight = run->inFlight;
        }
    });
    return sale;
}

}  // namespace

FlashSale SellTaskHolding(const vantorel::TaskRecord& task, const FlashSellServices& services) {
    return SellAllHoldings({task}, services).front();
}

std::vector<FlashSale> SellAllHoldings(const std::vector<vantorel::TaskRecord>& tasks,
                                       const FlashSellServices& services) {
    std::vector<Sale> sales;
    sales.reserve(tasks.size());
    // Every order first, each on record before it leaves; then one feedback delay for them all, and
    // one state read each. A stop (the client closes) ends the command at the next of these: no
    // further sale, no wait, no further read. A sale that was not read stays in flight, on record,
    // for the next start.
    for (const vantorel::TaskRecord& task : tasks) {
        if (!sales.empty() && sales.back().sale.outcome == FlashSellOutcome::kNotRecorded) {
            sales.push_back(Sale{});
        } else if (services.stop.StopRequested()) {
            sales.push_back({{FlashSellOutcome::kStopped, {}}, std::nullopt});
        } else {
            sales.push_back(PlaceSale(task, services));
        }
    }
    const bool followed =
        std::any_of(sales.begin(), sales.end(), [](const Sale& sale) { return sale.inFlight.has_value(); });
    if (followed && !services.stop.StopRequested()) {
        Tell(services, "闪电卖出：等待" + std::to_string(services.orderFeedbackDelay) + "秒后查询成交…");
        const bool waited = services.stop.Wait(static_cast<int64_t>(services.orderFeedbackDelay) * 1000);
        for (Sale& sale : sales) {
            if (!waited || services.stop.StopRequested()) break;
            if (!sale.inFlight) continue;
            Tell(services, "闪电卖出：正在查询" + vantorel::TradingPairText(sale.inFlight->pair) +
                               "的订单（订单号：" + sale.inFlight->orderId + "）…");
            // The read and the record of what it found run to their end once begun.
            services.stop.Shielded([&] {
                exchanges::OrderState state;
                sale.sale.outcome =
                    OutcomeOf(FollowOrder(SaleServices(services), *sale.inFlight, nullptr, &state));
                if (sale.sale.outcome == FlashSellOutcome::kPartlyFilled)
                    sale.sale.detail = state.filledCoins;
            });
        }
    }
    Tell(services, {});
    std::vector<FlashSale> outcomes;
    outcomes.reserve(sales.size());
    for (Sale& sale : sales) outcomes.push_back(std::move(sale.sale));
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

std::string FlashSellOneText(const FlashSale& sale) {
    constexpr const char* kNotOffered = "，未执行闪电卖出，请稍后再试！";
    if (sale.outcome == FlashSellOutcome::kPaused) return sale.detail + kNotOffered;
    if (sale.outcome != FlashSellOutcome::kBalanceUnreadable) return {};
    return "无法读取可用数量" + (sale.detail.empty() ? std::string() : "（" + sale.detail + "）") +
           kNotOffered;
}

std::string FlashSellAllText(const std::vector<FlashSale>& sales, const std::vector<std::string>& earlier) {
    std::string still_open;
    if (!earlier.empty()) {
        still_open = std::string("\n") + kFlashSellEarlierText;
        for (const std::string& name : earlier) still_open += "\n" + name;
    }
    int filled = 0, partly = 0, ended = 0, in_flight = 0, refused = 0, unknown = 0, nothing = 0,
        unreadable = 0, paused = 0, not_recorded = 0, stopped = 0;
    // The amounts sold by partial fills, and the distinct reasons of the reads that failed.
    std::vector<std::string> sold, unreadable_why, paused_why;
    const auto note = [](std::vector<std::string>& reasons, const std::string& reason) {
        if (!reason.empty() && std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
            reasons.push_back(reason);
    };
    for (const FlashSale& sale : sales) {
        switch (sale.outcome) {
            case FlashSellOutcome::kFilled:
                ++filled;
                break;
            case FlashSellOutcome::kPartlyFilled:
                ++partly;
                if (!sale.detail.empty()) sold.push_back(sale.detail);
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
                note(unreadable_why, sale.detail);
                break;
            case FlashSellOutcome::kPaused:
                ++paused;
                note(paused_why, sale.detail);
                break;
            case FlashSellOutcome::kNotRecorded:
                ++not_recorded;
                break;
            case FlashSellOutcome::kStopped:
                ++stopped;
                break;
        }
    }
    if (partly + ended + in_flight + refused + unknown + unreadable + paused + not_recorded + stopped == 0)
        return (filled > 0 ? kFlashSellAllDoneText : kFlashSellNothingText) + still_open;
    const auto joined = [](const std::vector<std::string>& parts, const char* head) {
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? head : "、") + part;
        return text.empty() ? text : "（" + text + "）";
    };
    std::string text =
        "全部闪电卖出未能全部完成：\n交易所已接受：" + std::to_string(filled + partly + ended + in_flight);
    if (in_flight > 0) text += "\n其中尚未成交、继续查询：" + std::to_string(in_flight);
    if (partly > 0) text += "\n其中部分成交后结束：" + std::to_string(partly) + joined(sold, "已卖出");
    if (ended > 0) text += "\n其中已结束未成交：" + std::to_string(ended);
    text += "\n交易所拒绝：" + std::to_string(refused) + "\n状态未知，请到交易所核实：" +
            std::to_string(unknown) + "\n无可卖数量：" + std::to_string(nothing) + "\n无法读取可用数量：" +
            std::to_string(unreadable) + joined(unreadable_why, "");
    if (paused > 0)
        text += "\n交易所限制请求频率，未下单：" + std::to_string(paused) + joined(paused_why, "");
    if (not_recorded > 0) text += "\n记录无法写入，未下单：" + std::to_string(not_recorded);
    if (stopped > 0) text += "\n程序关闭，未下单：" + std::to_string(stopped);
    // Only a sale that reached the exchange has a row.
    if (filled + partly + ended + in_flight + refused + unknown > 0) text += "\n记录请查看下单记录！";
    return text + still_open;
}

}  // namespace engine
