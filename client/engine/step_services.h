// What one strategy step works with, apart from the task: the exchange (one account for the whole
// step), a tick source, the stop control with its waits, the sound, the SMS notices, the records
// of its orders, the index quotes, the settings that hold for the step and the pauses after
// refused orders.
//
// Each collaborator is a small interface so the step runs the same against the live exchange
// (engine_session.h) and against a scripted one in tests. None of them throws. The step calls
// them on its own thread only (the trading worker, or the UI thread for the simulator and flash
// sell); an implementation that is shared between threads locks itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/engine/order_backoff.h"
#include "client/exchanges/account_read.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/order_outcome.h"
#include "client/exchanges/order_state.h"
#include "client/store/journal_store.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_record.h"

namespace engine {

// The exchange account the step trades on. Every call of one step goes to the same account, also
// when the user relinks meanwhile.
class StepExchange {
public:
    virtual ~StepExchange() = default;
    // The exchange's name as the journal records it ("火币网", "币安网", "FCoin网", "OKEX网").
    virtual std::string Market() const = 0;
    // The pair's current price; 0 when it could not be read (the reads retry by themselves).
    virtual double QueryTickerPrice(const vantorel::TradingPair& pair) = 0;
    // The account's holding of the pair's coin, to decide an order on; nullopt when it could not
    // be read.
    virtual std::optional<vantorel::PositionQuantity> QueryCoinBalance(const vantorel::TradingPair& pair) = 0;
    // The same for a holding that is only shown (the step's statistics): the exchange may answer
    // it from its pass's answer read before the fills and endings seen since (pass_reads.h), less
    // what the pass's orders took. No order may be decided on it.
    virtual std::optional<vantorel::PositionQuantity> ShownCoinBalance(const vantorel::TradingPair& pair) {
        return QueryCoinBalance(pair);
    }
    // The same with why it could not be read, for a user who waits for it (flash sell); an
    // exchange that cannot say why gives "".
    virtual exchanges::BalanceRead ReadCoinBalance(const vantorel::TradingPair& pair) {
        std::optional<vantorel::PositionQuantity> holding = QueryCoinBalance(pair);
        return holding ? exchanges::BalanceRead::Read(*holding) : exchanges::BalanceRead::Unreadable({});
    }
    // One order ("buy-market", "buy-limit", "sell-market", "sell-limit"); `price` is "" for a
    // market order. The outcome says whether the exchange accepted, refused, or may have booked it.
    virtual exchanges::OrderOutcome PlaceOrder(const std::string& order_type, const std::string& amount,
                                               const std::string& price,
                                               const vantorel::TradingPair& pair) = 0;
    // One state request for an accepted order: filled, still open, ended without a complete fill,
    // unknown to the exchange, or unreadable (no answer, an error answer, a state nobody knows, an
    // answer about another order or one that contradicts the order).
    virtual exchanges::OrderState ReadOrderState(const exchanges::AskedOrder& order) = 0;
    // The decimals the exchange cuts the amount of such an order to (a Binance market buy names
    // money, which has the price's decimals); nullopt when the exchange does not know them yet
    // (the order itself then loads them or is refused).
    virtual std::optional<int32_t> AmountDecimals(const std::string& order_type,
                                                  const vantorel::TradingPair& pair) = 0;
    // Why the exchange takes no order now (a rate-limit pause of its orders or of the whole
    // exchange, "交易所限制请求频率，暂停至…"), "" when it does. Checked before an order is put on
    // record, so none is recorded that could not be sent.
    virtual std::string RequestPauseReason() { return {}; }
    // Why the exchange's balance reads are held now (a rate-limit pause of its account requests or
    // of the whole exchange), "" when they are not: a holding that could not be read for it waits
    // for the pause, the exchange did not fail.
    virtual std::string BalancePauseReason() { return {}; }
};

// Monotonic milliseconds (64 bits, so no wrap in practice).
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual int64_t NowMs() = 0;
};

// The stop of the thread the step runs on, its waits, and the section a stop must not cut.
class StopControl {
public:
    virtual ~StopControl() = default;
    // True once the step's thread has been asked to stop.
    virtual bool StopRequested() = 0;
    // Waits `ms` (keeping windows alive on the UI thread); false when a stop cut it short.
    virtual bool Wait(int64_t ms) = 0;
    // Runs `section` to its end although a stop may come meanwhile (an order and the journal row
    // that records it). The section's waits still report a stop; the step then stops waiting but
    // finishes the section.
    virtual void Shielded(const std::function<void()>& section) = 0;
};

// "1.mp3" before a buy, "2.mp3" before a sale; starts playing and returns at once.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    virtual void Play(const std::string& file_name) = 0;
};

