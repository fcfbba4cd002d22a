// The exchanges' rate-limit pauses kept in data.db (table Limit_pause), so a restart during a ban or
// a long Retry-After sends nothing before it ends: one row per exchange and endpoint group with the
// time it ends. The table is created when missing, so an older data.db takes it. The exchanges'
// code reads and writes it through its own seam (client/exchanges/limit_pause_store.h). Every value
// is bound. Any thread: the connection has its own lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/store/database.h"

namespace vantorel {

inline constexpr const char* kLimitPauseTableSql =
    "CREATE TABLE IF NOT EXISTS Limit_pause( market TEXT NOT NULL, endpoint TEXT NOT NULL, until_ms TEXT, "
    "ban TEXT, PRIMARY KEY (market, endpoint) )";

struct LimitPauseRow {
    std::string market;    // the exchange's name ("币安网")
    std::string endpoint;  // its endpoint group, as the exchanges' code writes it; "" the whole exchange
    int64_t untilMs = 0;   // the end, in Unix milliseconds
    bool ban = false;
    bool operator==(const LimitPauseRow&) const = default;
};

// The rows of `market` whose end is a number (others are skipped); nullopt while data.db is not
// open or the table could not be read.
std::optional<std::vector<LimitPauseRow>> ReadLimitPauses(Database& db, const std::string& market);
// Writes `row` over the one of its market and endpoint. False when it could not be written.
bool WriteLimitPause(Database& db, const LimitPauseRow& row);

}  // namespace vantorel
