// The life of one order: RunOrder places it, FollowOrders follows it in flight; see order_life.h.
#include "client/engine/order_life.h"

#include <algorithm>
#include <array>
#include <vector>

#include "client/engine/price_compare.h"
#include "client/engine/trade_journal.h"
#include "platform/number_text.h"

namespace engine {
namespace {

using Kind = OrderEffect::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 5> kEffectWords = {{
    {Kind::kNone, "none"},
    {Kind::kBuy, "buy"},
    {Kind::kSellAll, "sell-all"},
    {Kind::kSellPart, "sell-part"},
    {Kind::kClearing, "clearing"},
}};

// The task moves on as after a trade.
void Count(vantorel::TaskRecord& task, const OrderEffect& effect) {
    switch (effect.kind) {
        case Kind::kBuy:
            task.sccjl = effect.amount;
            task.sccjj = effect.price;
            task.ymcs += 1;
            break;
        case Kind::kSellAll:
            task.sccjj = effect.price;
            task.sccjl = 0;
            task.ymcs = 0;
            break;
        case Kind::kSellPart:
            task.sccjj = effect.price;
            task.sccjl = effect.amount;
            break;
        case Kind::kClearing:
            task.ymcs = 0;
            task.sccjl = 0;
            (effect.upper ? task.qjsx : task.qjxx).crossed = 1;
            break;
        case Kind::kNone:
            break;
    }
}

// A holding this small counts as sold out: up to 0.001 of any coin but "btc", of which only 0 does.
bool DustLeft(const vantorel::TaskRecord& task) {
    const double available = task.rwxx.sl.available;
    return task.bz.coin == "btc" ? Same(available, 0) : AtMost(available, 0.001);
}

// After an outcome is written: the holding, read again when `refresh` (a step goes on deciding on
// it) or when a fixed-amount sale that ended decides on its dust. The dust of such a sale resets
// the buys (a market sale whatever became of it, a limit sale only once it counted); one that did
// not count also forgets its last quantity. A holding that cannot be read decides nothing.
void AfterOutcome(const OrderServices& services, const OrderEffect& effect, OrderPhase phase,
                  vantorel::TaskRecord& task, bool refresh) {
    const bool dust =
        effect.kind == Kind::kSellPart && phase != OrderPhase::kInFlight && (effect.market || Counted(phase));
    if (!refresh && !dust) return;
    const std::optional<vantorel::PositionQuantity> holding = services.exchange.QueryCoinBalance(task.bz);
    if (!holding) return;
    task.rwxx.sl = *holding;
    if (dust && DustLeft(task)) {
        task.ymcs = 0;
        if (!Counted(phase)) task.sccjl = 0;
    }
}

// A refusal starts or lengthens its kind's pause; an order that counted ends the task's pauses.
void KeepPauses(const OrderServices& services, int32_t rwid, OrderSide side, OrderPhase phase) {
    if (!services.backoff) return;
    if (phase == OrderPhase::kRefused && services.ticks)
        services.backoff->Refused(rwid, side, services.ticks->NowMs());
    else if (Counted(phase))
        services.backoff->Reset(rwid);
}

std::string AcceptedHead(const std::string& order_id) {
    return "交易所已接受订单（订单号：" + order_id + "）";
}

}  // namespace

std::string EffectText(const OrderEffect& effect) {
    std::string_view word = "none";
    for (const auto& [kind, text] : kEffectWords)
        if (kind == effect.kind) word = text;
    return std::string(word) + ";" + platform::FormatDouble(effect.amount) + ";" +
           platform::FormatDouble(effect.price) + ";" + (effect.market ? "1" : "0") + ";" +
           (effect.upper ? "1" : "0");
}

OrderEffect ReadEffect(std::string_view text) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(';', start);
        parts.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    OrderEffect effect;
    if (parts.size() != 5) return effect;
    for (const auto& [kind, word] : kEffectWords)
        if (word == parts[0]) effect.kind = kind;
    effect.amount = platform::ParseLeadingNumber(std::string(parts[1]));
    effect.price = platform::ParseLeadingNumber(std::string(parts[2]));
    effect.market = parts[3] == "1";
    effect.upper = parts[4] == "1";
    return effect;
}

bool Counted(OrderPhase phase) {
    return phase == OrderPhase::kSent || phase == OrderPhase::kUnknown || phase == OrderPhase::kAccepted ||
           phase == OrderPhase::kFilled;
}

