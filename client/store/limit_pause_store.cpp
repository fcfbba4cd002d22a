// Statements of the Limit_pause table; see limit_pause_store.h.
#include "client/store/limit_pause_store.h"

#include <charconv>

namespace vantorel {
namespace {

constexpr const char* kWritePauseSql =
    "INSERT OR REPLACE INTO Limit_pause (market, endpoint, until_ms, ban) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kSelectPausesSql = "SELECT endpoint, until_ms, ban FROM Limit_pause WHERE market = ?1";

// The table, made when missing (an older data.db); false while data.db is not open.
bool HaveTable(Database& db) { return db.IsOpen() && db.Execute(kLimitPauseTableSql); }

}  // namespace

std::optional<std::vector<LimitPauseRow>> ReadLimitPauses(Database& db, const std::string& market) {
    if (!HaveTable(db)) return std::nullopt;
    std::vector<LimitPauseRow> rows;
    const bool read = db.ForEachRow(kSelectPausesSql, {market}, [&](const RowView& row) {
        const std::string_view until = row.Text(1);
        int64_t ms = 0;
        const auto [end, error] = std::from_chars(until.data(), until.data() + until.size(), ms);
        if (error != std::errc() || end != until.data() + until.size()) return;
        rows.push_back({market, std::string(row.Text(0)), ms, row.Text(2) == "1"});
    });
    if (!read) return std::nullopt;
    return rows;
}

bool WriteLimitPause(Database& db, const LimitPauseRow& row) {
    if (!HaveTable(db)) return false;
    return db.Execute(kWritePauseSql,
                      {row.market, row.endpoint, std::to_string(row.untilMs), row.ban ? "1" : "0"});
}

}  // namespace vantorel
