#include "client/engine/strategy_order.h"

#include <optional>

#include "client/engine/strategy_parts.h"
#include "client/engine/trade_journal.h"
#include "client/store/number_texts.h"
#include "platform/number_text.h"

namespace engine {

std::string AcceptedNote(const std::string& order_id) {
    return "交易所已接受订单（订单号：" + order_id + "），等待成交确认";
}

std::string AcceptedInterruptedNote(const std::string& order_id) {
    return "交易所已接受订单（订单号：" + order_id +
           "），程序在确认成交前中断，成交状态未知，请到交易所核实！";
}

std::string StateUnreadNote(const std::string& order_id) {
    return "交易所已接受订单（订单号：" + order_id + "），成交状态未能读取，请到交易所核实！";
}

PlacementResult UnknownPlacement(const std::string& note) {
    PlacementResult result;
    result.order.kind = exchanges::OrderOutcome::Kind::Unknown;
    result.outcome = kUnknown;
    result.unknownNote = note;
    result.advances = true;
    return result;
}

PlacementResult PlaceAndConfirmOrder(const StepServices& services, const std::string& order_type,
                                     const std::string& amount, const std::string& price,
                                     const vantorel::TaskRecord& task, OrderSide side,
                                     const std::function<void(const std::string& order_id)>& accepted) {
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
        result.unknownNote = UnknownStateText(result.order.reason);
        result.advances = true;
        return result;
    }
    if (!task.jccjzt) {
        result.outcome = kUnknown;
        result.advances = true;
        return result;
    }
    if (accepted) accepted(result.order.orderId);
    result.outcome = ConfirmOrderState(services, result.order.orderId, task.bz);
    if (result.outcome.empty()) {
        // No state is no "未成交": nobody knows, and the row says to look.
        result.outcome = kUnknown;
        result.unknownNote = StateUnreadNote(result.order.orderId);
    }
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
            return services.exchange.QueryOrderState(order_id, pair);
        }
        const std::string word = services.exchange.QueryOrderState(order_id, pair);
        if (!word.empty()) return word;
    }
    return {};
}

std::string UnknownStateText(const std::string& reason) {
    if (reason.find("订单状态未知") != std::string::npos) return reason + "！";
    if (reason.empty()) return kStateUnknownNote;
    return reason + "，" + kStateUnknownNote;
}

std::string WithUnknownNote(std::string row, const PlacementResult& placed) {
    if (!placed.unknownNote.empty()) row += "，" + placed.unknownNote;
    return row;
}

std::string RowTail(const vantorel::TaskRecord& task, double last_trade_price) {
    return "上次成交价：" + platform::FormatDouble(last_trade_price) + ">>>满足条件" + task.rwxx.jzj_tj +
           "-" + task.rwxx.hl_ftzt;
}

vantorel::JournalRow TaskJournalRow(const std::string& market, const vantorel::TaskRecord& task,
                                    const std::string& attribute, const std::string& content,
                                    const std::string& status) {
    return {.market = market,
            .currency = vantorel::TradingPairText(task.bz),
            .object = task.rwlx,
            .attribute = attribute,
            .content = content,
            .status = status};
}

std::optional<PlacementResult> PlaceRecordedOrder(StepFrame& frame, const OrderPlan& plan) {
    vantorel::TaskRecord& task = frame.task;
    const StepServices& services = frame.services;
    if (frame.result.recordsFailed) return std::nullopt;
    const vantorel::TaskRecord before = task;

    // On record first, as an unknown outcome leaves it: should the program end anywhere from
    // here to the outcome's record, the order is counted and never sent again.
    SentOrder sent;
    sent.row = TaskJournalRow(services.exchange.Market(), before, plan.attribute,
                              plan.content(before, UnknownPlacement(kSentNote)), kUnknown);
    sent.order.rwid = before.rwxx.rwid;
    sent.order.orderType = plan.orderType;
    sent.order.amount = plan.amount;
    sent.order.price = plan.price;
    sent.order.interruptedContent = plan.content(before, UnknownPlacement(kInterruptedNote));
    sent.task = before;
    plan.advance(*sent.task, UnknownPlacement(kSentNote));
    const std::optional<int64_t> ticket = services.records.RecordSent(sent);
    if (!ticket) {
        frame.result.recordsFailed = true;
        return std::nullopt;
    }

    PlacementResult placed = PlaceAndConfirmOrder(
        services, plan.orderType, plan.amount, plan.price, before, plan.side,
        [&](const std::string& order_id) {
            services.records.RecordAccepted(
                *ticket, order_id, plan.content(before, UnknownPlacement(AcceptedNote(order_id))),
                plan.content(before, UnknownPlacement(AcceptedInterruptedNote(order_id))));
        });
    frame.result.ordersPlaced += 1;
    frame.result.journalRows += 1;
    if (services.backoff) {
        // An order accepted but not filled when its state was read is paused like a refusal: it
        // may still be on the exchange's book, and the same order every pass would pile up there.
        if (placed.advances)
            services.backoff->Reset(before.rwxx.rwid);
        else
            services.backoff->Refused(before.rwxx.rwid, plan.side, services.ticks.NowMs());
    }
    plan.advance(task, placed);
    if (plan.settle) plan.settle(task, placed);
    if (!services.records.RecordOutcome(*ticket, plan.content(before, placed), placed.outcome, &task))
        frame.result.recordsFailed = true;
    return placed;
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