void ApplyPhase(vantorel::TaskRecord& task, const OrderEffect& effect, OrderPhase phase) {
    const bool clearing = effect.kind == Kind::kClearing;
    switch (phase) {
        case OrderPhase::kSent:
        case OrderPhase::kUnknown:
        case OrderPhase::kAccepted:
            Count(task, effect);
            break;
        case OrderPhase::kRefused:
            if (clearing) (effect.upper ? task.qjsx : task.qjxx).crossed = 1;
            break;
        case OrderPhase::kInFlight:
            if (clearing) Count(task, effect);
            break;
        case OrderPhase::kFilled:
            if (!clearing) Count(task, effect);  // a clearing counted when it was accepted
            break;
        case OrderPhase::kEndedUnfilled:
        case OrderPhase::kInterrupted:
            break;
    }
}

std::string WithNote(std::string row, const OrderReport& report) {
    if (report.note.empty()) return row;
    if (report.phase == OrderPhase::kFilled) return row + report.note;
    return row + "，" + report.note;
}

std::string UnknownStateText(const std::string& reason) {
    if (reason.find("订单状态未知") != std::string::npos) return reason + "！";
    if (reason.empty()) return kStateUnknownNote;
    return reason + "，" + kStateUnknownNote;
}

std::string AcceptedNote(const std::string& order_id) { return AcceptedHead(order_id) + "，未确认成交"; }

std::string WaitingNote(const std::string& order_id) {
    return AcceptedHead(order_id) + "，尚未成交，将继续查询";
}

std::string StateUnreadNote(const std::string& order_id, const std::string& reason) {
    return AcceptedHead(order_id) + "，成交状态未能读取" + (reason.empty() ? "" : "（" + reason + "）") +
           "，将继续查询，请到交易所核实！";
}

std::string FilledNote(const std::string& order_id) { return "（订单号：" + order_id + "）"; }

std::string EndedNote(const std::string& order_id) {
    return "交易所已结束订单（订单号：" + order_id + "），未完全成交";
}

std::string FilledAmountText(const std::string& amount) {
    if (!(platform::ParseLeadingNumber(amount) > 0)) return {};
    return "，已成交" + amount;
}

OrderServices OrderServicesOf(const StepServices& services) {
    const StepSettings& settings = services.settings;
    return {.exchange = services.exchange,
            .stop = services.stop,
            .records = services.records,
            .feedbackDelaySeconds = settings.OrderFeedbackDelay,
            .backoff = services.backoff,
            .ticks = &services.ticks,
            .sound = &services.sound,
            .sms = settings.SmsReminderOn == 1 ? &services.sms : nullptr,
            .smsPhone = settings.SmsPhone};
}

// What a state read asks about an order in flight, so its answer is checked against it.
exchanges::AskedOrder AskedOf(const vantorel::PendingOrder& order) {
    return {order.orderId, order.pair, order.orderType, order.amount};
}

Ending EndingOf(const vantorel::PendingOrder& order, const exchanges::OrderState& state) {
    if (state.filled()) return {OrderPhase::kFilled, order.filledContent, kFilled};
    if (state.endedUnfilled())
        return {OrderPhase::kEndedUnfilled, order.unfilledContent + FilledAmountText(state.filledAmount),
                kNotFilled};
    return {};
}

