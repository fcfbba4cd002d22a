// A task's row read back from data.db the way the loader reads it, for tests that check what a
// write left on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/store/database.h"
#include "client/store/task_record.h"

namespace vantorel::test_support {

// The first Task row of `rwid`; nullopt when there is none or the query fails.
inline std::optional<TaskRecord> StoredTask(Database& db, int32_t rwid) {
    std::optional<TaskRecord> task;
    db.ForEachRow("SELECT * FROM Task WHERE rwid = ? ORDER BY id", {std::to_string(rwid)}, [&](const RowView& row) {
        if (task) return;
        TaskRowViews texts;
        for (size_t i = 0; i < kTaskColumnCount; ++i) texts[i] = row.Text(row.ColumnIndex(kTaskColumns[i]));
        task = ReadTaskRow(texts);
    });
    return task;
}

}  // namespace vantorel::test_support
