// Statements of the Pending_order table and the transactions that keep it, the journal row and
// the task row together; see pending_order_store.h.
#include "client/store/pending_order_store.h"

#include <array>
#include <charconv>
#include <set>
#include <system_error>

#include "client/store/task_store.h"
#include "platform/number_text.h"

namespace vantorel {
namespace {

// The record's key is SQLite's own; the journal row's id goes beside it.
constexpr const char* kInsertPendingSql =
    "INSERT INTO Pending_order (rwid, order_type, amount, price, order_id, interrupted, market, pair, "
    "effect, filled, unfilled, journal_id, cleared_ymcs, cleared_sccjl) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Only the order id and the two ending contents change here; the interrupted content and the
// cleared counts stay as the send wrote them.
constexpr const char* kInFlightPendingSql =
    "UPDATE Pending_order SET order_id = ?, filled = ?, unfilled = ? WHERE id = ?";
constexpr const char* kDeletePendingSql = "DELETE FROM Pending_order WHERE id = ?";
// Setting dust keeps the row. From then on InFlight() is false and DustOwed() is true, so a start
// keeps the row for the task's next step.
constexpr const char* kDustPendingSql = "UPDATE Pending_order SET dust = ? WHERE id = ?";
constexpr const char* kUnknownReadsSql =
    "UPDATE Pending_order SET unknown_reads = ?, unknown_since = ? WHERE id = ?";
// The wait reason is written together with the count of "no such order" answers and its first
// tick, so the three always describe the same read.
constexpr const char* kWaitReasonSql =
    "UPDATE Pending_order SET unknown_reads = ?, unknown_since = ?, wait_reason = ? WHERE id = ?";
constexpr const char* kClearedCountsSql =
    "UPDATE Pending_order SET cleared_ymcs = ?, cleared_sccjl = ?, counted_since = ? WHERE id = ?";
// The rows come back in key order, and PendingOrders and OrderWaits hand that order on.
constexpr const char* kSelectPendingSql =
    "SELECT id, rwid, order_type, amount, price, order_id, interrupted, market, pair, effect, filled, "
    "unfilled, journal_id, unknown_reads, unknown_since, dust, cleared_ymcs, cleared_sccjl, wait_reason, "
    "counted_since FROM Pending_order ORDER BY id";
// The journal row of a record: its journal_id, or for a record of an older client its own id.
constexpr const char* kJournalOutcomeSql =
    "UPDATE Single_record SET content = ?, Transaction_status = ? WHERE id = "
    "(SELECT CAST(IFNULL(journal_id, id) AS INTEGER) FROM Pending_order WHERE id = ?)";
// The status of an order whose outcome nobody knows yet, or nobody learnt.
constexpr const char* kUnknownStatus = "未知";
// The columns after CreatedTime, which a table of an older client lacks.
constexpr std::array<const char*, 13> kLaterColumns = {
    "market",        "pair", "effect",       "filled",        "unfilled",    "journal_id",   "unknown_reads",
    "unknown_since", "dust", "cleared_ymcs", "cleared_sccjl", "wait_reason", "counted_since"};

// Rewrites the task row; a task without its row is a failure of its own kind.
bool WriteTaskRow(Database& db, const TaskRecord& task, bool& missing_row) {
    // `changes` counts the rows the UPDATE touched. Zero means no task row has that id, which is
    // reported apart from a failing statement so callers can report kMissingRow.
    int64_t changes = 0;
    if (!db.Execute(kUpdateTaskSql, UpdateTaskParameters(task), &changes)) return false;
    missing_row = changes == 0;
    return !missing_row;
}

// A number as text that reads back as the same double (the shortest such text).
std::string ExactText(double value) {
    // std::to_chars with no format gives the shortest text that reads back as the same double (0.1
    // gives "0.1"), and 32 chars hold any such text. On an error the text comes from FormatDouble
    // instead.
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc()) return platform::FormatDouble(value);
    return std::string(buffer.data(), end);
}

// "btc_usdt" -> {btc, usdt}; the coin ends at the first "_".
TradingPair ReadPair(const std::string& text) {
    // Text with no "_" becomes the coin with an empty second part. Text with several, as
    // "eth_btc_x", gives {"eth", "btc_x"}.
    const size_t cut = text.find('_');
    if (cut == std::string::npos) return {text, {}};
    return {text.substr(0, cut), text.substr(cut + 1)};
}

}  // namespace

