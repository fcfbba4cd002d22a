// The one connection to data.db and the record sets its queries give.
//
// Wraps the SQLite 3 C API (the only place that includes sqlite3.h). One connection behind one
// recursive lock, shared by the UI thread, the worker, the monitors and the database watch; every
// value is bound as a parameter. A query runs to its end under the lock and hands its reader a
// record set of its own, so a later query never replaces rows a reader is walking. Shutdown closes
// the connection for good (sqlite3_close_v2): nothing reopens it afterwards.
//
// Statements are prepared once per connection and kept, keyed by their text: a task row's UPDATE
// of 56 columns costs more to prepare than to run, and the worker writes every running task's
// row in every pass.
// A kept statement is reset and its values unbound after each use, and every kept statement is
// finalized when its connection closes, so none outlives the file it was prepared on.
//
// Each write-ahead log the connection begins carries an identity from its first commit on: that
// commit also rewrites page 1 with a fresh random id (application_id) and, in user_version, what
// the file was when the log began: its id and its change counter, mixed (LogBaseOf). data_file.h
// (OwnerOfLog) reads them to tell a file's own log from another file's, a backup's of the same
// database included.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vantorel {

// The rows of one query, read to the end when the query ran.
class Recordset {
public:
    Recordset() = default;  // holds no query

    // True when the query ran to its end without error, also with no row; leaves the record set
    // before the first row (End() is true when there is no row).
    bool RewindAndCount();
    // The row count of the last RewindAndCount.
    int RowCount() const { return m_count; }
    // Moves to the next row; End() becomes true after the last one.
    void NextRow();
    // True after the last row, or when the record set holds no query.
    bool End() const;
    // The text of `column` in the current row; empty for NULL, an unknown name or no row.
    std::string FieldText(std::string_view column) const;
    // Where `column` sits in a row (the first column of that name), for FieldAt; -1 when no column
    // has that name.
    int ColumnIndex(std::string_view column) const;
    // The text at `index` of the current row, as FieldText of that column gives it.
    std::string FieldAt(int index) const;
    // Ends the record set; it then holds no query.
    void Close();
    bool HoldsQuery() const { return m_ran; }

private:
    friend class Database;
    bool m_ran = false;
    std::vector<std::string> m_columns;
    std::vector<std::vector<std::string>> m_rows;
    int m_count = 0;
    size_t m_position = 0;  // 1-based current row; 0 before the first
};

// One row of a query while it is being read: its columns by place, the texts viewed where SQLite
// holds them. Valid only during the call it is handed to.
class RowView {
public:
    int ColumnCount() const { return m_columns; }
    // Where `column` sits in the row (the first column of that name); -1 when none has that name.
    int ColumnIndex(std::string_view column) const;
    // The text at `index`; empty for NULL or an index outside the row.
    std::string_view Text(int index) const;

private:
    friend class Database;
    RowView(sqlite3_stmt* statement, int columns) : m_statement(statement), m_columns(columns) {}
    sqlite3_stmt* m_statement;
    int m_columns;
};

// What keeps a data file found at start from being used; kNone when it can be.
enum class DataFileProblem {
    kNone,
    kFolder,          // the path is a folder
    kCannotOpen,      // it cannot be opened or created (no permission, an I/O error)
    kLocked,          // another process holds it locked
    kNotADatabase,    // the file is not an SQLite database
    kDamaged,         // an SQLite database with damaged pages
    kReadOnly,        // it can be read but not written
    kReadOnlyFolder,  // its folder takes no new file, so no write can be journaled (data_file.h)
    kOldSchema,       // its tables could not be brought up to date (data_file.h)
    kDiskFull,        // the disk has no room left: it is read as it stands (data_file.h)
    kLogInUse,        // another process holds data.db-wal open: it is not opened (data_file.h)
};

// Why a write did not reach data.db.
enum class WriteFailure {
    kNone,
    kNotOpen,     // no connection (not opened, or closed for good)
    kDiskFull,    // the disk or the file system has no room left
    kReadOnly,    // the file or its folder takes no writes
    kLocked,      // another process holds the file locked
    kIoError,     // the disk failed a read or a write
    kMissingRow,  // the row to rewrite is not there
    kOther,
};

// How a transaction's commit reaches the disk.
enum class CommitSync {
    kDurable,  // on the disk when the commit returns
    // Whole or not at all, and on the disk with the next durable commit: the write-ahead log is
    // written in order, so that commit's sync carries this one's rows too. A power cut before it
    // takes this commit back whole. In the rollback journal's mode every commit is durable.
    kWithNextDurable,
};