// Hands one SMS notice over for sending and returns at once: a slow or dead gateway never holds
// the step.
class SmsSender {
public:
    virtual ~SmsSender() = default;
    virtual void Send(const std::string& phone, const std::string& content) = 0;
};

// An order put on record before it is sent.
struct SentOrder {
    vantorel::JournalRow row;      // its journal row: status "未知", a content that says it was sent
    vantorel::PendingOrder order;  // what was sent, and what the row says if the program ends first
    // The task row as an unknown outcome leaves it (the order counted); none for a flash sell.
    std::optional<vantorel::TaskRecord> task;
    // The counts kept by the task's clearings in flight as the order's count leaves them.
    vantorel::AlsoWritten also;
};

// What an order's answer or a state read leaves on record (order_life.h says which, when).
struct OutcomeRow {
    int64_t ticket = 0;   // RecordSent's (the record's key)
    std::string content;  // the journal row's content
    std::string status;   // ... and status
    // The task row that goes with it; none: no task row (a flash sell, a task deleted meanwhile).
    const vantorel::TaskRecord* task = nullptr;
    // Set: the order stays in flight with this record (its id and the contents of its ending);
    // none: it has ended and its record goes.
    const vantorel::PendingOrder* inFlight = nullptr;
    // Ended with a fixed-amount sale's dust decision owed (kDustAfterCount, kDustUncounted): the
    // record stays, marked so, until RecordDust.
    std::string dust;
    // The counts kept by the task's clearings in flight and the task's pauses, as this leaves them.
    vantorel::AlsoWritten also;
};

// What is recorded of the engine's orders: the trade journal (Single_record), the orders on their
// way and in flight, and the task rows they change (live_order_records.h). An order is sent only
// after RecordSent has put it on record; its outcome is written before anything else is read. A
// stop record is written with its task row.
class OrderRecords {
public:
    virtual ~OrderRecords() = default;
    // Puts `order` on record in one go (with what it changes beside, SentOrder::also). Its ticket,
    // or nullopt when it could not be recorded: the order must not be sent.
    virtual std::optional<int64_t> RecordSent(const SentOrder& order) = 0;
    // The journal row, the task row, what becomes of the in-flight record and what the outcome
    // changes beside (OutcomeRow::also), together. False when they could not be written; the
    // records then keep them (and follow an order in flight, and the clearings' counts as given,
    // all the same).
    virtual bool RecordOutcome(const OutcomeRow& outcome) = 0;
    // A journal row that records no order (a task that reached its range's bound and stops) and
    // the task row it goes with, in one go. False when neither could be written.
    virtual bool RecordWithTask(const vantorel::JournalRow& row, const vantorel::TaskRecord& task) = 0;
    // Every order in flight (accepted, not known to have ended) and every owed dust decision,
    // oldest first: of this run and of runs before (data.db keeps them).
    virtual std::vector<vantorel::PendingOrder> OrdersInFlight() = 0;
    // The same of task `rwid` alone, found without going through the others.
    virtual std::vector<vantorel::PendingOrder> OrdersOf(int32_t rwid) = 0;
    // A state read left `order` in flight: its pace (acceptedMs, lastReadMs) is kept, and its
    // count of "no such order" answers written when it changed (a commit that does not wait for the
    // disk); when its wait reason changed (the kind of reason: EndingOf keeps the text of the first
    // of several "no such order" answers), the reason, the count and the journal row that says it
    // (WaitingContent) are written together, durably.
    // False when that write failed (the count is kept all the same and written with the next; the
    // reason is written again by the next read that gives it).
    virtual bool RecordReads(const vantorel::PendingOrder& order) = 0;
    // The owed dust decision of record `key` was made: `task` (when given) and `also` are written
    // and the record goes, together. False when they could not be written (the decision stays
    // owed, and nothing of it is kept).
    virtual bool RecordDust(int64_t key, const vantorel::TaskRecord* task,
                            const vantorel::AlsoWritten& also) = 0;
};

// The program-wide values the step reads, taken once for the step.
struct StepSettings {
    int32_t OrderFeedbackDelay = 5;  // seconds between an accepted order and its first state query
    int32_t SmsReminderOn = 0;       // 1: send SMS notices
    std::string SmsPhone;
};

struct StepServices {
    StepExchange& exchange;
    TickSource& ticks;
    StopControl& stop;
    SoundSink& sound;
    SmsSender& sms;
    OrderRecords& records;
    // The index quotes at the start of the step (never null).
    std::shared_ptr<const exchanges::IndexQuoteBlock> indexQuotes;
    StepSettings settings;
    // The pauses after refused orders, shared by every step of the program (EngineSession always
    // gives one); none: no pause.
    OrderBackoff* backoff = nullptr;
};

}  // namespace engine
