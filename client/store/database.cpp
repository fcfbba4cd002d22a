#include "client/store/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

namespace vantorel {
namespace {

// True when `sql` must run outside a transaction of its own: a pragma (a checkpoint writes but
// cannot run in one), or a statement that begins one.
bool RunsOutsideTransaction(std::string_view sql) {
    const size_t start = sql.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    auto begins_with = [&](std::string_view word) {
        if (sql.size() - start < word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if ((sql[start + i] | 0x20) != word[i]) return false;
        return true;
    };
    return begins_with("pragma") || begins_with("begin") || begins_with("savepoint") || begins_with("vacuum");
}
}  // namespace

// A statement while one call uses it: bound, stepped, then given back reset with its values
// unbound (a kept one) or finalized (one prepared for this use alone). Destroyed under the lock.
class Database::StatementInUse {
public:
    StatementInUse() = default;
    StatementInUse(const StatementInUse&) = delete;
    StatementInUse& operator=(const StatementInUse&) = delete;
    ~StatementInUse() {
        if (!statement) return;
        // A connection closed while this use ran (from inside a row handler) no longer keeps the
        // statement: it is this use's to finalize.
        if (kept && owner->m_closes == closes_at_start) {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
            kept->in_use = false;
        } else {
            sqlite3_finalize(statement);
        }
    }

    sqlite3_stmt* statement = nullptr;
    KeptStatement* kept = nullptr;  // the kept entry, or nullptr for a statement of this use alone
    const Database* owner = nullptr;
    uint64_t closes_at_start = 0;
};

int RowView::ColumnIndex(std::string_view column) const {
    for (int c = 0; c < m_columns; ++c) {
        const char* name = sqlite3_column_name(m_statement, c);
        if (name && column == name) return c;
    }
    return -1;
}

std::string_view RowView::Text(int index) const {
    if (index < 0 || index >= m_columns) return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
    if (!text) return {};
    return {text, static_cast<size_t>(sqlite3_column_bytes(m_statement, index))};
}

bool Recordset::RewindAndCount() {
    m_count = m_ran ? static_cast<int>(m_rows.size()) : 0;
    m_position = 0;
    return m_ran;
}

void Recordset::NextRow() {
    if (m_position <= m_rows.size()) ++m_position;
}

bool Recordset::End() const { return !m_ran || m_position > m_rows.size() || m_rows.empty(); }

std::string Recordset::FieldText(std::string_view column) const { return FieldAt(ColumnIndex(column)); }

int Recordset::ColumnIndex(std::string_view column) const {
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i] == column) return static_cast<int>(i);
    return -1;
}

std::string Recordset::FieldAt(int index) const {
    if (!m_ran || m_position == 0 || m_position > m_rows.size() || index < 0) return {};
    const std::vector<std::string>& row = m_rows[m_position - 1];
    return static_cast<size_t>(index) < row.size() ? row[static_cast<size_t>(index)] : std::string();
}

void Recordset::Close() {
    m_ran = false;
    m_columns.clear();
    m_rows.clear();
    m_count = 0;
    m_position = 0;
}

Database::~Database() {
    std::lock_guard lock(m_mutex);
    CloseLocked();
}

bool Database::Open(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (!OpenConnectionLocked(path)) return false;
    ConnectionCheckedLocked();
    return true;
}

bool Database::OpenConnectionLocked(const std::string& path) {
    if (m_shut_down) return false;
    CloseLocked();
    m_path = path;
    sqlite3* db = nullptr;
    // Every use of the connection holds m_mutex, so SQLite's own per-call locking (serialized
    // mode) would only repeat it: a load of 1,000 tasks makes some 60,000 calls.
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);  // a failed open still allocates a handle
        return false;
    }
    // Until the checks pass, a close leaves the file and its log as they are.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    m_log_frames = INT_MAX;
    m_identity_due = false;
    m_identity_in_commit = false;
    m_log_began_bare = false;
    sqlite3_wal_hook(db, &Database::OnLogCommit, this);
    // Another process may hold a write lock for a moment (a second client).
    sqlite3_busy_timeout(db, kStatementLockWaitMs);
    m_db = db;
    return true;
}

