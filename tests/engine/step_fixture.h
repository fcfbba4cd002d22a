// A strategy step on a scripted exchange with a fake clock: the exchange answers from queues the
// test fills and records every call; waits advance the clock instead of sleeping; sounds, SMS
// notices and journal rows are recorded; the pauses after refused orders run on the fake clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/engine/step_services.h"
#include "client/engine/strategy_step.h"
#include "client/store/task_record.h"

namespace enginetest {

// What a state read says of an order.
inline exchanges::OrderState FilledState(std::string coins = {}) {
    return exchanges::OrderState::Read(exchanges::OrderState::Kind::Filled, "filled", std::move(coins));
}
inline exchanges::OrderState OpenState(std::string coins = {}) {
    return exchanges::OrderState::Read(exchanges::OrderState::Kind::Open, "submitted", std::move(coins));
}
// Ended after `coins` filled (none: nothing), which came to `money` where the exchange says.
inline exchanges::OrderState EndedState(std::string coins = {}, std::string money = {}) {
    return exchanges::OrderState::Read(exchanges::OrderState::Kind::EndedUnfilled, "canceled",
                                       std::move(coins), std::move(money));
}
inline exchanges::OrderState UnreadState(std::string reason = "交易所返回HTTP 502") {
    return exchanges::OrderState::Unreadable(std::move(reason));
}

struct PlacedOrder {
    std::string type;
    std::string amount;
    std::string price;
    vantorel::TradingPair pair;
    int64_t at_ms = 0;  // fake clock when it was placed
};

class ScriptedExchange final : public engine::StepExchange {
public:
    std::string market = "火币网";
    double price = 0;
    // The holding every balance read answers (after the queue below is used up).
    std::optional<vantorel::PositionQuantity> holding = vantorel::PositionQuantity{};
    std::deque<std::optional<vantorel::PositionQuantity>> holdings;  // answers of the next reads
    // Order outcomes in turn; when empty every order is accepted with id "order-<n>".
    std::deque<exchanges::OrderOutcome> outcomes;
    // State answers in turn; when empty every query answers `state`.
    std::deque<exchanges::OrderState> states;
    exchanges::OrderState state = FilledState();
    std::optional<int32_t> amount_decimals = 4;
    std::function<void()> on_order;  // runs inside PlaceOrder (tests that stop meanwhile)
    std::string pause;               // RequestPauseReason's answer ("" none)
    std::string balance_pause;       // BalancePauseReason's answer ("" none)

    std::vector<PlacedOrder> orders;
    std::vector<std::string> state_queries;  // order ids asked for
    int32_t balance_reads = 0;
    const int64_t* clock = nullptr;