std::optional<OrderRun> RunOrder(const OrderServices& services, const OrderPlan& plan,
                                 vantorel::TaskRecord& task, bool task_row) {
    const vantorel::TaskRecord before = task;
    const auto content = [&](OrderPhase phase, std::string note) {
        return plan.content(OrderReport{phase, std::move(note), {}});
    };

    // On record first, as an unknown outcome leaves it: should the program end anywhere from here
    // to the outcome's record, the order is counted and never sent again.
    SentOrder sent;
    sent.row = TaskJournalRow(services.exchange.Market(), before, plan.attribute,
                              content(OrderPhase::kSent, kSentNote), kUnknown);
    sent.order.rwid = before.rwxx.rwid;
    sent.order.market = sent.row.market;
    sent.order.pair = before.bz;
    sent.order.orderType = plan.orderType;
    sent.order.amount = plan.amount;
    sent.order.price = plan.price;
    sent.order.interruptedContent = content(OrderPhase::kInterrupted, kInterruptedNote);
    sent.order.effect = EffectText(plan.effect);
    if (task_row) {
        sent.task = before;
        ApplyPhase(*sent.task, plan.effect, OrderPhase::kSent);
    }
    const std::optional<int64_t> ticket = services.records.RecordSent(sent);
    if (!ticket) return std::nullopt;

    if (services.sms && !plan.smsText.empty()) services.sms->Send(services.smsPhone, plan.smsText);
    if (services.sound && !plan.sound.empty()) services.sound->Play(plan.sound);

    OrderRun run;
    run.answer = services.exchange.PlaceOrder(plan.orderType, plan.amount, plan.price, before.bz);
    const exchanges::OrderOutcome& answer = run.answer;
    std::string row;
    std::string status = kUnknown;
    std::optional<vantorel::PendingOrder> flight;
    if (answer.refused()) {
        run.phase = OrderPhase::kRefused;
        const std::string refusal = answer.reason.empty() ? kRefusedWithoutReason : answer.reason;
        row = plan.content(OrderReport{run.phase, {}, refusal});
        status = plan.side == OrderSide::Buy && refusal.find(kBalanceTooLow) != std::string::npos
                     ? kBalanceTooLow
                     : kNotFilled;
    } else if (answer.unknown()) {
        // It may be on the book: counted as placed, so no later step sends it again.
        run.phase = OrderPhase::kUnknown;
        row = content(run.phase, UnknownStateText(answer.reason));
    } else if (!plan.confirm) {
        run.phase = OrderPhase::kAccepted;
        row = content(run.phase, AcceptedNote(answer.orderId));
    } else {
        // In flight until a state read says it ended; the first read is now, after the delay (a
        // stop cuts the delay short, the read is still made).
        flight = sent.order;
        flight->journalId = *ticket;
        flight->orderId = answer.orderId;
        flight->filledContent = content(OrderPhase::kFilled, FilledNote(answer.orderId));
        flight->unfilledContent = content(OrderPhase::kEndedUnfilled, EndedNote(answer.orderId));
        services.stop.Wait(static_cast<int64_t>(services.feedbackDelaySeconds) * 1000);
        const exchanges::OrderState state = services.exchange.ReadOrderState(AskedOf(*flight));
        Ending ending = EndingOf(*flight, state);
        run.phase = ending.phase;
        if (ending.phase == OrderPhase::kInFlight) {
            row = content(run.phase, state.open() ? WaitingNote(answer.orderId)
                                                  : StateUnreadNote(answer.orderId, state.reason));
        } else {
            row = std::move(ending.content);
            status = std::move(ending.status);
            flight.reset();
        }
    }

    vantorel::TaskRecord after = before;
    if (run.phase == OrderPhase::kFilled || run.phase == OrderPhase::kEndedUnfilled)
        ApplyPhase(after, plan.effect, OrderPhase::kInFlight);
    ApplyPhase(after, plan.effect, run.phase);
    run.recorded = services.records.RecordOutcome(
        {*ticket, row, status, task_row ? &after : nullptr, flight ? &*flight : nullptr});
    if (task_row) run.taskRow = after;
    KeepPauses(services, before.rwxx.rwid, plan.side, run.phase);
    if (task_row) {
        task = std::move(after);
        AfterOutcome(services, plan.effect, run.phase, task, true);
    }
    return run;
}

FollowResult FollowOrders(const OrderServices& services, int32_t rwid, vantorel::TaskRecord* task) {
    FollowResult result;
    const std::string market = services.exchange.Market();
    for (const vantorel::PendingOrder& order : services.records.OrdersInFlight()) {
        // An order on another exchange than the linked one is asked about once it is linked again.
        if (order.rwid != rwid || order.market != market) continue;
        if (services.stop.StopRequested()) break;
        const Ending ending = EndingOf(order, services.exchange.ReadOrderState(AskedOf(order)));
        if (ending.phase == OrderPhase::kInFlight) continue;
        const OrderEffect effect = ReadEffect(order.effect);
        if (task) ApplyPhase(*task, effect, ending.phase);
        ++result.ended;
        if (services.records.RecordOutcome({order.journalId, ending.content, ending.status, task, nullptr})) {
            if (task) result.taskRow = *task;
        } else {
            result.recordsFailed = true;
        }
        if (services.backoff && Counted(ending.phase)) services.backoff->Reset(rwid);
        if (task) AfterOutcome(services, effect, ending.phase, *task, false);
    }
    return result;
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

bool HasOrderInFlight(OrderRecords& records, int32_t rwid) {
    const std::vector<vantorel::PendingOrder> orders = records.OrdersInFlight();
    return std::any_of(orders.begin(), orders.end(),
                       [rwid](const vantorel::PendingOrder& order) { return order.rwid == rwid; });
}

}  // namespace engine