void Database::ConnectionCheckedLocked() {
    m_wal = MakeCommitsDurable(m_db);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    sqlite3_busy_timeout(m_db, kStatementLockWaitMs);
    m_identity_due = m_wal;
}

bool Database::MakeCommitsDurable(sqlite3* db) {
    // A commit must be on the disk when it returns: an order is sent right after its record's
    // commit, and a power cut must not take the record back. The write-ahead log synced at every
    // commit costs one sync; the rollback journal needs four or five, its unlink synced with the
    // folder (EXTRA) among them. The log stays the file's mode once set; where it cannot be set
    // now (another process holds the file, a read-only file) the journal is made durable instead.
    sqlite3_busy_timeout(db, 0);
    bool wal = false;
    sqlite3_stmt* mode = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &mode, nullptr) == SQLITE_OK &&
        sqlite3_step(mode) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mode, 0));
        wal = text && std::string_view(text) == "wal";
    }
    sqlite3_finalize(mode);
    sqlite3_exec(db, wal ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);
    return wal;
}

int Database::OnLogCommit(void* self, sqlite3* db, const char* name, int frames) {
    auto* database = static_cast<Database*>(self);
    // A log no longer than before this commit was begun anew by it.
    if (frames <= database->m_log_frames && !database->m_identity_in_commit)
        database->m_log_began_bare = true;
    database->m_log_frames = frames;
    // This hook takes the place of SQLite's own, which checkpoints (PASSIVE) at 1,000 frames. A
    // log written whole into the file begins anew at the next write.
    if (frames >= 1000) {
        int log = 0;
        int done = 0;
        if (sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, &log, &done) == SQLITE_OK &&
            log == done) {
            database->m_log_frames = INT_MAX;
            database->m_identity_due = true;
        }
    }
    return SQLITE_OK;
}