// A clearing without kept counts is skipped. sccjl goes through ExactText so that
// ReadPendingOrders parses back the very same double. With no `pauses`, no pause row is touched.
bool WriteAlso(Database& db, const AlsoWritten& also) {
    for (const PendingOrder& clearing : also.clearings) {
        if (!clearing.cleared) continue;
        if (!db.Execute(kClearedCountsSql,
                        {std::to_string(clearing.cleared->ymcs), ExactText(clearing.cleared->sccjl),
                         clearing.countedSince, std::to_string(clearing.key)}))
            return false;
    }
    return !also.pauses || ReplaceTaskPauses(db, *also.pauses);
}

std::optional<int64_t> RecordOrderSent(Database& db, const JournalRow& row, const PendingOrder& order,
                                       const TaskRecord* task, WriteFailure* failure,
                                       const AlsoWritten& also) {
    int64_t id = 0;
    bool missing_row = false;
    const bool written = db.Transaction(
        [&](Database& d) {
            // The journal row goes first because its id, read right after the insert, is stored in
            // the record's journal_id.
            if (!InsertJournalRow(d, row)) return false;
            const int64_t journal_id = d.LastInsertId();
            // Without cleared counts, both cleared columns get an empty text, which
            // ReadPendingOrders reads as no counts.
            if (!d.Execute(
                    kInsertPendingSql,
                    {std::to_string(order.rwid), order.orderType, order.amount, order.price, order.orderId,
                     order.interruptedContent, order.market, TradingPairText(order.pair), order.effect,
                     order.filledContent, order.unfilledContent, std::to_string(journal_id),
                     order.cleared ? std::to_string(order.cleared->ymcs) : std::string(),
                     order.cleared ? ExactText(order.cleared->sccjl) : std::string()}))
                return false;
            // The key is taken before WriteAlso, because its pause writes are inserts and would
            // move LastInsertId.
            id = d.LastInsertId();
            return WriteAlso(d, also) && (!task || WriteTaskRow(d, *task, missing_row));
        },
        failure);
    // Only WriteTaskRow sets `missing_row`. When it did and the transaction failed, kMissingRow
    // replaces whatever failure the transaction reported.
    if (!written && missing_row && failure) *failure = WriteFailure::kMissingRow;
    if (!written) return std::nullopt;
    return id;
}

bool WriteOrderInFlight(Database& db, const PendingOrder& order, const std::string& content) {
    // The journal row is found through the record's id: the subquery takes journal_id, or the
    // record's own id when journal_id is NULL. The status stays "未知" because the order may still
    // trade.
    const std::string id = std::to_string(order.key);
    return db.Execute(kJournalOutcomeSql, {content, kUnknownStatus, id}) &&
           db.Execute(kInFlightPendingSql, {order.orderId, order.filledContent, order.unfilledContent, id});
}

bool RecordOrderInFlight(Database& db, const PendingOrder& order, const std::string& content,
                         const TaskRecord* task, WriteFailure* failure, const AlsoWritten& also) {
    bool missing_row = false;
    const bool written = db.Transaction(
        [&](Database& d) {
            // && stops at the first failure, so the later writes are skipped and the transaction
            // returns false as a whole.
            return WriteOrderInFlight(d, order, content) && WriteAlso(d, also) &&
                   (!task || WriteTaskRow(d, *task, missing_row));
        },
        failure);
    if (!written && missing_row && failure) *failure = WriteFailure::kMissingRow;
    return written;
}

