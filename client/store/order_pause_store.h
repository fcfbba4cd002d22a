// The pauses after refused orders (and orders the exchange ended with nothing filled), kept in
// data.db so a restart waits out the rest of a pause instead of sending again at once: one row per
// task and kind of order (engine/order_backoff.h), with the refusals in a row and the steps' tick
// until which it holds. Every value is bound. Any thread: the connection has its own lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/store/database.h"

namespace vantorel {

// Created like the other tables when missing (kSchemaStatements).
inline constexpr const char* kOrderPauseTableSql =
    "CREATE TABLE IF NOT EXISTS Order_pause( rwid TEXT, side TEXT, refusals TEXT, held_until TEXT, "
    "PRIMARY KEY (rwid, side))";

struct OrderPauseRow {
    int32_t rwid = 0;
    std::string side;  // "buy", "sell", "clearing"
    int32_t refusals = 0;
    int64_t heldUntilMs = 0;
    bool operator==(const OrderPauseRow&) const = default;
};

// Every pause on record; nullopt when the table could not be read.
std::optional<std::vector<OrderPauseRow>> ReadOrderPauses(Database& db);
// Writes `row` over the one of its task and side. False when it could not be written.
bool WriteOrderPause(Database& db, const OrderPauseRow& row);
// Deletes every pause of task `rwid`. False when it could not be written.
bool DeleteOrderPauses(Database& db, int32_t rwid);

// The pauses of one task as a change of them leaves them: they replace every row of the task.
struct TaskPauseRows {
    int32_t rwid = 0;
    std::vector<OrderPauseRow> rows;  // each of task `rwid`; none: the task has no pause
    bool operator==(const TaskPauseRows&) const = default;
};
// Replaces the rows of task `pauses.rwid` by `pauses.rows`, inside the caller's transaction (an
// order's record carries the pause it starts or ends). False when a statement failed.
bool ReplaceTaskPauses(Database& db, const TaskPauseRows& pauses);

}  // namespace vantorel