bool Database::WriteLogIdentityLocked() {
    sqlite3_stmt* read = nullptr;
    uint32_t previous = 0;
    if (sqlite3_prepare_v2(m_db, "PRAGMA application_id", -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_step(read) == SQLITE_ROW)
        previous = static_cast<uint32_t>(sqlite3_column_int(read, 0));
    sqlite3_finalize(read);
    // The counter in the file itself: a new log begins on the file as the last checkpoint left it.
    // (The counter SQLite writes into the log's frames is that of page 1 as the connection last read
    // it, plus one: after its own checkpoint the same as the file's.)
    sqlite3_file* file = nullptr;
    unsigned char counter[4] = {};
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->xRead(file, counter, sizeof counter, 24) != SQLITE_OK)
        return false;
    const uint32_t file_counter = (uint32_t{counter[0]} << 24) | (uint32_t{counter[1]} << 16) |
                                  (uint32_t{counter[2]} << 8) | counter[3];
    uint32_t fresh = 0;
    while (fresh == 0 || fresh == previous) sqlite3_randomness(sizeof fresh, &fresh);
    // Both are signed 32-bit values to SQLite.
    const std::string write =
        "PRAGMA user_version=" + std::to_string(static_cast<int32_t>(LogBaseOf(previous, file_counter))) +
        ";PRAGMA application_id=" + std::to_string(static_cast<int32_t>(fresh));
    return sqlite3_exec(m_db, write.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

void Database::CommitLogIdentityLocked() {
    if (!m_db || !m_wal || !sqlite3_get_autocommit(m_db)) return;
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return;
    m_identity_in_commit = true;
    const bool committed =
        WriteLogIdentityLocked() && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    m_identity_in_commit = false;
    if (committed) {
        m_identity_due = false;
        m_log_began_bare = false;
    } else if (!sqlite3_get_autocommit(m_db)) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

Database::WriteMark Database::MarkLocked() const {
    return {sqlite3_total_changes64(m_db), SchemaVersionLocked()};
}

bool Database::ChangedSinceLocked(const WriteMark& mark) const {
    return sqlite3_total_changes64(m_db) != mark.changes || SchemaVersionLocked() != mark.schema;
}

int Database::SchemaVersionLocked() const {
    sqlite3_stmt* read = nullptr;
    int version = 0;
    if (sqlite3_prepare_v2(m_db, "PRAGMA schema_version", -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_step(read) == SQLITE_ROW)
        version = sqlite3_column_int(read, 0);
    sqlite3_finalize(read);
    return version;
}

void Database::AfterStatementLocked() {
    if (!m_log_began_bare || !m_db || !sqlite3_get_autocommit(m_db)) return;
    // Another program wrote the whole log into the file while this connection was open, and the
    // commit just made began a new log without the identity: it follows at once.
    m_log_began_bare = false;
    CommitLogIdentityLocked();
}

bool Database::CheckpointLocked() {
    if (!m_db) return false;
    // Asked whatever the mode was found at the open: a file already in the log's mode reads as not
    // in it when another program held it at that moment. For a file not in it this does nothing.
    int log = 0;
    int done = 0;
    const int rc = sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, &log, &done);
    m_log_frames = INT_MAX;
    m_identity_due = m_wal;
    // A reader that keeps the log from being emptied does not keep its frames out of the file.
    return rc == SQLITE_OK || (log >= 0 && log == done);
}

bool Database::CheckpointLog() {
    std::lock_guard lock(m_mutex);
    return CheckpointLocked();
}

void Database::KeepNamesAtClose() {
    std::lock_guard lock(m_mutex);
    if (!m_db) return;
    int persist = 1;
    sqlite3_file_control(m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

Database::Move Database::MoveAfterCheckpoint(const std::function<std::string()>& name_the_file) {
    std::lock_guard lock(m_mutex);
    if (!m_db) return Move::kNotOpen;
    if (!CheckpointLocked()) return Move::kNotCheckpointed;
    const std::string path = name_the_file();
    if (path.empty()) return Move::kNoFile;
    int persist = 1;
    sqlite3_file_control(m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    CloseLocked();
    if (!OpenConnectionLocked(path)) {
        m_path = path;
        return Move::kOpenFailed;
    }
    ConnectionCheckedLocked();
    return Move::kMoved;
}

bool Database::OpenUnchanging(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (m_shut_down) return false;
    CloseLocked();
    m_path = path;
    // A URI file name: the characters a URI gives a meaning are escaped.
    std::string uri = "file:";
    for (const char c : path) {
        switch (c) {
            case '%':
                uri += "%25";
                break;
            case '?':
                uri += "%3f";
                break;
            case '#':
                uri += "%23";
                break;
            default:
                uri += c;
        }
    }
    uri += "?immutable=1";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;
    return true;
}

namespace {

DataFileProblem ProblemOf(int rc) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return DataFileProblem::kLocked;
        case SQLITE_NOTADB:
            return DataFileProblem::kNotADatabase;
        case SQLITE_CORRUPT:
            return DataFileProblem::kDamaged;
        case SQLITE_READONLY:
            return DataFileProblem::kReadOnly;
        case SQLITE_FULL:
            return DataFileProblem::kDiskFull;
        default:
            return DataFileProblem::kCannotOpen;
    }
}

// Reads every page of `db` (PRAGMA quick_check): kNone when it is whole.
DataFileProblem ReadEveryPage(sqlite3* db) {
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(check);
    DataFileProblem problem = DataFileProblem::kNone;
    if (rc == SQLITE_ROW) {
        const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        if (!first || std::string_view(first) != "ok") problem = DataFileProblem::kDamaged;
    } else if (rc != SQLITE_DONE) {
        problem = ProblemOf(rc);
    }
    sqlite3_finalize(check);
    return problem;
}

// The first check of a start, on a connection that cannot write: opened read only, and set never
// to checkpoint at its close (the close of the last connection otherwise writes the log into the
// file and removes it). nullopt when this check cannot tell: the file cannot be opened so (it is
// missing, no index can be made beside it) or only a writer could read it (a hot rollback journal).
std::optional<DataFileProblem> CheckWithoutWriting(const std::string& path, int wait_ms) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool had_log = fs::exists(path + "-wal", ec);
    const bool had_index = fs::exists(path + "-shm", ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return std::nullopt;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, wait_ms);
    const DataFileProblem problem = ReadEveryPage(db);
    sqlite3_close_v2(db);
    switch (problem) {
        case DataFileProblem::kNone:
        case DataFileProblem::kLocked:
            return problem;
        case DataFileProblem::kDamaged:
        case DataFileProblem::kNotADatabase:
            // The read made an empty log and the log's index where there were none: gone again.
            if (!had_log && fs::file_size(path + "-wal", ec) == 0 && !ec) fs::remove(path + "-wal", ec);
            if (!had_index) fs::remove(path + "-shm", ec);
            return problem;
        default:
            return std::nullopt;
    }
}

}  // namespace

DataFileProblem Database::OpenAndCheck(const std::string& path, int lock_wait_ms) {
    std::lock_guard lock(m_mutex);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        CloseLocked();
        m_path = path;
        return DataFileProblem::kFolder;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(lock_wait_ms);
    auto wait_left = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<int64_t>(0, left.count()));
    };
    // Every page is read before anything can write: a damaged file shows here rather than halfway
    // through loading, and is left as it was found.
    const std::optional<DataFileProblem> read = CheckWithoutWriting(path, wait_left());
    if (read && *read != DataFileProblem::kNone) {
        CloseLocked();
        m_path = path;
        return *read;
    }
    if (!OpenConnectionLocked(path)) return DataFileProblem::kCannotOpen;
    DataFileProblem problem = DataFileProblem::kNone;
    if (!read) {
        sqlite3_busy_timeout(m_db, wait_left());
        problem = ReadEveryPage(m_db);
    }
    if (problem == DataFileProblem::kNone && sqlite3_db_readonly(m_db, "main") == 1)
        problem = DataFileProblem::kReadOnly;
    if (problem == DataFileProblem::kNone) {
        // The write lock, taken and given back at once: a second client holding it shows now.
        sqlite3_busy_timeout(m_db, wait_left());
        const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        } else {
            problem = ProblemOf(rc);
        }
    }
    switch (problem) {
        case DataFileProblem::kNone:
            ConnectionCheckedLocked();
            break;
        case DataFileProblem::kReadOnly:
            sqlite3_busy_timeout(m_db, kStatementLockWaitMs);
            break;
        default:
            CloseLocked();
    }
    return problem;
}