bool WriteOrderOutcome(Database& db, int64_t key, const std::string& content, const std::string& status,
                       const std::string& dust) {
    const std::string id = std::to_string(key);
    // The journal update must run before the delete, since its subquery finds the journal row
    // through this Pending_order row. With the row deleted first, the update would match nothing.
    if (!db.Execute(kJournalOutcomeSql, {content, status, id})) return false;
    // An empty `dust` means the order is settled and its record is deleted. Otherwise the record
    // stays, marked with the owed dust decision.
    return dust.empty() ? db.Execute(kDeletePendingSql, {id}) : db.Execute(kDustPendingSql, {dust, id});
}

bool RecordOrderOutcome(Database& db, int64_t key, const std::string& content, const std::string& status,
                        const TaskRecord* task, WriteFailure* failure, const std::string& dust,
                        const AlsoWritten& also) {
    bool missing_row = false;
    const bool written = db.Transaction(
        [&](Database& d) {
            return WriteOrderOutcome(d, key, content, status, dust) && WriteAlso(d, also) &&
                   (!task || WriteTaskRow(d, *task, missing_row));
        },
        failure);
    if (!written && missing_row && failure) *failure = WriteFailure::kMissingRow;
    return written;
}

bool RecordDustDecided(Database& db, int64_t key, const TaskRecord* task, WriteFailure* failure,
                       const AlsoWritten& also) {
    bool missing_row = false;
    const bool written = db.Transaction(
        [&](Database& d) {
            // Only the record is deleted here. Its journal row already got its outcome from the
            // RecordOrderOutcome that marked the dust.
            return d.Execute(kDeletePendingSql, {std::to_string(key)}) && WriteAlso(d, also) &&
                   (!task || WriteTaskRow(d, *task, missing_row));
        },
        failure);
    if (!written && missing_row && failure) *failure = WriteFailure::kMissingRow;
    return written;
}

bool RecordUnknownReads(Database& db, int64_t key, int32_t reads, int64_t since_ms) {
    // No WriteFailure is reported, and the wait reason is left as it was. Only the count and the
    // tick of the first such answer change.
    return db.Transaction(
        [&](Database& d) {
            return d.Execute(kUnknownReadsSql,
                             {std::to_string(reads), std::to_string(since_ms), std::to_string(key)});
        },
        nullptr, CommitSync::kWithNextDurable);
}

bool RecordWaitReason(Database& db, const PendingOrder& order, const std::string& content) {
    const std::string id = std::to_string(order.key);
    // Both statements run in one transaction, so the journal content and the wait reason are never
    // left out of step. No task row is written.
    return db.Transaction([&](Database& d) {
        return d.Execute(kJournalOutcomeSql, {content, kUnknownStatus, id}) &&
               d.Execute(kWaitReasonSql, {std::to_string(order.unknownReads),
                                          std::to_string(order.unknownSinceMs), order.waitReason, id});
    });
}

bool RecordJournalRowWithTask(Database& db, const JournalRow& row, const TaskRecord& task,
                              WriteFailure* failure) {
    bool missing_row = false;
    // This is the same pattern as the order records, with the task row required (not a pointer): a
    // missing task row fails the whole transaction.
    const bool written = db.Transaction(
        [&](Database& d) { return InsertJournalRow(d, row) && WriteTaskRow(d, task, missing_row); }, failure);
    if (!written && missing_row && failure) *failure = WriteFailure::kMissingRow;
    return written;
}

std::optional<size_t> RecoverInterruptedOrders(Database& db, WriteFailure* failure) {
    std::optional<std::vector<PendingOrder>> interrupted = ReadPendingOrders(db);
    if (!interrupted) {
        // When the table cannot be read, a closed database is reported as kNotOpen and anything
        // else as kOther.
        if (failure) *failure = db.IsOpen() ? WriteFailure::kOther : WriteFailure::kNotOpen;
        return std::nullopt;
    }
    // Orders in flight have an id to ask about: the engine follows them on; an owed dust decision
    // is the task's next step's.
    std::erase_if(*interrupted, [](const PendingOrder& order) { return order.InFlight() || order.DustOwed(); });
    // With nothing to settle, no transaction is opened.
    if (interrupted->empty()) return 0;
    const bool written = db.Transaction(
        [&](Database& d) {
            for (const PendingOrder& order : *interrupted)
                if (!WriteOrderOutcome(d, order.key, order.interruptedContent, kUnknownStatus))
                    return false;
            return true;
        },
        failure);
    if (!written) return std::nullopt;
    return interrupted->size();
}

