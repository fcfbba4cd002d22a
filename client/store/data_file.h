// Opening data.db at start, when the file may be unusable: a folder, no permission, locked by a
// second client or another program, not a database, damaged, read-only or of an older schema.
//
// The user is told once what is wrong. A file that is no database or is damaged is never written
// to in this run (the connection is shut). Whenever the tasks could not be loaded, task changes are
// refused for the run (ProgramState::TaskChangesRefused): TaskList does not hold what the file
// holds, and a task added now could repeat a pair the file already has.
#pragma once

#include <string>

#include "client/store/data_folder_lock.h"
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
// made and the latest changes are not shown. A hot data.db-journal (a crash in the middle of a commit
// in the rollback journal's mode) is rolled back in such a copy, never shown half written: when the
// copy cannot be made the file is not opened (kCannotOpen).
// Before data.db is opened, a data.db-wal that belongs to another file than data.db (OwnerOfLog) is
// set aside (SetLogAside, its name to `log_set_aside`), never replayed onto data.db.
DataFileProblem OpenDataFile(Database& db, const std::string& path, int lock_wait_ms = kStartLockWaitMs,
                             bool* wal_unread = nullptr, std::string* log_set_aside = nullptr);

// Whose rows the write-ahead log beside `path` (path + "-wal") holds.
enum class LogOwner {
    kNoLog,        // none, or no whole commit in it: nothing would be replayed
    kThisFile,     // data.db's own (a kill or a power cut left it): replayed as SQLite does
    kUndecided,    // no page 1 in it (the moment between a new log's first commit and the next)
    kAnotherFile,  // another file's: data.db was replaced (a backup put back) or is new and empty
};
// Reads the log as SQLite's file format documents it (its header, the frames of whole commits,
// their salts and checksums) and compares page 1's change counter in the log's frames with the
// file's: the client writes page 1 into every new log (Database), and the first such write raises
// the counter the file holds by one; a checkpoint copies one of the log's versions into the file.
LogOwner OwnerOfLog(const std::string& path);
// Renames path + "-wal" to path + "-wal.orphan-<local time>" (and removes its index, -shm); the
// new name, or empty when it could not be renamed.
std::string SetLogAside(const std::string& path);

// When the folder's lock no longer holds (client.lock or data.db removed, renamed or replaced while
// the client runs): writes the log into the data.db this client holds open (Database::CheckpointLog),
// while no other client can start on the folder, and says where the rows now are: "" when the held
// file is still the folder's data.db; the name it was renamed to; or, when it has no name any more,
// a copy of it made as `copy_path` (chosen on the first call, data.db.replaced-<local time>, and
// written again by later calls). Nothing is written when another client holds the folder's files
// now: its log and its data.db are not this client's. Call at the halt and again at the close,
// whose own checkpoint SQLite skips for a file that moved.
std::string KeepRowsWithHeldFile(const DataFolderLock& lock, Database& db, std::string& copy_path);

inline constexpr const char* kRowsInRenamedFileText = "本次运行的全部记录已写入改名后的文件：";
inline constexpr const char* kRowsCopiedText = "data.db已被删除或替换，本次运行的全部记录已另存为：";
inline constexpr const char* kRowsNotCopiedText = "data.db已被删除或替换，本次运行的记录无法另存！";
inline constexpr const char* kRowsNotWrittenText =
    "本次运行的最新记录未能写入数据文件（仍在data.db-wal中）！";
inline constexpr const char* kAnotherClientHoldsFolderText =
    "另一个客户端正在使用数据文件夹中的新文件，本次运行不会写入它们，最新记录仍在data.db-wal中！";

// Told at start when the log was set aside, with its new name.
inline constexpr const char* kLogSetAsideText =
    "data.db-wal不属于当前的data.db（data.db可能已被替换或从备份恢复），其中的记录没有写入data.db，已另存为";
inline constexpr const char* kLogSetAsideEndText = "。";
std::string LogSetAsideText(const std::string& aside);

// Added to the problem's text when data.db-wal could not be read.
inline constexpr const char* kWalUnreadText = "data.db-wal中最近的更改无法读取，显示的任务可能不是最新的！";

// One sentence for the user: what is wrong and what it means for this run. Empty for kNone.
std::string DataFileProblemText(DataFileProblem problem);
// The same, with kWalUnreadText when `wal_unread`.
std::string DataFileProblemText(DataFileProblem problem, bool wal_unread);

}  // namespace vantorel