bool Database::OpenIfClosed(const std::string& path, bool* opened_now) {
    std::lock_guard lock(m_mutex);
    if (opened_now) *opened_now = false;
    if (m_db) return true;
    if (m_shut_down) return false;
    const bool ok = Open(path);
    if (opened_now) *opened_now = ok;
    return ok;
}

void Database::SetLockWait(int ms) {
    std::lock_guard lock(m_mutex);
    if (m_db) sqlite3_busy_timeout(m_db, ms);
}

bool Database::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_db != nullptr;
}

void Database::Close() {
    std::lock_guard lock(m_mutex);
    CloseLocked();
}

void Database::Shutdown() {
    std::lock_guard lock(m_mutex);
    m_shut_down = true;
    CloseLocked();
}

bool Database::IsShutDown() const {
    std::lock_guard lock(m_mutex);
    return m_shut_down;
}

void Database::CloseLocked() {
    if (!m_db) return;
    // A statement in use further up this thread's stack is finalized by that use; the connection
    // stays allocated until then (sqlite3_close_v2).
    for (auto& [sql, kept] : m_kept)
        if (!kept.in_use) sqlite3_finalize(kept.statement);
    m_kept.clear();
    ++m_closes;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_wal = false;
}

bool Database::PrepareLocked(std::string_view sql, const std::vector<std::string>& params,
                             StatementInUse& out) {
    if (!m_db) return false;
    const auto found = m_kept.find(sql);
    if (found != m_kept.end() && !found->second.in_use) {
        out.statement = found->second.statement;
        out.kept = &found->second;
    } else {
        sqlite3_stmt* statement = nullptr;
        // The same text already running further up this thread's stack gets a statement of its own.
        const bool keep = found == m_kept.end();
        if (sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()),
                               keep ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr) != SQLITE_OK ||
            !statement) {
            sqlite3_finalize(statement);
            return false;
        }
        out.statement = statement;
        if (keep && m_kept.size() >= kKeptStatements) {
            auto oldest = m_kept.end();
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
                if (!it->second.in_use && (oldest == m_kept.end() || it->second.last_use < oldest->second.last_use))
                    oldest = it;
            if (oldest != m_kept.end()) {
                sqlite3_finalize(oldest->second.statement);
                m_kept.erase(oldest);
            }
        }
        if (keep && m_kept.size() < kKeptStatements)
            out.kept = &m_kept.emplace(std::string(sql), KeptStatement{statement}).first->second;
    }
    if (out.kept) {
        out.kept->in_use = true;
        out.kept->last_use = ++m_uses;
        out.owner = this;
        out.closes_at_start = m_closes;
    }
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(out.statement)) return false;
    // The values outlive the statement's run, and the use unbinds them when it ends.
    for (size_t i = 0; i < params.size(); ++i) {
        if (sqlite3_bind_text(out.statement, static_cast<int>(i + 1), params[i].data(),
                              static_cast<int>(params[i].size()), SQLITE_STATIC) != SQLITE_OK)
            return false;
    }
    return true;
}

