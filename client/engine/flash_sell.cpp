#include "client/engine/flash_sell.h"

#include "client/engine/strategy_order.h"
#include "client/engine/trade_journal.h"
#include "client/exchanges/order_placement.h"
#include "client/store/number_texts.h"
#include "platform/number_text.h"

namespace engine {

std::string FlashSellContent(FlashSellOutcome outcome, const std::string& quantity, const std::string& price,
                             const std::string& reason) {
    const std::string offered = "用户执行闪电卖出，卖出" + quantity + "当前价格：" + price;
    switch (outcome) {
        case FlashSellOutcome::kFilled:
            return "用户执行闪电卖出，共卖出" + quantity + "当前价格：" + price + "，已清空！";
        case FlashSellOutcome::kNotFilled:
            return offered + "，订单已提交，未确认成交！";
        case FlashSellOutcome::kStateUnknown:
            return offered + "，订单已提交，成交状态未知，请到交易所核实！";
        case FlashSellOutcome::kRefused:
            return offered + "，交易所拒绝：" + reason + "，未卖出！";
        case FlashSellOutcome::kUnknown:
            return offered + "，下单无应答，订单状态未知，请到交易所核实！";
        case FlashSellOutcome::kNothingToSell:
        case FlashSellOutcome::kBalanceUnreadable:
        case FlashSellOutcome::kNotRecorded:
            break;
    }
    return {};
}

std::string FlashSellNoteContent(const std::string& quantity, const std::string& price,
                                 const std::string& note) {
    return "用户执行闪电卖出，卖出" + quantity + "当前价格：" + price + "，" + note;
}

namespace {

const char* StatusWord(FlashSellOutcome outcome) {
    switch (outcome) {
        case FlashSellOutcome::kFilled:
            return kFilled;
        case FlashSellOutcome::kStateUnknown:
        case FlashSellOutcome::kUnknown:
            return kUnknown;
        default:
            return kNotFilled;
    }
}

// The state of an accepted order after the feedback delay, asked at most kFlashSellStateTries
// times; no answer within them leaves it unknown.
FlashSellOutcome ConfirmSale(const std::string& order_id, const vantorel::TaskRecord& task,
                             const FlashSellServices& services) {
    services.stop.Wait(int64_t{services.orderFeedbackDelay} * 1000);
    for (int i = 0; i < kFlashSellStateTries; ++i) {
        const std::string state = services.exchange.QueryOrderState(order_id, task.bz);
        if (state == kFilled) return FlashSellOutcome::kFilled;
        if (state == kUnknown) return FlashSellOutcome::kStateUnknown;
        if (!state.empty()) return FlashSellOutcome::kNotFilled;
    }
    return FlashSellOutcome::kStateUnknown;
}

}  // namespace

FlashSellOutcome SellTaskHolding(const vantorel::TaskRecord& task, const FlashSellServices& services) {
    const std::optional<vantorel::PositionQuantity> holding = services.exchange.QueryCoinBalance(task.bz);
    if (!holding) return FlashSellOutcome::kBalanceUnreadable;
    // Unknown decimals: the order cuts the amount itself once it has loaded them.
    const std::optional<int32_t> decimals = services.exchange.AmountDecimals(exchanges::kSellMarket, task.bz);
    const std::string quantity = decimals ? vantorel::FormatTruncated(holding->available, *decimals)
                                          : platform::FormatDouble(holding->available);
    if (!(platform::ParseLeadingNumber(quantity) > 0)) return FlashSellOutcome::kNothingToSell;

    const std::string price = platform::FormatDouble(task.ssjg);
    FlashSellOutcome outcome = FlashSellOutcome::kUnknown;
    services.stop.Shielded([&] {
        // On record before it leaves: a sale whose outcome a crash loses is never sent again.
        SentOrder sent;
        sent.row = TaskJournalRow(services.exchange.Market(), task, kFlashSell,
                                  FlashSellNoteContent(quantity, price, kSentNote), kUnknown);
        sent.order.rwid = task.rwxx.rwid;
        sent.order.orderType = exchanges::kSellMarket;
        sent.order.amount = quantity;
        sent.order.interruptedContent = FlashSellNoteContent(quantity, price, kInterruptedNote);
        const std::optional<int64_t> ticket = services.records.RecordSent(sent);
        if (!ticket) {
            outcome = FlashSellOutcome::kNotRecorded;
            return;
        }
        const exchanges::OrderOutcome order =
            services.exchange.PlaceOrder(exchanges::kSellMarket, quantity, "", task.bz);
        if (order.refused()) {
            outcome = FlashSellOutcome::kRefused;
        } else if (order.accepted()) {
            services.records.RecordAccepted(
                *ticket, order.orderId, FlashSellNoteContent(quantity, price, AcceptedNote(order.orderId)),
                FlashSellNoteContent(quantity, price, AcceptedInterruptedNote(order.orderId)));
            outcome = ConfirmSale(order.orderId, task, services);
        }
        services.records.RecordOutcome(*ticket, FlashSellContent(outcome, quantity, price, order.reason),
                                       StatusWord(outcome), nullptr);
    });
    return outcome;
}

std::vector<FlashSellOutcome> SellAllHoldings(const std::vector<vantorel::TaskRecord>& tasks,
                                              const FlashSellServices& services) {
    std::vector<FlashSellOutcome> outcomes;
    outcomes.reserve(tasks.size());
    for (const vantorel::TaskRecord& task : tasks) {
        const bool recording = outcomes.empty() || outcomes.back() != FlashSellOutcome::kNotRecorded;
        outcomes.push_back(recording ? SellTaskHolding(task, services) : FlashSellOutcome::kNotRecorded);
    }
    return outcomes;
}

std::string FlashSellAllText(const std::vector<FlashSellOutcome>& outcomes) {
    int accepted = 0, refused = 0, unknown = 0, nothing = 0, unreadable = 0, not_recorded = 0;
    for (const FlashSellOutcome outcome : outcomes) {
        switch (outcome) {
            case FlashSellOutcome::kFilled:
            case FlashSellOutcome::kNotFilled:
            case FlashSellOutcome::kStateUnknown:
                ++accepted;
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
    if (refused + unknown + unreadable + not_recorded == 0) return kFlashSellAllDoneText;
    std::string text = "全部闪电卖出未能全部完成：\n交易所已接受：" + std::to_string(accepted) +
                       "\n交易所拒绝：" + std::to_string(refused) + "\n状态未知，请到交易所核实：" +
                       std::to_string(unknown) + "\n无可卖数量：" + std::to_string(nothing) +
                       "\n无法读取可用数量：" + std::to_string(unreadable);
    if (not_recorded > 0) text += "\n记录无法写入，未下单：" + std::to_string(not_recorded);
    return text + "\n记录请查看下单记录！";
}

}  // namespace engine