    std::string Market() const override { return market; }
    double QueryTickerPrice(const vantorel::TradingPair&) override { return price; }
    std::optional<vantorel::PositionQuantity> QueryCoinBalance(const vantorel::TradingPair&) override {
        ++balance_reads;
        if (!holdings.empty()) {
            auto next = holdings.front();
            holdings.pop_front();
            if (next) holding = next;
            return next;
        }
        return holding;
    }
    exchanges::OrderOutcome PlaceOrder(const std::string& order_type, const std::string& amount,
                                       const std::string& order_price,
                                       const vantorel::TradingPair& pair) override {
        orders.push_back({order_type, amount, order_price, pair, clock ? *clock : 0});
        if (on_order) on_order();
        if (outcomes.empty()) {
            exchanges::OrderOutcome accepted;
            accepted.kind = exchanges::OrderOutcome::Kind::Accepted;
            accepted.orderId = "order-" + std::to_string(orders.size());
            return accepted;
        }
        exchanges::OrderOutcome next = outcomes.front();
        outcomes.pop_front();
        return next;
    }
    exchanges::OrderState ReadOrderState(const exchanges::AskedOrder& order) override {
        state_queries.push_back(order.id);
        if (states.empty()) return state;
        exchanges::OrderState next = states.front();
        states.pop_front();
        return next;
    }
    std::optional<int32_t> AmountDecimals(const std::string&, const vantorel::TradingPair&) override {
        return amount_decimals;
    }
    std::string RequestPauseReason() override { return pause; }
    std::string BalancePauseReason() override { return balance_pause; }
};

// A holding of `available` coins, none frozen.
inline vantorel::PositionQuantity Holding(double available) { return {available, 0, available}; }

inline exchanges::OrderOutcome Accepted(std::string id) {
    exchanges::OrderOutcome outcome;
    outcome.kind = exchanges::OrderOutcome::Kind::Accepted;
    outcome.orderId = std::move(id);
    return outcome;
}
inline exchanges::OrderOutcome Refused(std::string reason) {
    exchanges::OrderOutcome outcome;
    outcome.kind = exchanges::OrderOutcome::Kind::Refused;
    outcome.reason = std::move(reason);
    return outcome;
}
inline exchanges::OrderOutcome Unknown(std::string reason) {
    exchanges::OrderOutcome outcome;
    outcome.kind = exchanges::OrderOutcome::Kind::Unknown;
    outcome.reason = std::move(reason);
    return outcome;
}

class FakeTicks final : public engine::TickSource {
public:
    int64_t now = 1'000'000;
    int64_t NowMs() override { return now; }
};

// Waits move the fake clock; a stop may be asked before the step or at a chosen wait.
class FakeStop final : public engine::StopControl {
public:
    explicit FakeStop(FakeTicks& ticks) : m_ticks(ticks) {}
    bool stop = false;
    std::vector<int64_t> waits;
    int32_t shielded_sections = 0;
    bool in_shield = false;

    bool StopRequested() override { return stop; }
    bool Wait(int64_t ms) override {
        waits.push_back(ms);
        if (stop) return false;
        m_ticks.now += ms;
        return true;
    }
    void Shielded(const std::function<void()>& section) override {
        ++shielded_sections;
        in_shield = true;
        section();
        in_shield = false;
    }

private:
    FakeTicks& m_ticks;
};

class RecordingSound final : public engine::SoundSink {
public:
    std::vector<std::string> played;
    void Play(const std::string& file_name) override { played.push_back(file_name); }
};

struct SmsMessage {
    std::string phone;
    std::string content;
};

class RecordingSms final : public engine::SmsSender {
public:
    std::vector<SmsMessage> sent;
    void Send(const std::string& phone, const std::string& content) override {
        sent.push_back({phone, content});
    }
};

// The records of the step's orders. `rows` is the journal as it ends up: the row an order is put
// on record with is rewritten in place by its outcome. `writes` lists every write in turn, with
// the task row it carried and how far the exchange had got then (orders placed, balance reads).
// `inFlight` holds the orders in flight as data.db would (a test may put a previous run's there).
class RecordingJournal final : public engine::OrderRecords {
public:
    struct Write {
        std::string kind;  // "sent", "in flight", "outcome", "with task"
        vantorel::JournalRow row;
        std::optional<vantorel::TaskRecord> task;
        size_t orders = 0;         // orders placed before this write
        int32_t balanceReads = 0;  // balance reads before this write
    };
    std::vector<vantorel::JournalRow> rows;
    std::vector<Write> writes;
    std::vector<vantorel::PendingOrder> inFlight;
    std::vector<vantorel::TaskPauseRows> pauses;  // the pauses each outcome carried, in turn
    const ScriptedExchange* exchange = nullptr;  // for the counts above
    bool refuseSent = false;                     // RecordSent fails: nothing may be sent
    bool failOutcome = false;                    // RecordOutcome fails
    bool failWithTask = false;                   // RecordWithTask fails