bool Database::Execute(std::string_view sql, const std::vector<std::string>& params, int64_t* changes) {
    std::lock_guard lock(m_mutex);
    return ExecuteLocked(sql, params, changes, true);
}

bool Database::ExecuteLocked(std::string_view sql, const std::vector<std::string>& params, int64_t* changes,
                             bool own_commit) {
    if (changes) *changes = 0;
    StatementInUse st;
    if (!PrepareLocked(sql, params, st)) {
        m_last_rc = m_db ? sqlite3_errcode(m_db) : SQLITE_MISUSE;
        return false;
    }
    // A write of its own that may begin a new log runs in a transaction that also carries the log's
    // identity when it changes anything, so the log carries it from its first commit on. (A pragma
    // that writes, such as a checkpoint, begins no log; a transaction a caller begins with its own
    // statements carries none, and the identity follows its commit at once.)
    const bool with_identity = own_commit && m_identity_due && m_wal && sqlite3_get_autocommit(m_db) &&
                               !sqlite3_stmt_readonly(st.statement) && !RunsOutsideTransaction(sql);
    const WriteMark mark = with_identity ? MarkLocked() : WriteMark{};
    if (with_identity && sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_last_rc = sqlite3_errcode(m_db);
        return false;
    }
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(st.statement);
    if (rc == SQLITE_DONE && changes) *changes = sqlite3_changes64(m_db);
    if (with_identity) {
        const bool changed = rc == SQLITE_DONE && ChangedSinceLocked(mark);
        if (changed && !WriteLogIdentityLocked()) rc = sqlite3_errcode(m_db);
        m_identity_in_commit = changed;
        if (rc == SQLITE_DONE && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            rc = sqlite3_errcode(m_db);
        m_identity_in_commit = false;
        if (rc == SQLITE_DONE) {
            if (changed) m_identity_due = false;
        } else if (!sqlite3_get_autocommit(m_db)) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    if (rc != SQLITE_DONE) {
        m_last_rc = rc;
        if (changes) *changes = 0;
        return false;
    }
    AfterStatementLocked();
    return true;
}

Recordset Database::Query(std::string_view sql, const std::vector<std::string>& params) {
    std::lock_guard lock(m_mutex);
    Recordset rs;
    StatementInUse st;
    if (!PrepareLocked(sql, params, st)) return rs;
    int rc = sqlite3_step(st.statement);
    // Named after the first step: a kept statement is prepared again there when the table changed.
    const int columns = sqlite3_column_count(st.statement);
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(st.statement, c);
        rs.m_columns.emplace_back(name ? name : "");
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st.statement)) {
        std::vector<std::string> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.statement, c));
            if (text)
                row[static_cast<size_t>(c)].assign(text,
                                                   static_cast<size_t>(sqlite3_column_bytes(st.statement, c)));
        }
        rs.m_rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        rs.Close();
        return rs;
    }
    rs.m_ran = true;
    return rs;
}