// What a log's identity holds of the file it began on (user_version): the file's id
// (application_id) and its change counter, mixed into 32 bits.
inline uint32_t LogBaseOf(uint32_t file_id, uint32_t file_counter) {
    return file_id ^ (file_counter * 0x9E3779B1u);
}

// How long the start waits, once, for another process's lock on data.db.
inline constexpr int kStartLockWaitMs = 2000;
// How long a statement waits for another process's lock in normal running.
inline constexpr int kStatementLockWaitMs = 2000;

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Closes an open connection, then opens `path`, creating a missing file. True when open
    // afterwards. Always false after Shutdown.
    // Every commit of the connection is on the disk when it returns (MakeCommitsDurable).
    bool Open(const std::string& path);
    // Opens `path` to read only, as a file nobody changes while it is open: a data.db kept in the
    // write-ahead log's mode in a folder that takes no new file (its log and index cannot be
    // made there) can still be read. False when it cannot be opened.
    bool OpenUnchanging(const std::string& path);
    bool IsOpen() const;
    // Opens `path` only when no connection is open and Shutdown has not run, in one step, so it
    // never replaces a connection another thread opened. `opened_now` tells whether it opened.
    bool OpenIfClosed(const std::string& path, bool* opened_now = nullptr);
    // At start: checks, without writing anything, that `path` is an undamaged SQLite database,
    // then opens it like Open and checks that this connection can write it. The first check reads
    // every page on a connection that cannot write: opened read only and never checkpointing at
    // its close, so a file found damaged or no database, and its log, keep every byte (files SQLite
    // made beside it for that read are removed again); the connection stays closed then. Where that
    // check cannot tell (a hot rollback journal, which only a writer can roll back; no index can be
    // made beside the file) the writer reads every page instead. The write lock is then taken once.
    // Another process's lock is waited for at most `lock_wait_ms` in all. On kFolder, kCannotOpen,
    // kDiskFull, kLocked, kNotADatabase and kDamaged the connection is closed; otherwise it stays
    // open. A connection that did not pass every check never checkpoints at its close.
    DataFileProblem OpenAndCheck(const std::string& path, int lock_wait_ms = kStartLockWaitMs);
    // How long a statement waits for another process's lock from now on (kStatementLockWaitMs after
    // an Open).
    void SetLockWait(int ms);
    // Closes the connection; a later Open (the database watch) may open it again.
    void Close();
    // Closes the connection for good: Open refuses from now on. Call after every thread that
    // uses the database has stopped.
    void Shutdown();
    bool IsShutDown() const;

    // Runs one statement with `params` bound as texts (?1, ?2, ...). True when it ran to its end;
    // `changes`, when given, receives the rows it changed.
    bool Execute(std::string_view sql, const std::vector<std::string>& params = {},
                 int64_t* changes = nullptr);
    // Runs a query to its end and returns its rows; a statement that cannot be prepared or fails
    // gives a record set that holds no query (RewindAndCount false).
    Recordset Query(std::string_view sql, const std::vector<std::string>& params = {});
    // Runs a query and hands each row to `row` as it is read, without copying it, under the
    // connection's lock (`row` must not wait or process events). True when the query ran to its
    // end; on false the rows already handed over are not the whole result and must be discarded.
    bool ForEachRow(std::string_view sql, const std::vector<std::string>& params,
                    const std::function<void(const RowView& row)>& row);

    // Runs `body` inside one transaction, holding the connection's lock throughout, so no other
    // thread's statement lands inside it. Commits when `body` returns true, rolls back otherwise.
    // `body` must not wait or process events. True when committed; otherwise `failure`, when
    // given, says why (kOther when `body` gave up without a failed statement). `sync`: whether the
    // commit waits for the disk (rows that only carry what was seen need not).
    bool Transaction(const std::function<bool(Database&)>& body, WriteFailure* failure = nullptr,
                     CommitSync sync = CommitSync::kDurable);
    // The rowid of the last row this connection inserted. Meaningful inside a Transaction body.
    int64_t LastInsertId() const;

    // Writes the write-ahead log into the file this connection holds open, through its own
    // descriptors (so into a data.db renamed or removed while open), and empties the log. SQLite's
    // own close does not do it for a file that was moved. True when the whole log is in the file
    // (also when there was none, and when a reader kept the log from being emptied).
    bool CheckpointLog();

    // From now on the connection's close touches nothing at the names it was opened by: it neither
    // writes its log into the file nor removes the log and its index. For a connection whose
    // data.db was renamed or replaced: those names may be another file's by then.
    void KeepNamesAtClose();

    // What MoveAfterCheckpoint did.
    enum class Move {
        kMoved,            // the connection is open on the new file
        kNotOpen,          // there was no connection
        kNotCheckpointed,  // the log could not be written into the held file: nothing changed
        kNoFile,           // `name_the_file` gave no file: nothing changed but the checkpoint
        kOpenFailed,       // closed; Path() names the new file, which the database watch opens
    };
    // At a halt: writes the log into the held file (CheckpointLog), then runs `name_the_file`, which
    // names the file that now holds every row (it may rename or copy the held file) and returns
    // its path, then closes this connection as KeepNamesAtClose does and opens that path like Open.
    // All under the connection's lock: no statement of another thread lands in between, and every
    // later one goes to the new file and its own log.
    Move MoveAfterCheckpoint(const std::function<std::string()>& name_the_file);

    // The path of the last Open.
    std::string Path() const;

    // How many statements a connection keeps; beyond it the least recently used is finalized.
    static constexpr size_t kKeptStatements = 32;

