// Orders in flight: what data.db holds of an order from its send until the exchange says how it
// ended, so a process that ends meanwhile (a crash, a kill, a power cut) never sends the order
// again and a restart can follow an accepted order further.
//
// Before an order leaves, one transaction inserts its journal row (status "未知", a content that
// says it was sent), its Pending_order row (with a key of its own, and the journal row's id beside
// it) and, for a task's order, the task row as an unknown outcome leaves it (the order counted).
// Then one of:
//   - the outcome is known (refused, unknown, accepted without fill confirmation, or a state read
//     said it ended): one transaction rewrites the journal row, writes the task row and deletes
//     the Pending_order row, or, when a fixed-amount sale's dust is still to be decided, marks it
//     owed instead (the next step of the task reads the holding, decides and deletes it);
//   - the exchange accepted it and it may still trade: one transaction rewrites the journal row,
//     writes the task row and gives the Pending_order row the order id and the contents its ending
//     will write. The order is in flight until a later state read ends it (the first case).
// Each of these transactions also carries what the record changes beside it (AlsoWritten): the
// counts kept by the clearings in flight of the task, and the task's pauses after refused orders
// (order_pause_store.h), so a kill or a power cut leaves all of it or none.
// A start rewrites the journal rows of orders left without an order id (no answer came) to say the
// program ended before the outcome, and deletes them: the task rows already count them. Orders in
// flight (with their id) and owed dust decisions stay, for the engine.
// The in-flight record's key is its own: clearing the journal (which keeps the rows of orders on
// record) lets SQLite give journal ids again, and those must never name a record.
// A journal row that records no order (a stop at a range bound) is written with its task row in
// the same way, so a restart neither repeats the row nor loses what the task row says of it.
//
// Every value is bound. Any thread: the connection has its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/store/database.h"
#include "client/store/journal_store.h"
#include "client/store/order_pause_store.h"
#include "client/store/task_record.h"

namespace vantorel {

// Created like the other tables when missing (kSchemaStatements), so an older data.db gets it; a
// table of an older client gets the columns after CreatedTime (AddMissingPendingOrderColumns).
inline constexpr const char* kPendingOrderTableSql =
    "CREATE TABLE IF NOT EXISTS Pending_order( id INTEGER PRIMARY KEY, rwid TEXT, order_type TEXT, "
    "amount TEXT, price TEXT, order_id TEXT, interrupted TEXT, "
    "CreatedTime TimeStamp NOT NULL DEFAULT (datetime('now','localtime')), "
    "market TEXT, pair TEXT, effect TEXT, filled TEXT, unfilled TEXT, journal_id TEXT, "
    "unknown_reads TEXT, unknown_since TEXT, dust TEXT, cleared_ymcs TEXT, cleared_sccjl TEXT, wait_reason "
    "TEXT, "
    "counted_since TEXT)";

// A task's buys and last quantity, as a clearing keeps them (PendingOrder::cleared).
struct ClearedCounts {
    int32_t ymcs = 0;
    double sccjl = 0;
    bool operator==(const ClearedCounts&) const = default;
};

// One order on its way or in flight.
struct PendingOrder {
    int64_t key = 0;        // the record's own id (Pending_order.id)
    int64_t journalId = 0;  // the Single_record row that records the order (an older client's: key)
    int32_t rwid = 0;       // the task whose step or holding it is
    std::string market;     // the exchange it was sent to ("火币网", ...)
    TradingPair pair;
    std::string orderType;  // "buy-market", "sell-limit", ...
    std::string amount;
    std::string price;    // "" for a market order
    std::string orderId;  // the exchange's id once the order is in flight; "" before
    // The journal row's content should the program end before an answer came.
    std::string interruptedContent;
    // What the order does to its task when it fills, as the engine writes it (order_life.h).
    std::string effect;
    // In flight: the journal row's content should it fill, and should it end without a complete
    // fill (the amount filled meanwhile is added to it).
    std::string filledContent;
    std::string unfilledContent;
    // The state reads in a row that said the exchange has no such order, and the tick of the first
    // (TickSource's milliseconds; 0 with none).
    int32_t unknownReads = 0;
    int64_t unknownSinceMs = 0;
    // A clearing: the task's counts just before it counted. For the oldest clearing in flight of
    // its task they are the counts the task would have had without it, and with `countedSince`
    // they give the task back what it would have had should it end with nothing sold (the engine
    // keeps them so, order_life.h). None for other orders (and for a clearing of an older client).
    std::optional<ClearedCounts> cleared;
    // A clearing in flight: the counts taken on its task since it counted, up to the next clearing
    // of the task in flight, as the engine writes them (clearing_counts.h); "" none.
    std::string countedSince;
    // The order has ended and a fixed-amount sale's dust is still to be decided on the holding:
    // kDustAfterCount when the sale counted, kDustUncounted when it did not; "" otherwise.
    std::string dust;
    // In flight: why the last state read did not end it ("交易所返回的订单号不符", ...); "" while
    // the reads say it is open, or before the first read.
    std::string waitReason;

    // Memory only, for the reads' pace (TickSource's milliseconds): when this run saw it accepted
    // (0: a previous run's, paced from when this run first asks) and when it last asked about it.
    int64_t acceptedMs = 0;
    int64_t lastReadMs = 0;