bool Database::ForEachRow(std::string_view sql, const std::vector<std::string>& params,
                          const std::function<void(const RowView& row)>& row) {
    std::lock_guard lock(m_mutex);
    StatementInUse st;
    if (!PrepareLocked(sql, params, st)) return false;
    int rc = sqlite3_step(st.statement);
    // Counted after the first step, as Query names them.
    const RowView view(st.statement, sqlite3_column_count(st.statement));
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st.statement)) row(view);
    return rc == SQLITE_DONE;
}

namespace {

WriteFailure FailureOf(int rc) {
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return WriteFailure::kOther;
        case SQLITE_FULL:
            return WriteFailure::kDiskFull;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
            return WriteFailure::kReadOnly;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return WriteFailure::kLocked;
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
            return WriteFailure::kIoError;
        case SQLITE_MISUSE:
            return WriteFailure::kNotOpen;
        default:
            return WriteFailure::kOther;
    }
}

}  // namespace

bool Database::Transaction(const std::function<bool(Database&)>& body, WriteFailure* failure,
                           CommitSync sync) {
    std::lock_guard lock(m_mutex);
    if (failure) *failure = WriteFailure::kNone;
    if (!m_db) {
        if (failure) *failure = WriteFailure::kNotOpen;
        return false;
    }
    // In the log's mode NORMAL syncs nothing at the commit, only at a checkpoint (the log before it,
    // the file after it), so the file never takes rows the log does not hold on the disk. The
    // journal's mode has no such order: there every commit stays durable.
    struct Relaxed {
        sqlite3* db = nullptr;
        ~Relaxed() {
            if (db) sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        }
    } relaxed;
    if (sync == CommitSync::kWithNextDurable && m_wal &&
        sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK)
        relaxed.db = m_db;
    m_last_rc = SQLITE_OK;
    if (!ExecuteLocked("BEGIN IMMEDIATE", {}, nullptr, false)) {
        if (failure) *failure = FailureOf(m_last_rc);
        return false;
    }
    // A commit that may begin a new log carries the log's identity, when it changes anything.
    const bool may_begin_log = m_identity_due && m_wal;
    const WriteMark mark = may_begin_log ? MarkLocked() : WriteMark{};
    bool ok = false;
    try {
        ok = body(*this);
    } catch (...) {
        ok = false;
    }
    const bool identity = ok && may_begin_log && ChangedSinceLocked(mark);
    if (identity && !WriteLogIdentityLocked()) {
        ok = false;
        m_last_rc = sqlite3_errcode(m_db);
    }
    if (ok) {
        m_identity_in_commit = identity;
        const bool committed = ExecuteLocked("COMMIT", {}, nullptr, false);
        m_identity_in_commit = false;
        if (committed) {
            if (identity) m_identity_due = false;
            return true;
        }
    }
    // Taken before the rollback, which may fail in its turn (SQLite may have rolled back already).
    if (failure) *failure = FailureOf(m_last_rc);
    ExecuteLocked("ROLLBACK", {}, nullptr, false);
    return false;
}

int64_t Database::LastInsertId() const {
    std::lock_guard lock(m_mutex);
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

std::string Database::Path() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

}  // namespace vantorel