    std::optional<int64_t> RecordSent(const engine::SentOrder& order) override {
        if (refuseSent) return std::nullopt;
        Recount(order.also);
        rows.push_back(order.row);
        Note("sent", order.row, order.task);
        m_sent.push_back(order.order);
        m_sent.back().key = m_sent.back().journalId = static_cast<int64_t>(rows.size() - 1);
        return static_cast<int64_t>(rows.size() - 1);
    }
    bool RecordOutcome(const engine::OutcomeRow& outcome) override {
        // As the live records do: the order is followed whether or not its record is written.
        std::erase_if(inFlight, [&](const auto& order) { return order.key == outcome.ticket; });
        if (outcome.inFlight) inFlight.push_back(*outcome.inFlight);
        if (!outcome.dust.empty() && static_cast<size_t>(outcome.ticket) < m_sent.size()) {
            inFlight.push_back(m_sent.at(static_cast<size_t>(outcome.ticket)));
            inFlight.back().dust = outcome.dust;
        }
        Recount(outcome.also);
        if (outcome.also.pauses) pauses.push_back(*outcome.also.pauses);
        if (failOutcome) return false;
        if (outcome.ticket < 0 || static_cast<size_t>(outcome.ticket) >= rows.size())
            rows.resize(static_cast<size_t>(outcome.ticket) + 1);
        vantorel::JournalRow& row = rows.at(static_cast<size_t>(outcome.ticket));
        row.content = outcome.content;
        row.status = outcome.status;
        Note(outcome.inFlight ? "in flight" : "outcome", row,
             outcome.task ? std::optional<vantorel::TaskRecord>(*outcome.task) : std::nullopt);
        return true;
    }
    bool RecordWithTask(const vantorel::JournalRow& row, const vantorel::TaskRecord& task) override {
        if (failWithTask) return false;
        rows.push_back(row);
        m_sent.emplace_back();
        Note("with task", row, task);
        return true;
    }
    std::vector<vantorel::PendingOrder> OrdersInFlight() override { return inFlight; }
    std::vector<vantorel::PendingOrder> OrdersOf(int32_t rwid) override {
        std::vector<vantorel::PendingOrder> orders;
        for (const auto& order : inFlight)
            if (order.rwid == rwid) orders.push_back(order);
        return orders;
    }
    // As the live records do: what a read learnt of the order, nothing else of its record.
    bool RecordReads(const vantorel::PendingOrder& order) override {
        for (auto& kept : inFlight) {
            if (kept.key != order.key) continue;
            kept.acceptedMs = order.acceptedMs;
            kept.lastReadMs = order.lastReadMs;
            kept.unknownReads = order.unknownReads;
            kept.unknownSinceMs = order.unknownSinceMs;
            kept.waitReason = order.waitReason;
        }
        return true;
    }
    bool RecordDust(int64_t key, const vantorel::TaskRecord* task,
                    const vantorel::AlsoWritten& also) override {
        if (failOutcome) return false;
        Recount(also);
        std::erase_if(inFlight, [&](const auto& order) { return order.key == key; });
        writes.push_back({"dust", {}, task ? std::optional<vantorel::TaskRecord>(*task) : std::nullopt,
                          exchange ? exchange->orders.size() : 0, exchange ? exchange->balance_reads : 0});
        return true;
    }

    // What the order of `ticket` was put on record with (its interrupted content, its effect).
    const vantorel::PendingOrder& Sent(size_t ticket) const { return m_sent.at(ticket); }
    const std::string& Interrupted(size_t ticket) const { return m_sent.at(ticket).interruptedContent; }
    // The kinds of `writes`, in turn.
    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        for (const Write& write : writes) kinds.push_back(write.kind);
        return kinds;
    }
    void Clear() {
        rows.clear();
        writes.clear();
        m_sent.clear();
        inFlight.clear();
    }

private:
    // The clearings' kept counts, as the live records follow them.
    void Recount(const vantorel::AlsoWritten& also) {
        for (const auto& clearing : also.clearings)
            for (auto& kept : inFlight)
                if (kept.key == clearing.key) {
                    kept.cleared = clearing.cleared;
                    kept.countedSince = clearing.countedSince;
                }
    }
    void Note(const char* kind, const vantorel::JournalRow& row, std::optional<vantorel::TaskRecord> task) {
        writes.push_back({kind, row, std::move(task), exchange ? exchange->orders.size() : 0,
                          exchange ? exchange->balance_reads : 0});
    }
    std::vector<vantorel::PendingOrder> m_sent;
};

