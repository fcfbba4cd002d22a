// Orders in flight: what data.db holds of an order between its send and its outcome, so a process
// that ends in that moment (a crash, a kill, a power cut) never sends the order again.
//
// Before an order leaves, one transaction inserts its journal row (status "未知", a content that
// says it was sent), its Pending_order row (keyed by that journal row's id) and, for a task's
// order, the task row as an unknown outcome leaves it (the order counted). When the order is
// accepted and its fill is still to be confirmed, its order id is added. When the outcome is
// known, one transaction rewrites the journal row, writes the task row and deletes the
// Pending_order row. A start that finds Pending_order rows rewrites their journal rows to say the
// program ended before the outcome, and deletes them: the task rows already count the orders.
// A journal row that records no order (a stop at a range bound) is written with its task row in
// the same way, so a restart neither repeats the row nor loses what the task row says of it.
//
// Every value is bound. Any thread: the connection has its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/store/database.h"
#include "client/store/journal_store.h"
#include "client/store/task_record.h"

namespace vantorel {

// Created like the other tables when missing (kSchemaStatements), so an older data.db gets it.
inline constexpr const char* kPendingOrderTableSql =
    "CREATE TABLE IF NOT EXISTS Pending_order( id INTEGER PRIMARY KEY, rwid TEXT, order_type TEXT, "
    "amount TEXT, price TEXT, order_id TEXT, interrupted TEXT, "
    "CreatedTime TimeStamp NOT NULL DEFAULT (datetime('now','localtime')))";

// One order in flight.
struct PendingOrder {
    int64_t journalId = 0;  // the Single_record row that records the order (the key)
    int32_t rwid = 0;       // the task whose step or holding it is
    std::string orderType;  // "buy-market", "sell-limit", ...
    std::string amount;
    std::string price;    // "" for a market order
    std::string orderId;  // the exchange's id once it accepted the order; "" before
    // The journal row's content should the program end before the outcome.
    std::string interruptedContent;
};

// The write ahead: inserts `row` (its status as given, "未知"), the Pending_order row of `order`
// and, when `task` is given, rewrites its task row. One transaction. The new journal row's id, or
// nullopt (nothing written) with `failure` saying why (kMissingRow: the task has no row).
std::optional<int64_t> RecordOrderSent(Database& db, const JournalRow& row, const PendingOrder& order,
                                       const TaskRecord* task, WriteFailure* failure = nullptr);

// An accepted order whose fill is still to be confirmed: the journal row's content and the
// in-flight record's order id and interrupted content. One transaction; false when not written.
bool RecordOrderAccepted(Database& db, int64_t journal_id, const std::string& content,
                         const std::string& order_id, const std::string& interrupted_content,
                         WriteFailure* failure = nullptr);

// The outcome: rewrites the journal row's content and status, rewrites the task row when `task`
// is given, and deletes the in-flight record. One transaction; false (nothing written) when not.
bool RecordOrderOutcome(Database& db, int64_t journal_id, const std::string& content,
                        const std::string& status, const TaskRecord* task, WriteFailure* failure = nullptr);

// The statements of an outcome without their transaction, for a caller that writes several
// outcomes in one. A journal row or in-flight record no longer there is no failure (the user may
// have cleared the journal meanwhile). False when a statement failed.
bool WriteOrderOutcome(Database& db, int64_t journal_id, const std::string& content,
                       const std::string& status);

// A journal row that records no order (a task that reached its range's bound) with the task row
// it changes: inserts `row` and rewrites the task row in one transaction. False (nothing written)
// with `failure` saying why.
bool RecordJournalRowWithTask(Database& db, const JournalRow& row, const TaskRecord& task,
                              WriteFailure* failure = nullptr);

// At start, before anything trades: every order still in flight was sent by a run that ended
// before its outcome. Its journal row gets its interrupted content (status "未知") and the
// in-flight record goes. One transaction. Returns how many orders that was (0: none), or nullopt
// when they could not be read or written, with `failure` saying why: then nothing is changed and no
// order may leave until a later call succeeds.
std::optional<size_t> RecoverInterruptedOrders(Database& db, WriteFailure* failure = nullptr);

// The orders in flight, oldest first. `read`, when given, tells whether the table could be read
// (an empty list is then no order in flight).
std::vector<PendingOrder> PendingOrders(Database& db, bool* read = nullptr);

}  // namespace vantorel
