#include "client/engine/strategy_order.h"

#include <optional>

#include "client/engine/trade_journal.h"
#include "client/store/number_texts.h"
#include "platform/number_text.h"

namespace engine {

PlacementResult PlaceAndConfirmOrder(const StepServices& services, const std::string& order_type,
                                     const std::string& amount, const std::string& price,
                                     const vantorel::TaskRecord& task, OrderSide side) {
    PlacementResult result;
    result.order = services.exchange.PlaceOrder(order_type, amount, price, task.bz);
    if (result.order.refused()) {
        result.refusalText = result.order.reason.empty() ? kRefusedWithoutReason : result.order.reason;
        result.outcome =
            side == OrderSide::Buy && result.refusalText.find(kBalanceTooLow) != std::string::npos
                ? kBalanceTooLow
                : kNotFilled;
        return result;
    }
    if (result.order.unknown()) {
        // It may be on the book: counted as placed, so no later step sends it again.
        result.outcome = kUnknown;
        result.advances = true;
        return result;
    }
    if (!task.jccjzt) {
        result.outcome = kUnknown;
        result.advances = true;
        return result;
    }
    result.outcome = ConfirmOrderState(services, result.order.orderId, task.bz);
    result.filled = result.outcome == kFilled;
    result.advances = result.filled;
    return result;
}

std::string ConfirmOrderState(const StepServices& services, const std::string& order_id,
                              const vantorel::TradingPair& pair) {
    services.stop.Wait(static_cast<int64_t>(services.settings.OrderFeedbackDelay) * 1000);
    for (int32_t attempt = 0; attempt < kStateQueryTries; ++attempt) {
        if (attempt > 0 && !services.stop.Wait(kStateQueryPauseMs)) {
            // Stopping: one last answer is worth more than none.
            const std::string word = services.exchange.QueryOrderState(order_id, pair);
            return word.empty() ? kNotFilled : word;
        }
        const std::string word = services.exchange.QueryOrderState(order_id, pair);
        if (!word.empty()) return word;
    }
    return kNotFilled;
}

std::string UnknownStateText(const std::string& reason) {
    if (reason.find("订单状态未知") != std::string::npos) return reason + "！";
    if (reason.empty()) return kStateUnknownNote;
    return reason + "，" + kStateUnknownNote;
}

std::string RowTail(const vantorel::TaskRecord& task, double last_trade_price) {
    return "上次成交价：" + platform::FormatDouble(last_trade_price) + ">>>满足条件" + task.rwxx.jzj_tj +
           "-" + task.rwxx.hl_ftzt;
}

bool JournalTaskRow(const StepServices& services, const vantorel::TaskRecord& task,
                    const std::string& attribute, const std::string& content, const std::string& status) {
    return RecordOrder(services.journal, services.exchange.Market(), vantorel::TradingPairText(task.bz),
                       task.rwlx, attribute, content, status);
}

std::string AmountText(double amount) { return platform::FormatDouble(amount); }

bool AmountSurvivesCut(const StepServices& services, const std::string& order_type, double amount,
                       const vantorel::TradingPair& pair) {
    const std::optional<int32_t> decimals = services.exchange.AmountDecimals(order_type, pair);
    if (!decimals) return amount > 0;
    const std::string cut =
        vantorel::FormatTruncated(platform::ParseLeadingNumber(AmountText(amount)), *decimals);
    return platform::ParseLeadingNumber(cut) > 0;
}

}  // namespace engine