// A running range task on btc_usdt: range 2..10, last trade 8, buy 1 after a 10 % fall, sell 1
// after a 10 % rise, 3 buys allowed, no rebound, fall-back or delay required, market orders,
// fills confirmed, buys ordered.
inline vantorel::TaskRecord BaseTask() {
    vantorel::TaskRecord task;
    task.bz = {"btc", "usdt"};
    task.rwlx = "区间交易";
    task.qjsx = {10, 0};
    task.qjxx = {2, 0};
    task.sccjj = 8;
    task.ssjg = 8;
    task.zgwj = 8;
    task.zdwj = 8;
    task.cjxdmr = 10;
    task.cjszmc = 10;
    task.mcmr = 1;
    task.mcmc = 1;
    task.mrcs = 3;
    task.mrxdjglx = "市价";
    task.mcxdjglx = "市价";
    task.jccjzt = 1;
    task.mrfs = 1;
    task.cxcz = 0;
    task.rwxx.rwid = 7;
    task.rwxx.rwzt = 1;
    task.rwxx.jzj_tj = "条件";
    return task;
}

// Five index quotes the monitor read, each with no change.
inline exchanges::IndexQuoteBlock AnsweredQuotes() {
    exchanges::IndexQuoteBlock quotes{};
    for (exchanges::IndexQuote& quote : quotes) quote.answered = true;
    return quotes;
}

// Everything a step needs, fakes all round.
struct StepBench {
    ScriptedExchange exchange;
    FakeTicks ticks;
    FakeStop stop{ticks};
    RecordingSound sound;
    RecordingSms sms;
    RecordingJournal journal;
    exchanges::IndexQuoteBlock quotes = AnsweredQuotes();
    engine::StepSettings settings{.OrderFeedbackDelay = 5, .SmsReminderOn = 0, .SmsPhone = "13800138000"};
    engine::OrderBackoff backoff;

    StepBench() {
        exchange.clock = &ticks.now;
        journal.exchange = &exchange;
    }

    engine::StepServices Services() {
        return {exchange,
                ticks,
                stop,
                sound,
                sms,
                journal,
                std::make_shared<const exchanges::IndexQuoteBlock>(quotes),
                settings,
                &backoff};
    }

    // One step at `price` (written to ssjg first, as the worker does).
    engine::StepResult Step(vantorel::TaskRecord& task, double price) {
        task.ssjg = price;
        return engine::RunRangeStrategyStep(task, Services());
    }

    // The first part of the next pass, once the feedback delay has passed: the task's orders in
    // flight asked about and its owed dust decided (FollowTaskOrders).
    engine::StepResult Follow(vantorel::TaskRecord& task) {
        ticks.now += static_cast<int64_t>(settings.OrderFeedbackDelay) * 1000;
        return engine::FollowTaskOrders(task, Services());
    }

    // This step, then the first state read of what it put in flight (Follow): the result adds up
    // both.
    engine::StepResult StepAndRead(vantorel::TaskRecord& task, double price) {
        engine::StepResult result = Step(task, price);
        const engine::StepResult read = Follow(task);
        result.journalRows += read.journalRows;
        result.recordsFailed = result.recordsFailed || read.recordsFailed;
        result.rowDecides = result.rowDecides || read.rowDecides;
        result.task = read.task;
        return result;
    }
};

}  // namespace enginetest
