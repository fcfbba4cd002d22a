// Opening data.db at start, when the file may be unusable: a folder, no permission, locked by a
// second client or another program, not a database, damaged, read-only or of an older schema; and
// the write-ahead log beside it, which may belong to another file or to another running process.
//
// The user is told once what is wrong. A file that is no database or is damaged is never written
// to in this run (the connection is shut), and neither is its log. Whenever the tasks could not be
// loaded, task changes are refused for the run (ProgramState::TaskChangesRefused): TaskList does not
// hold what the file holds, and a task added now could repeat a pair the file already has.
#pragma once

#include <string>
#include <vector>

#include "client/store/data_folder_lock.h"
#include "client/store/database.h"

namespace vantorel {

// Told when a task change is refused because the tasks were not loaded.
inline constexpr const char* kTaskChangesRefusedText = "data.db未能载入，本次运行不能创建、修改或删除任务！";

// A process other than this one that holds the log of data.db open.
struct LogHolder {
    int pid = 0;
    std::string program;  // its name (/proc/<pid>/comm), empty when it cannot be read
    bool operator==(const LogHolder&) const = default;
};

// What an open of data.db found besides its problem.
struct DataFileFindings {
    // Read as it stands (a folder that takes no new file, a full disk): the rows of data.db-wal
    // could not be read, so the latest changes are not shown.
    bool wal_unread = false;
    // The new name of a data.db-wal that belonged to another file (SetLogAside).
    std::string log_set_aside;
    // A file found damaged or no database has a log beside it, left as it was.
    bool log_kept = false;
    // kLogInUse: the processes that hold the log open.
    std::vector<LogHolder> log_holders;
};

// Opens `path` on `db` and checks it (Database::OpenAndCheck); a connection `db` holds is closed
// first. A usable file gets its missing tables and the Task columns an older client did not have,
// in one transaction (kOldSchema when that fails); a file that had no log identity yet (written by
// an older client, or new) then has its log written into it at once, so the file itself carries
// it. A file that is no database or is damaged is shut for the run, and neither it nor its log is
// changed. A file in a folder that takes no new file (read-only, no write permission) is
// kReadOnlyFolder: SQLite writes through a journal file beside it, so every write would fail; a
// missing file there likewise. Then nothing is written, as with kReadOnly.
// Another program's lock is waited for at most `lock_wait_ms` by the check and again by the
// upgrade (kLocked when it is still held; the connection is closed then). On a full disk
// (kDiskFull) the file is read as it stands, as in a folder that takes no new file. Read so, rows
// a kill or a power cut left in data.db-wal are read from a private copy of the file with its log;
// `wal_unread` is set when that copy could not be made and the latest changes are not shown. A hot
// data.db-journal (a crash in the middle of a commit in the rollback journal's mode) is rolled back
// in such a copy, never shown half written: when the copy cannot be made the file is not opened
// (kCannotOpen).
// Before SQLite opens data.db: a data.db-wal that another process holds open (ProcessesHoldingLog)
// leaves both files untouched and closed (kLogInUse); one that belongs to another file than data.db
// (OwnerOfLog) is set aside (SetLogAside), never replayed onto data.db.
DataFileProblem OpenDataFile(Database& db, const std::string& path, int lock_wait_ms = kStartLockWaitMs,
                             DataFileFindings* found = nullptr);

// The processes other than this one that hold the log of `path` open now: SQLite's lock on
// path + "-shm" (every connection in the log's mode holds one while it is open), or a descriptor
// on path + "-wal". Only processes this one may look at are seen (those of its user).
std::vector<LogHolder> ProcessesHoldingLog(const std::string& path);

// Told when the log of data.db is held by another process: who holds it, and how to end it.
inline constexpr const char* kLogInUseText =
    "data.db的日志data.db-wal正被另一个进程使用（它可能是仍在运行的客户端）：";
inline constexpr const char* kLogInUseUntouchedText =
    "。data.db和data.db-wal都没有被打开或改动。结束该进程：关闭它的窗口";
std::string LogInUseText(const std::vector<LogHolder>& holders);
// Follows LogInUseText at a start that ends for it.
inline constexpr const char* kLogInUseStartEndsText = "本次启动将退出，请在该进程结束后重新启动客户端。";
// Follows LogInUseText when the start goes on without data.db: it is loaded once the log is let go.
inline constexpr const char* kLogInUseLoadPendingText =
    "任务暂未载入：该进程结束后将自动载入，载入之前不能创建、修改或删除任务，也不能下单！";

// Whose rows the write-ahead log beside `path` (path + "-wal") holds.
enum class LogOwner {
    kNoLog,        // none, or no whole commit in it: nothing would be replayed
    kThisFile,     // data.db's own (a kill or a power cut left it): replayed as SQLite does
    kUndecided,    // no page 1 in it: written by a program that gives its logs no identity
    kAnotherFile,  // another file's: data.db was replaced (a backup put back) or is new and empty
};
// Reads the log as SQLite's file format documents it (its header, the frames of whole commits,
// their salts and checksums) and compares page 1 in the log's frames with the file's page 1.
// The client's logs carry an identity from their first commit (Database): a fresh id
// (application_id) and what the file was when the log began (user_version: LogBaseOf its id and
// its change counter). Such a log is this file's when it began on the file as it is, or when a
// checkpoint has already copied one of its versions of page 1 into the file (counter and both ids
// alike). A log written by a program that gives its logs no identity (an older client) is judged
// by the change counter alone, as SQLite writes it: the first write of page 1 into the log raised
// the file's counter by one, or the file holds one of its versions.
LogOwner OwnerOfLog(const std::string& path);
// Renames path + "-wal" to path + "-wal.orphan-<local time>" (and removes its index, -shm); the
// new name, or empty when it could not be renamed.
std::string SetLogAside(const std::string& path);

// Where the rows of a run went once its data folder's lock no longer held (KeepRowsWithHeldFile).
struct HeldFile {
    std::string path;  // the file the connection moved to; empty while it has not moved
    std::string told;  // what the box said
};

// When the folder's lock no longer holds (client.lock or data.db removed, renamed or replaced while
// the client runs): while no other client can start on the folder, writes the log into the data.db
// this client holds open (through its own descriptors), then moves the connection to the file that
// now holds every row: the name data.db was renamed to; data.db.moved when data.db is still in its
// place (client.lock was lost: the held file is renamed out of the folder's name); or, when the held
// file has no name any more, a copy of it made as data.db.replaced-<local time> (synced, and locked
// as data.db is). From then on every row the client writes (an order it still follows) goes to that
// file and its own log: nothing reaches data.db, data.db-wal or data.db-shm in the folder again, and
// the connection's close never touches those names. Returns what to tell: where the rows are and
// how to go on with them. Nothing is written when another client holds the folder's files now (the
// close tries again). Call at the halt and again at the close, which writes the log into the moved
// file once more.
std::string KeepRowsWithHeldFile(DataFolderLock& lock, Database& db, HeldFile& held);

inline constexpr const char* kRowsInRenamedFileText = "本次运行的全部记录已写入改名后的文件：";
inline constexpr const char* kRowsMovedText = "data.db已改名为（本次运行的全部记录都在其中）：";
inline constexpr const char* kRowsCopiedText = "data.db已被删除或替换，本次运行的全部记录已另存为：";
// Follows the file's name: later rows go there too, and how to continue with it.
inline constexpr const char* kRowsGoOnThereText =
    "\n此后的记录也只写入该文件。关闭客户端后，把该文件改名为数据文件夹中的data.db再启动，即可接着使用它。";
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

// The files that hold the rows of an earlier run whose data.db was moved away while it ran
// (data.db.moved*, data.db.replaced-*), by name, in `folder`.
std::vector<std::string> EarlierDataFiles(const std::string& folder);
// Told at a start that made a new, empty data.db beside such files.
inline constexpr const char* kEarlierDataFilesText =
    "数据文件夹中没有data.db，本次启动新建了一个空的data.db。以前运行的记录在：";
inline constexpr const char* kEarlierDataFilesEndText =
    "。如要接着使用其中一个，请关闭客户端，把它改名为data.db后再启动。";
std::string EarlierDataFilesText(const std::vector<std::string>& names);

// Added to the problem's text when data.db-wal could not be read.
inline constexpr const char* kWalUnreadText = "data.db-wal中最近的更改无法读取，显示的任务可能不是最新的！";
// Added to a damaged file's text when a log lies beside it.
inline constexpr const char* kLogKeptText = "它旁边的data.db-wal（尚未写入data.db的更改）也保持原样。";

// One sentence for the user: what is wrong and what it means for this run. Empty for kNone.
std::string DataFileProblemText(DataFileProblem problem);
// The same, with what the open found besides (kWalUnreadText, kLogKeptText, the log's holders).
std::string DataFileProblemText(DataFileProblem problem, const DataFileFindings& found);

}  // namespace vantorel
