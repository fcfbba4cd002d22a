// The life of one order: RunOrder places it, FollowOrders follows it in flight; see order_life.h.
#include "client/engine/order_life.h"

#include <algorithm>
#include <array>
#include <vector>

#include "client/engine/price_compare.h"
#include "client/engine/trade_journal.h"
#include "client/exchanges/order_placement.h"
#include "platform/number_text.h"

namespace engine {
namespace {

using Kind = OrderEffect::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 5> kEffectWords = {{
    {Kind::kNone, "none"},
    {Kind::kBuy, "buy"},
    {Kind::kSellAll, "sell-all"},
    {Kind::kSellFixed, "sell-part"},
    {Kind::kClearing, "clearing"},
}};

// The count a trade of `amount` of `effect` takes (the effect's own amount unless a part was filled).
std::optional<TaskCount> CountOfTrade(const OrderEffect& effect, double amount) {
    switch (effect.kind) {
        case Kind::kBuy:
            return TaskCount{.kind = TaskCount::Kind::kBuy, .quantity = amount};
        case Kind::kSellFixed:
            return TaskCount{.kind = TaskCount::Kind::kSale, .quantity = amount};
        case Kind::kSellAll:
        case Kind::kClearing:
            return TaskCount{.kind = TaskCount::Kind::kReset};
        case Kind::kNone:
            break;
    }
    return std::nullopt;
}

// What an outcome did to its task's pauses: the pause it started (ms, 0: none) and, when the
// pauses are kept on record, the task's pauses to write with the outcome.
struct PausesKept {
    int64_t pauseMs = 0;
    std::optional<vantorel::TaskPauseRows> rows;
};

// A refusal, and an ending with nothing filled (a clearing's: with coins unsold), starts or
// lengthens its kind's pause; an order that counted ends the task's pauses. Nothing is written
// here: the outcome's record carries the rows.
PausesKept KeepPauses(const OrderServices& services, int32_t rwid, const OrderEffect& effect,
                      OrderPhase phase) {
    const std::optional<OrderSide> side = SideOf(effect);
    PausesKept kept;
    if (!services.backoff || !side) return kept;
    const bool unsold_clearing = effect.kind == Kind::kClearing && phase == OrderPhase::kPartlyFilled;
    bool changed = false;
    if (phase == OrderPhase::kRefused || phase == OrderPhase::kEndedUnfilled || unsold_clearing) {
        if (!services.ticks) return kept;
        kept.pauseMs = services.backoff->Refused(rwid, *side, services.ticks->NowMs());
        changed = true;
    } else if (Counted(phase)) {
        changed = services.backoff->Advanced(rwid);
    }
    if (changed && services.backoff->Keeps()) kept.rows = PauseRowsOf(rwid, services.backoff->RunsOf(rwid));
    return kept;
}

// The order's journal row as its interrupted content has it, with `note` in place of that note.
std::string RowWithNote(const vantorel::PendingOrder& order, const std::string& note) {
    const std::string tail = std::string("，") + kInterruptedNote;
    std::string row = order.interruptedContent;
    if (row.size() >= tail.size() && row.compare(row.size() - tail.size(), tail.size(), tail) == 0)
        row.resize(row.size() - tail.size());
    return row + "，" + note;
}

std::string AcceptedHead(const std::string& order_id) {
    return "交易所已接受订单（订单号：" + order_id + "）";
}

}  // namespace

std::string EffectText(const OrderEffect& effect) {
    std::string_view word = "none";
    for (const auto& [kind, text] : kEffectWords)
        if (kind == effect.kind) word = text;
    return std::string(word) + ";" + ExactText(effect.amount) + ";" + ExactText(effect.price) + ";" +
           (effect.market ? "1" : "0") + ";" +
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
    switch (phase) {
        case OrderPhase::kSent:
        case OrderPhase::kUnknown:
        case OrderPhase::kAccepted:
        case OrderPhase::kFilled:
        case OrderPhase::kPartlyFilled:
        case OrderPhase::kNotAtExchange:
            return true;
        default:
            return false;
    }
}

std::optional<TaskCount> CountOf(const OrderEffect& effect, OrderPhase phase, const PhaseDetail& detail) {
    const bool clearing = effect.kind == Kind::kClearing;
    switch (phase) {
        case OrderPhase::kSent:
        case OrderPhase::kUnknown:
        case OrderPhase::kAccepted:
            return CountOfTrade(effect, effect.amount);
        case OrderPhase::kInFlight:
            // A clearing counts once it is accepted: the holding is being sold.
            if (clearing) return CountOfTrade(effect, effect.amount);
            break;
        case OrderPhase::kFilled:
        case OrderPhase::kNotAtExchange:
            if (!clearing) return CountOfTrade(effect, effect.amount);
            break;
        case OrderPhase::kPartlyFilled:
            // The part of a whole-holding sale is a fixed-amount sale of it. A clearing's reset
            // stands: the counts since are as the orders since made them.
            if (effect.kind == Kind::kSellAll)
                return TaskCount{.kind = TaskCount::Kind::kSale, .quantity = detail.filled};
            if (!clearing) return CountOfTrade(effect, detail.filled);
            break;
        case OrderPhase::kDustLeft:
            return TaskCount{.kind =
                                 detail.saleCounted ? TaskCount::Kind::kResetBuys : TaskCount::Kind::kReset};
        case OrderPhase::kRefused:
        case OrderPhase::kEndedUnfilled:
        case OrderPhase::kInterrupted:
            break;
    }
    return std::nullopt;
}

void ApplyPhase(vantorel::TaskRecord& task, const OrderEffect& effect, OrderPhase phase,
                const PhaseDetail& detail) {
    const bool clearing = effect.kind == Kind::kClearing;
    vantorel::RangeBound& bound = effect.upper ? task.qjsx : task.qjxx;
    if (const std::optional<TaskCount> count = CountOf(effect, phase, detail)) {
        const vantorel::ClearedCounts counts = Apply({task.ymcs, task.sccjl}, *count);
        task.ymcs = counts.ymcs;
        task.sccjl = counts.sccjl;
        // A trade sets the last trade price; a clearing marks its bound: one sale per excursion.
        if (phase != OrderPhase::kDustLeft) {
            if (clearing)
                bound.crossed = 1;
            else
                task.sccjj = effect.price;
        }
    }
    if (!clearing) return;
    switch (phase) {
        case OrderPhase::kRefused:
            bound.crossed = 1;
            break;
        case OrderPhase::kPartlyFilled:
            // The coins unsold are due again after the clearing pause.
            bound.crossed = 0;
            break;
        case OrderPhase::kEndedUnfilled:
            // Nothing was sold: the holding is still there, and so are the buys it was bought with.
            bound.crossed = 0;
            if (detail.cleared) {
                task.ymcs = detail.cleared->ymcs;
                task.sccjl = detail.cleared->sccjl;
            }
            break;
        default:
            break;
    }
}

std::string DustOwedAfter(const OrderEffect& effect, OrderPhase phase) {
    const bool fixed_sale = effect.kind == Kind::kSellFixed ||
                            (effect.kind == Kind::kSellAll && phase == OrderPhase::kPartlyFilled);
    if (!fixed_sale || phase == OrderPhase::kSent || phase == OrderPhase::kInFlight ||
        phase == OrderPhase::kInterrupted || phase == OrderPhase::kDustLeft)
        return {};
    if (Counted(phase)) return vantorel::kDustAfterCount;
    return effect.market ? vantorel::kDustUncounted : std::string();
}

bool DustLeft(const vantorel::TradingPair& pair, double holding) {
    return pair.coin == "btc" ? Same(holding, 0) : AtMost(holding, 0.001);
}

std::optional<OrderSide> SideOf(const OrderEffect& effect) {
    switch (effect.kind) {
        case Kind::kBuy:
            return OrderSide::Buy;
        case Kind::kSellAll:
        case Kind::kSellFixed:
            return OrderSide::Sell;
        case Kind::kClearing:
            return OrderSide::Clearing;
        case Kind::kNone:
            break;
    }
    return std::nullopt;
}

bool ReadDue(const vantorel::PendingOrder& order, int64_t now_ms, int64_t first_read_ms) {
    // A previous run's order: asked at once, and paced from then on.
    if (order.acceptedMs == 0) return true;
    const int64_t age = now_ms - order.acceptedMs;
    if (order.lastReadMs == 0) return age >= first_read_ms;
    if (age < 60'000) return true;
    const int64_t every = age < 10 * 60'000 ? 30'000 : 120'000;
    return now_ms - order.lastReadMs >= every;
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

std::string FollowedNote(const std::string& order_id) {
    return AcceptedHead(order_id) + "，等待查询成交";
}

std::string FilledNote(const std::string& order_id) { return "（订单号：" + order_id + "）"; }

std::string EndedNote(const std::string& order_id) { return "交易所已结束订单（订单号：" + order_id + "）"; }

std::string EndedPartlyText(const std::string& amount) { return "，未完全成交" + FilledAmountText(amount); }

std::string PauseNote(OrderSide side, int64_t pause_ms) {
    const char* word = side == OrderSide::Buy ? "买入" : side == OrderSide::Sell ? "卖出" : "区间超限卖出";
    return std::string("，") + word + "暂停" + std::to_string(std::max<int64_t>(pause_ms / 60'000, 1)) +
           "分钟";
}

std::string NotAtExchangeNote(const std::string& order_id) {
    return "交易所5分钟内多次回复没有此订单（订单号：" + order_id + "），已停止查询，" + kStateUnknownNote;
}

std::string WaitReasonOf(const exchanges::OrderState& state, int32_t unknown_reads) {
    if (state.open()) return {};
    if (state.unknownToExchange())
        return (state.reason.empty() ? std::string("交易所称没有此订单") : state.reason) + "（第" +
               std::to_string(unknown_reads) + "次）";
    return state.reason.empty() ? std::string("订单状态无法读取") : state.reason;
}

std::string WaitingContent(const vantorel::PendingOrder& order) {
    std::string note = FollowedNote(order.orderId);
    if (!order.waitReason.empty()) note += "，上次查询：" + order.waitReason;
    return RowWithNote(order, note);
}

std::string FilledAmountText(const std::string& amount) {
    if (!(platform::ParseLeadingNumber(amount) > 0)) return {};
    return "，已成交" + amount;
}

// The ending content kept by an older client ends with the text of a partial fill; the ending
// adds the text that fits.
std::string EndedHead(std::string content) {
    static const std::string kOldTail = "，未完全成交";
    if (content.size() >= kOldTail.size() &&
        content.compare(content.size() - kOldTail.size(), kOldTail.size(), kOldTail) == 0)
        content.resize(content.size() - kOldTail.size());
    return content;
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

Ending EndingOf(vantorel::PendingOrder& order, const exchanges::OrderState& state, int64_t now_ms) {
    if (!state.unknownToExchange()) {
        order.unknownReads = 0;
        order.unknownSinceMs = 0;
    }
    if (state.filled()) return {OrderPhase::kFilled, order.filledContent, kFilled};
    if (state.endedUnfilled()) {
        const std::string head = EndedHead(order.unfilledContent);
        const double coins = platform::ParseLeadingNumber(state.filledCoins);
        const double money = platform::ParseLeadingNumber(state.filledMoney);
        if (!(coins > 0) && !(money > 0))
            return {OrderPhase::kEndedUnfilled, head + kEndedWithNothingFilled, kNotFilled};
        // A market buy's amount is money, and so is the part of it filled: without the exchange's
        // figure, its coins at the price the buy was decided on.
        double filled = coins;
        if (order.orderType == exchanges::kBuyMarket)
            filled = money > 0 ? money : coins * ReadEffect(order.effect).price;
        return {OrderPhase::kPartlyFilled, head + EndedPartlyText(state.filledCoins), kNotFilled, filled};
    }
    // "No such order" after "no such order": the same kind of reason, which stays as it began.
    const bool same_kind = state.unknownToExchange() && order.unknownReads > 0;
    if (state.unknownToExchange()) {
        // A clock behind the first answer's (a new boot) starts the span again.
        if (order.unknownReads == 0 || order.unknownSinceMs > now_ms) order.unknownSinceMs = now_ms;
        order.unknownReads += 1;
        if (order.unknownReads >= kNotAtExchangeReads && now_ms - order.unknownSinceMs >= kNotAtExchangeMs)
            return {OrderPhase::kNotAtExchange, RowWithNote(order, NotAtExchangeNote(order.orderId)), kUnknown};
    }
    if (!same_kind || order.waitReason.empty()) order.waitReason = WaitReasonOf(state, order.unknownReads);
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
    if (plan.effect.kind == Kind::kClearing)
        sent.order.cleared = vantorel::ClearedCounts{before.ymcs, before.sccjl};
    // The counts kept by the task's clearings in flight, as they stand before the order.
    std::optional<ClearingChain> chain;
    if (task_row) {
        sent.task = before;
        ApplyPhase(*sent.task, plan.effect, OrderPhase::kSent);
        chain.emplace(services.records.OrdersOf(before.rwxx.rwid));
        chain->Agree({before.ymcs, before.sccjl});
        ClearingChain counted = *chain;
        if (const std::optional<TaskCount> count = CountOf(plan.effect, OrderPhase::kSent))
            counted.Take(*count);
        sent.also.clearings = counted.Changed();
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
        // In flight with its id from here on; the passes ask about it once the feedback delay has
        // passed (FollowOrders). Nobody waits for it here.
        run.phase = OrderPhase::kInFlight;
        flight = sent.order;
        flight->key = *ticket;
        flight->orderId = answer.orderId;
        flight->filledContent = content(OrderPhase::kFilled, FilledNote(answer.orderId));
        flight->unfilledContent = content(OrderPhase::kEndedUnfilled, EndedNote(answer.orderId));
        // Without a clock (a flash sale) it is paced from the first time a step asks about it.
        flight->acceptedMs = services.ticks ? std::max<int64_t>(services.ticks->NowMs(), 1) : 0;
        row = content(run.phase, FollowedNote(answer.orderId));
    }

    vantorel::TaskRecord after = before;
    ApplyPhase(after, plan.effect, run.phase);
    vantorel::AlsoWritten also;
    if (chain) {
        // The clearings' counts as the outcome leaves them, from those before the order. A clearing
        // in flight keeps its own reset as the newest of the chain.
        ClearingChain counted = *chain;
        const bool joins = run.phase == OrderPhase::kInFlight && plan.effect.kind == Kind::kClearing;
        if (const std::optional<TaskCount> count = CountOf(plan.effect, run.phase); count && !joins)
            counted.Take(*count);
        // What the record before the order changed is written again as the outcome leaves it.
        also.clearings = sent.also.clearings.empty() ? counted.Changed() : counted.Links();
    }
    // The pause a refusal starts (or the pauses a count ends) are on record with it.
    also.pauses = KeepPauses(services, before.rwxx.rwid, plan.effect, run.phase).rows;
    run.recorded = services.records.RecordOutcome(
        {*ticket, row, status, task_row ? &after : nullptr, flight ? &*flight : nullptr,
         task_row ? DustOwedAfter(plan.effect, run.phase) : "", std::move(also)});
    if (task_row) run.taskRow = after;
    run.inFlight = flight;
    if (task_row) {
        task = std::move(after);
        // The step goes on deciding on the holding as the order left it.
        if (const std::optional<vantorel::PositionQuantity> holding = services.exchange.QueryCoinBalance(task.bz))
            task.rwxx.sl = *holding;
    }
    return run;
}

namespace {

// The counts of the task's clearings in flight once `phase` of an order of `effect` takes its
// count on `task` (as it is before that): the records that changed.
std::vector<vantorel::PendingOrder> CountedByClearings(const OrderServices& services,
                                                       const vantorel::TaskRecord& task,
                                                       const OrderEffect& effect, OrderPhase phase,
                                                       const PhaseDetail& detail) {
    ClearingChain chain(services.records.OrdersOf(task.rwxx.rwid));
    chain.Agree({task.ymcs, task.sccjl});
    if (const std::optional<TaskCount> count = CountOf(effect, phase, detail)) chain.Take(*count);
    return chain.Changed();
}

// What one pass does with an order of the task: an owed dust decision made, an order asked about
// and its ending written. `result` counts it.
void Settle(const OrderServices& services, vantorel::PendingOrder& order, vantorel::TaskRecord* task,
            const exchanges::OrderState* state, FollowResult& result, OrderPhase& phase) {
    const OrderEffect effect = ReadEffect(order.effect);
    if (!state) {
        // The dust decision: on the holding as it is now.
        vantorel::AlsoWritten also;
        if (task) {
            const std::optional<vantorel::PositionQuantity> holding = services.exchange.QueryCoinBalance(task->bz);
            if (!holding) return;  // still owed: the next step reads again
            task->rwxx.sl = *holding;
            if (DustLeft(task->bz, holding->available)) {
                const PhaseDetail detail{.saleCounted = order.dust == vantorel::kDustAfterCount};
                also.clearings = CountedByClearings(services, *task, effect, OrderPhase::kDustLeft, detail);
                ApplyPhase(*task, effect, OrderPhase::kDustLeft, detail);
            }
        }
        const bool decided = services.records.RecordDust(order.key, task, also);
        if (decided && task) result.taskRow = *task;
        if (!decided) result.recordsFailed = true;
        phase = OrderPhase::kDustLeft;
        return;
    }
    // Without a clock (a flash sale's one read) "no such order" is not counted: the span of such
    // answers is measured by the steps' reads.
    if (!services.ticks && state->unknownToExchange()) return;
    const Ending ending = EndingOf(order, *state, services.ticks ? services.ticks->NowMs() : 0);
    phase = ending.phase;
    if (ending.phase == OrderPhase::kInFlight) {
        services.records.RecordReads(order);
        return;
    }
    vantorel::AlsoWritten also;
    if (task) {
        PhaseDetail detail{.filled = ending.filled};
        ClearingChain chain(services.records.OrdersOf(order.rwid));
        chain.Agree({task->ymcs, task->sccjl});
        vantorel::ClearedCounts given_back;
        if (chain.Holds(order.key)) {
            // A clearing of the chain: what it sold decides whether its reset stands.
            given_back = chain.End(order.key, ending.phase != OrderPhase::kEndedUnfilled);
            if (ending.phase == OrderPhase::kEndedUnfilled) detail.cleared = &given_back;
        } else if (const std::optional<TaskCount> count = CountOf(effect, ending.phase, detail)) {
            chain.Take(*count);
        }
        also.clearings = chain.Changed();
        ApplyPhase(*task, effect, ending.phase, detail);
    }
    ++result.ended;
    // The pause it starts is named in its row, and on record with it.
    std::string content = ending.content;
    PausesKept pauses = KeepPauses(services, order.rwid, effect, ending.phase);
    if (pauses.pauseMs > 0) content += PauseNote(*SideOf(effect), pauses.pauseMs);
    also.pauses = std::move(pauses.rows);
    if (services.records.RecordOutcome({order.key, content, ending.status, task, nullptr,
                                        task ? DustOwedAfter(effect, ending.phase) : "", std::move(also)})) {
        if (task) result.taskRow = *task;
    } else {
        result.recordsFailed = true;
    }
}

exchanges::OrderState ReadState(const OrderServices& services, vantorel::PendingOrder& order) {
    if (services.ticks) {
        const int64_t now = std::max<int64_t>(services.ticks->NowMs(), 1);
        if (order.acceptedMs == 0) order.acceptedMs = now;
        order.lastReadMs = now;
    }
    return services.exchange.ReadOrderState(AskedOf(order));
}

}  // namespace

OrderPhase FollowOrder(const OrderServices& services, vantorel::PendingOrder order,
                       vantorel::TaskRecord* task, exchanges::OrderState* read) {
    FollowResult result;
    OrderPhase phase = OrderPhase::kInFlight;
    const exchanges::OrderState state = ReadState(services, order);
    Settle(services, order, task, &state, result, phase);
    if (read) *read = state;
    return phase;
}

FollowResult FollowOrders(const OrderServices& services, int32_t rwid, vantorel::TaskRecord* task) {
    FollowResult result;
    const std::string market = services.exchange.Market();
    const int64_t now = services.ticks ? services.ticks->NowMs() : 0;
    const int64_t first_read_ms = static_cast<int64_t>(services.feedbackDelaySeconds) * 1000;
    for (vantorel::PendingOrder& order : services.records.OrdersOf(rwid)) {
        // An order on another exchange than the linked one is asked about once it is linked again.
        if (order.market != market) continue;
        if (services.stop.StopRequested()) break;
        OrderPhase phase = OrderPhase::kInFlight;
        if (order.DustOwed()) {
            Settle(services, order, task, nullptr, result, phase);
            continue;
        }
        if (!ReadDue(order, now, first_read_ms)) continue;
        const exchanges::OrderState state = ReadState(services, order);
        Settle(services, order, task, &state, result, phase);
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
    const std::vector<vantorel::PendingOrder> orders = records.OrdersOf(rwid);
    return std::any_of(orders.begin(), orders.end(), [](const vantorel::PendingOrder& order) {
        return order.InFlight() || order.DustOwed();
    });
}

}  // namespace engine