    // Accepted and followed: a start keeps it for the engine to ask about.
    bool InFlight() const { return !orderId.empty() && !filledContent.empty() && dust.empty(); }
    // Ended; its dust decision is owed: a start keeps it for the task's next step.
    bool DustOwed() const { return !dust.empty(); }
};

// What a record changes beside its own rows, in its transaction.
struct AlsoWritten {
    // Clearings in flight of the task whose kept counts (`cleared`, `countedSince`) this changes.
    std::vector<PendingOrder> clearings;
    // The task's pauses after refused orders as the outcome leaves them; none: unchanged.
    std::optional<TaskPauseRows> pauses;
};

inline constexpr const char* kDustAfterCount = "counted";
inline constexpr const char* kDustUncounted = "uncounted";

// The write ahead: inserts `row` (its status as given, "未知"), the Pending_order row of `order`
// (its key and journal id are given here) and, when `task` is given, rewrites its task row, with
// `also`. One transaction. The new record's key, or nullopt (nothing written) with `failure`
// saying why (kMissingRow: the task has no row).
std::optional<int64_t> RecordOrderSent(Database& db, const JournalRow& row, const PendingOrder& order,
                                       const TaskRecord* task, WriteFailure* failure = nullptr,
                                       const AlsoWritten& also = {});

// The order is in flight: the journal row of record `order.key` gets `content` (status "未知"),
// the Pending_order row the order id and the two ending contents of `order`, and the task row
// `task` when given, with `also`. One transaction; false (nothing written) when not.
bool RecordOrderInFlight(Database& db, const PendingOrder& order, const std::string& content,
                         const TaskRecord* task, WriteFailure* failure = nullptr,
                         const AlsoWritten& also = {});

// The outcome of record `key`: rewrites its journal row's content and status, rewrites the task
// row when `task` is given, and deletes the record, or with `dust` (kDustAfterCount,
// kDustUncounted) keeps it as the owed dust decision; with `also`. One transaction; false (nothing
// written) when not.
bool RecordOrderOutcome(Database& db, int64_t key, const std::string& content, const std::string& status,
                        const TaskRecord* task, WriteFailure* failure = nullptr, const std::string& dust = {},
                        const AlsoWritten& also = {});

// The owed dust decision of record `key` made: the task row `task` (when given) and the record
// deleted, with `also`, in one transaction.
bool RecordDustDecided(Database& db, int64_t key, const TaskRecord* task, WriteFailure* failure = nullptr,
                       const AlsoWritten& also = {});

// The count of "no such order" answers of record `key`, in a commit that does not wait for the
// disk: a count lost to a power cut only makes the answers count again from the one before.
bool RecordUnknownReads(Database& db, int64_t key, int32_t reads, int64_t since_ms);

// A state read left `order` in flight for another reason than the last one: its wait reason and
// its count of "no such order" answers, and its journal row's `content` (status "未知"). One
// transaction; false (nothing written) when not.
bool RecordWaitReason(Database& db, const PendingOrder& order, const std::string& content);

// The statements of the two above without their transaction, for a caller that writes several in
// one. A journal row or in-flight record no longer there is no failure (the user may have cleared
// the journal meanwhile). False when a statement failed.
bool WriteOrderOutcome(Database& db, int64_t key, const std::string& content, const std::string& status,
                       const std::string& dust = {});
bool WriteOrderInFlight(Database& db, const PendingOrder& order, const std::string& content);
// The kept counts of each clearing of `also` and the task's pauses, for a caller's transaction.
bool WriteAlso(Database& db, const AlsoWritten& also);

// A journal row that records no order (a task that reached its range's bound) with the task row
// it changes: inserts `row` and rewrites the task row in one transaction. False (nothing written)
// with `failure` saying why.
bool RecordJournalRowWithTask(Database& db, const JournalRow& row, const TaskRecord& task,
                              WriteFailure* failure = nullptr);

// At start, before anything trades: every order on its way that is not in flight was sent by a
// run that ended before its answer (or, from an older client, before its fill was confirmed). Its
// journal row gets its interrupted content (status "未知") and its record goes. One transaction.
// Orders in flight and owed dust decisions stay. Returns how many orders were settled (0: none), or nullopt when they
// could not be read or written, with `failure` saying why: then nothing is changed and no order
// may leave until a later call succeeds.
std::optional<size_t> RecoverInterruptedOrders(Database& db, WriteFailure* failure = nullptr);

// The orders on their way or in flight, oldest first; empty when none or unreadable.
std::vector<PendingOrder> PendingOrders(Database& db);
// The same, nullopt when the table could not be read.
std::optional<std::vector<PendingOrder>> ReadPendingOrders(Database& db);

// An order in flight as the task grid names it: its id and why it still waits (PendingOrder's).
struct OrderWait {
    std::string orderId;
    std::string reason;
    bool operator==(const OrderWait&) const = default;
};
// The orders in flight (not the owed dust decisions), by task, oldest first (for the task grid).
// Empty when none or unreadable.
std::map<int32_t, std::vector<OrderWait>> OrderWaits(Database& db);

// Adds the columns a Pending_order table of an older client lacks. Runs inside the caller's
// transaction (data.db's preparation). False when a statement failed.
bool AddMissingPendingOrderColumns(Database& db);

}  // namespace vantorel
