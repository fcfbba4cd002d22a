// Statements of the Order_pause table; see order_pause_store.h.
#include "client/store/order_pause_store.h"

#include "platform/number_text.h"

namespace vantorel {
namespace {

// There is no ORDER BY, so the rows come back in whatever order SQLite returns them.
constexpr const char* kSelectPausesSql = "SELECT rwid, side, refusals, held_until FROM Order_pause";
// Order_pause's primary key is (rwid, side), so writing the same task and side again replaces that
// row instead of adding a second one.
constexpr const char* kWritePauseSql =
    "INSERT OR REPLACE INTO Order_pause (rwid, side, refusals, held_until) VALUES (?, ?, ?, ?)";
constexpr const char* kDeletePausesSql = "DELETE FROM Order_pause WHERE rwid = ?";

}  // namespace

// Every column is TEXT, so each value is parsed from its text; rwid is parsed as 64 bits and then
// narrowed to int32_t.
std::optional<std::vector<OrderPauseRow>> ReadOrderPauses(Database& db) {
    Recordset rs = db.Query(kSelectPausesSql);
    if (!rs.RewindAndCount()) return std::nullopt;
    std::vector<OrderPauseRow> rows;
    for (rs.NextRow(); !rs.End(); rs.NextRow())
        rows.push_back({static_cast<int32_t>(platform::ParseLeadingInt64(rs.FieldText("rwid"))),
                        rs.FieldText("side"), platform::ParseLeadingInt32(rs.FieldText("refusals")),
                        platform::ParseLeadingInt64(rs.FieldText("held_until"))});
    return rows;
}

bool WriteOrderPause(Database& db, const OrderPauseRow& row) {
    return db.Execute(kWritePauseSql, {std::to_string(row.rwid), row.side, std::to_string(row.refusals),
                                       std::to_string(row.heldUntilMs)});
}

bool DeleteOrderPauses(Database& db, int32_t rwid) {
    return db.Execute(kDeletePausesSql, {std::to_string(rwid)});
}

// Deleting first drops any side that is absent from `pauses.rows`, so empty rows leave the task
// with no pause. The loop stops at the first failing write; undoing the earlier statements is left
// to the caller's transaction.
bool ReplaceTaskPauses(Database& db, const TaskPauseRows& pauses) {
    if (!DeleteOrderPauses(db, pauses.rwid)) return false;
    for (const OrderPauseRow& row : pauses.rows)
        if (!WriteOrderPause(db, row)) return false;
    return true;
}

}  // namespace vantorel
