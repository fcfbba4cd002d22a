// Statements of the Pending_order table and the transactions that keep it, the journal row and
// the task row together; see pending_order_store.h.
#include "client/store/pending_order_store.h"

#include "client/store/task_store.h"
#include "platform/number_text.h"

namespace vantorel {
namespace {

constexpr const char* kInsertPendingSql =
    "INSERT INTO Pending_order (id, rwid, order_type, amount, price, order_id, interrupted) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kAcceptedPendingSql =
    "UPDATE Pending_order SET order_id = ?, interrupted = ? WHERE id = ?";
constexpr const char* kDeletePendingSql = "DELETE FROM Pending_order WHERE id = ?";
constexpr const char* kSelectPendingSql =
    "SELECT id, rwid, order_type, amount, price, order_id, interrupted FROM Pending_order ORDER BY id";
constexpr const char* kJournalContentSql = "UPDATE Single_record SET content = ? WHERE id = ?";
constexpr const char* kJournalOutcomeSql =
    "UPDATE Single_record SET content = ?, Transaction_status = ? WHERE id = ?";
// The status of an order whose outcome nobody learnt.
constexpr const char* kUnknownStatus = "未知";

// Rewrites the task row; a task without its row is a failure of its own kind.
bool WriteTaskRow(Database& db, const TaskRecord& task, bool& missing_row) {
    int64_t changes = 0;
    if (!db.Execute(kUpdateTaskSql, UpdateTaskParameters(task), &changes)) return false;
    missing_row = changes == 0;
    return !missing_row;
}

}  // namespace

std::optional<int64_t> RecordOrderSent(Database& db, const JournalRow& row, const PendingOrder& order,
                                       const TaskRecord* task, WriteFailure* failure) {
    int64_t id = 0;
    bool missing_row = false;
    const bool written = db.Transaction(
        [&](Database& d) {
            if (!InsertJournalRow(d, row)) return false;
            id = d.LastInsertId();
            if (!d.Execute(kInsertPendingSql,
                           {std::to_string(id), std::to_string(order.rwid), order.orderType, order.amount,
                            order.price, order.orderId, order.interruptedContent}))
                return false;
            return !task || WriteTaskRow(d, *task, missing_row);
        },
        failure);
    if (!written && missing_row && failure) *failure = WriteFailure::kMissingRow;
    if (!written) return std::nullopt;
    return id;
}

bool RecordOrderAccepted(Database& db, int64_t journal_id, const std::string& content,
                         const std::string& order_id, const std::string& interrupted_content,
                         WriteFailure* failure) {
    const std::string id = std::to_string(journal_id);
    return db.Transaction(
        [&](Database& d) {
            return d.Execute(kJournalContentSql, {content, id}) &&
                   d.Execute(kAcceptedPendingSql, {order_id, interrupted_content, id});
        },
        failure);
}

bool WriteOrderOutcome(Database& db, int64_t journal_id, const std::string& content,
                       const std::string& status) {
    const std::string id = std::to_string(journal_id);
    return db.Execute(kJournalOutcomeSql, {content, status, id}) && db.Execute(kDeletePendingSql, {id});
}

bool RecordOrderOutcome(Database& db, int64_t journal_id, const std::string& content,
                        const std::string& status, const TaskRecord* task, WriteFailure* failure) {
    bool missing_row = false;
    const bool written = db.Transaction(
        [&](Database& d) {
            return WriteOrderOutcome(d, journal_id, content, status) &&
                   (!task || WriteTaskRow(d, *task, missing_row));
        },
        failure);
    if (!written && missing_row && failure) *failure = WriteFailure::kMissingRow;
    return written;
}

bool RecordJournalRowWithTask(Database& db, const JournalRow& row, const TaskRecord& task,
                              WriteFailure* failure) {
    bool missing_row = false;
    const bool written = db.Transaction(
        [&](Database& d) { return InsertJournalRow(d, row) && WriteTaskRow(d, task, missing_row); }, failure);
    if (!written && missing_row && failure) *failure = WriteFailure::kMissingRow;
    return written;
}

std::optional<size_t> RecoverInterruptedOrders(Database& db, WriteFailure* failure) {
    bool read = false;
    const std::vector<PendingOrder> pending = PendingOrders(db, &read);
    if (!read) {
        if (failure) *failure = db.IsOpen() ? WriteFailure::kOther : WriteFailure::kNotOpen;
        return std::nullopt;
    }
    if (pending.empty()) return 0;
    const bool written = db.Transaction(
        [&](Database& d) {
            for (const PendingOrder& order : pending)
                if (!WriteOrderOutcome(d, order.journalId, order.interruptedContent, kUnknownStatus))
                    return false;
            return true;
        },
        failure);
    if (!written) return std::nullopt;
    return pending.size();
}

std::vector<PendingOrder> PendingOrders(Database& db, bool* read) {
    std::vector<PendingOrder> orders;
    Recordset rs = db.Query(kSelectPendingSql);
    const bool ran = rs.RewindAndCount();
    if (read) *read = ran;
    if (!ran) return orders;
    for (rs.NextRow(); !rs.End(); rs.NextRow()) {
        PendingOrder order;
        order.journalId = platform::ParseLeadingInt64(rs.FieldText("id"));
        order.rwid = static_cast<int32_t>(platform::ParseLeadingInt64(rs.FieldText("rwid")));
        order.orderType = rs.FieldText("order_type");
        order.amount = rs.FieldText("amount");
        order.price = rs.FieldText("price");
        order.orderId = rs.FieldText("order_id");
        order.interruptedContent = rs.FieldText("interrupted");
        orders.push_back(std::move(order));
    }
    return orders;
}

}  // namespace vantorel