std::optional<std::vector<PendingOrder>> ReadPendingOrders(Database& db) {
    Recordset rs = db.Query(kSelectPendingSql);
    if (!rs.RewindAndCount()) return std::nullopt;
    std::vector<PendingOrder> orders;
    for (rs.NextRow(); !rs.End(); rs.NextRow()) {
        PendingOrder order;
        order.key = platform::ParseLeadingInt64(rs.FieldText("id"));
        const std::string journal_id = rs.FieldText("journal_id");
        // A record of an older client has no journal_id, and its journal row is the one with its
        // own id.
        order.journalId = journal_id.empty() ? order.key : platform::ParseLeadingInt64(journal_id);
        order.rwid = static_cast<int32_t>(platform::ParseLeadingInt64(rs.FieldText("rwid")));
        order.market = rs.FieldText("market");
        order.pair = ReadPair(rs.FieldText("pair"));
        order.orderType = rs.FieldText("order_type");
        order.amount = rs.FieldText("amount");
        order.price = rs.FieldText("price");
        order.orderId = rs.FieldText("order_id");
        order.interruptedContent = rs.FieldText("interrupted");
        order.effect = rs.FieldText("effect");
        order.filledContent = rs.FieldText("filled");
        order.unfilledContent = rs.FieldText("unfilled");
        order.unknownReads = platform::ParseLeadingInt32(rs.FieldText("unknown_reads"));
        order.unknownSinceMs = platform::ParseLeadingInt64(rs.FieldText("unknown_since"));
        order.dust = rs.FieldText("dust");
        const std::string cleared_ymcs = rs.FieldText("cleared_ymcs");
        // The counts exist only when cleared_ymcs has text, as RecordOrderSent writes both or
        // neither. acceptedMs and lastReadMs stay 0, since they are memory only.
        if (!cleared_ymcs.empty())
            order.cleared = ClearedCounts{platform::ParseLeadingInt32(cleared_ymcs),
                                          platform::ParseLeadingNumber(rs.FieldText("cleared_sccjl"))};
        order.waitReason = rs.FieldText("wait_reason");
        order.countedSince = rs.FieldText("counted_since");
        orders.push_back(std::move(order));
    }
    return orders;
}

std::vector<PendingOrder> PendingOrders(Database& db) {
    std::optional<std::vector<PendingOrder>> orders = ReadPendingOrders(db);
    // An unreadable table gives the same empty list as one with no rows. Callers that must tell
    // the two apart use ReadPendingOrders.
    return orders ? std::move(*orders) : std::vector<PendingOrder>{};
}

std::map<int32_t, std::vector<OrderWait>> OrderWaits(Database& db) {
    std::map<int32_t, std::vector<OrderWait>> waits;
    for (const PendingOrder& order : PendingOrders(db))
        if (order.InFlight()) waits[order.rwid].push_back({order.orderId, order.waitReason});
    return waits;
}

bool AddMissingPendingOrderColumns(Database& db) {
    std::set<std::string> present;
    Recordset rs = db.Query("PRAGMA table_info(Pending_order)");
    if (!rs.RewindAndCount()) return false;
    // The names of the table's current columns are collected, and the recordset is closed before
    // the ALTER statements run, so no read is still open on the table.
    for (rs.NextRow(); !rs.End(); rs.NextRow()) present.insert(rs.FieldText("name"));
    rs.Close();
    // Column names are our own constants; identifiers cannot be bound.
    for (const char* column : kLaterColumns)
        if (!present.count(column) &&
            !db.Execute(std::string("ALTER TABLE Pending_order ADD COLUMN ") + column + " TEXT"))
            return false;
    return true;
}

}  // namespace vantorel