private:
    class StatementInUse;
    struct KeptStatement {
        sqlite3_stmt* statement = nullptr;
        uint64_t last_use = 0;
        bool in_use = false;
    };
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    // Execute under m_mutex. `own_commit`: a statement outside a transaction, whose commit may begin
    // a new log (false for the statements that begin and end a Transaction).
    bool ExecuteLocked(std::string_view sql, const std::vector<std::string>& params, int64_t* changes,
                       bool own_commit);
    // The statement of `sql` with `params` bound, kept or prepared now. Caller holds m_mutex.
    bool PrepareLocked(std::string_view sql, const std::vector<std::string>& params, StatementInUse& out);
    // Opens `path` to write without changing its journal mode; its close never checkpoints until
    // ConnectionCheckedLocked.
    bool OpenConnectionLocked(const std::string& path);
    // After the checks of a start: the log's mode and durable commits, a normal close.
    void ConnectionCheckedLocked();
    void CloseLocked();
    bool CheckpointLocked();
    // True when the file is in the write-ahead log's mode.
    static bool MakeCommitsDurable(sqlite3* db);
    // Called by SQLite after each commit in the log's mode with the frames the log holds.
    static int OnLogCommit(void* self, sqlite3* db, const char* name, int frames);
    // Inside a write transaction: page 1 gets a fresh id (application_id) and, in user_version,
    // LogBaseOf the id it had and the file's change counter as the file holds it (read through the
    // connection's own descriptor): the identity of a log this commit may begin.
    bool WriteLogIdentityLocked();
    // The identity in a commit of its own, right after a commit that began a log without it
    // (another program wrote the whole log into the file meanwhile).
    void CommitLogIdentityLocked();
    void AfterStatementLocked();
    // What a write changed: rows (inserted, updated, deleted) and the schema.
    struct WriteMark {
        int64_t changes = 0;
        int schema = 0;
    };
    WriteMark MarkLocked() const;
    bool ChangedSinceLocked(const WriteMark& mark) const;
    int SchemaVersionLocked() const;
    mutable std::recursive_mutex m_mutex;
    sqlite3* m_db = nullptr;
    // Kept statements of m_db, by their text; emptied (each finalized) whenever m_db closes.
    std::unordered_map<std::string, KeptStatement, TextHash, std::equal_to<>> m_kept;
    uint64_t m_uses = 0;
    uint64_t m_closes = 0;  // connections closed so far
    int m_last_rc = 0;      // SQLite's code of the last statement that failed since the last reset
    bool m_shut_down = false;
    bool m_wal = false;  // m_db is in the write-ahead log's mode
    // The frames of the log after the last commit (INT_MAX when unknown: after an open or a
    // checkpoint the next commit may begin a new log).
    int m_log_frames = 0;
    // The next write may begin a new log: it carries the log's identity (WriteLogIdentityLocked).
    bool m_identity_due = false;
    // The commit now running carries the identity.
    bool m_identity_in_commit = false;
    // The last commit began a log without the identity.
    bool m_log_began_bare = false;
    std::string m_path;
};

}  // namespace vantorel
