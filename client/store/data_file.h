// Opening data.db at start, when the file may be unusable: a folder, no permission, locked by a
// second client or another program, not a database, damaged, read-only or of an older schema.
//
// The user is told once what is wrong. A file that is no database or is damaged is never written
// to in this run (the connection is shut). Whenever the tasks could not be loaded, task changes are
// refused for the run (ProgramState::TaskChangesRefused): TaskList does not hold what the file
// holds, and a task added now could repeat a pair the file already has.
#pragma once

#include <string>

#include "client/store/database.h"

namespace vantorel {

// Told when a task change is refused because the tasks were not loaded.
inline constexpr const char* kTaskChangesRefusedText = "data.db未能载入，本次运行不能创建、修改或删除任务！";

// Opens `path` on `db` and checks it (Database::OpenAndCheck). A usable file gets its missing
// tables and the Task columns an older client did not have, in one transaction (kOldSchema when
// that fails). A file that is no database or is damaged is shut for the run. A file in a folder
// that takes no new file (read-only, no write permission) is kReadOnlyFolder: SQLite writes
// through a journal file beside it, so every write would fail; a missing file there likewise.
// Then nothing is written, as with kReadOnly.
// Another program's lock is waited for at most `lock_wait_ms` by the check and again by the
// upgrade (kLocked when it is still held). On a full disk (kDiskFull) the file is read as it stands,
// as in a folder that takes no new file. Read so, rows a kill or a power cut left in data.db-wal are
// read from a private copy of the file with its log; `wal_unread` is set when that copy could not be
// made and the latest changes are not shown.
DataFileProblem OpenDataFile(Database& db, const std::string& path, int lock_wait_ms = kStartLockWaitMs,
                             bool* wal_unread = nullptr);

// Added to the problem's text when data.db-wal could not be read.
inline constexpr const char* kWalUnreadText = "data.db-wal中最近的更改无法读取，显示的任务可能不是最新的！";

// One sentence for the user: what is wrong and what it means for this run. Empty for kNone.
std::string DataFileProblemText(DataFileProblem problem);
// The same, with kWalUnreadText when `wal_unread`.
std::string DataFileProblemText(DataFileProblem problem, bool wal_unread);

}  // namespace vantorel
