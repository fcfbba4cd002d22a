#include "client/store/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace vantorel {
namespace {

// Finalizes a statement when it goes out of scope.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Prepares `sql` and binds `params` as texts. False when it cannot be prepared or bound.
bool Prepare(sqlite3* db, std::string_view sql, const std::vector<std::string>& params, Statement& out) {
    if (!db) return false;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &out.stmt, nullptr) != SQLITE_OK ||
        !out.stmt)
        return false;
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(out.stmt)) return false;
    for (size_t i = 0; i < params.size(); ++i) {
        if (sqlite3_bind_text(out.stmt, static_cast<int>(i + 1), params[i].data(),
                              static_cast<int>(params[i].size()), SQLITE_TRANSIENT) != SQLITE_OK)
            return false;
    }
    return true;
}

}  // namespace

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
    // Another process may hold a write lock for a moment (a second client).
    sqlite3_busy_timeout(db, kStatementLockWaitMs);
    m_db = db;
    return true;
}

DataFileProblem Database::OpenAndCheck(const std::string& path, int lock_wait_ms) {
    std::lock_guard lock(m_mutex);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        CloseLocked();
        m_path = path;
        return DataFileProblem::kFolder;
    }
    if (!Open(path)) return DataFileProblem::kCannotOpen;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(lock_wait_ms);
    auto wait_left = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<int64_t>(0, left.count()));
    };
    auto classify = [](int rc) {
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
            default:
                return DataFileProblem::kCannotOpen;
        }
    };
    DataFileProblem problem = DataFileProblem::kNone;
    // Every page is read: a damaged file shows here rather than halfway through loading.
    sqlite3_busy_timeout(m_db, wait_left());
    {
        Statement check;
        int rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check", -1, &check.stmt, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(check.stmt);
        if (rc == SQLITE_ROW) {
            const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(check.stmt, 0));
            if (!first || std::string_view(first) != "ok") problem = DataFileProblem::kDamaged;
        } else if (rc != SQLITE_DONE) {
            problem = classify(rc);
        }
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
            problem = classify(rc);
        }
    }
    sqlite3_busy_timeout(m_db, problem == DataFileProblem::kLocked ? 0 : kStatementLockWaitMs);
    if (problem == DataFileProblem::kCannotOpen) CloseLocked();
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
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool Database::Execute(std::string_view sql, const std::vector<std::string>& params, int64_t* changes) {
    std::lock_guard lock(m_mutex);
    if (changes) *changes = 0;
    Statement st;
    if (!Prepare(m_db, sql, params, st)) {
        m_last_rc = m_db ? sqlite3_errcode(m_db) : SQLITE_MISUSE;
        return false;
    }
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(st.stmt);
    if (rc != SQLITE_DONE) {
        m_last_rc = rc;
        return false;
    }
    if (changes) *changes = sqlite3_changes64(m_db);
    return true;
}

Recordset Database::Query(std::string_view sql, const std::vector<std::string>& params) {
    std::lock_guard lock(m_mutex);
    Recordset rs;
    Statement st;
    if (!Prepare(m_db, sql, params, st)) return rs;
    const int columns = sqlite3_column_count(st.stmt);
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(st.stmt, c);
        rs.m_columns.emplace_back(name ? name : "");
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        std::vector<std::string> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.stmt, c));
            if (text)
                row[static_cast<size_t>(c)].assign(text,
                                                   static_cast<size_t>(sqlite3_column_bytes(st.stmt, c)));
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

bool Database::Transaction(const std::function<bool(Database&)>& body, WriteFailure* failure) {
    std::lock_guard lock(m_mutex);
    if (failure) *failure = WriteFailure::kNone;
    if (!m_db) {
        if (failure) *failure = WriteFailure::kNotOpen;
        return false;
    }
    m_last_rc = SQLITE_OK;
    if (!Execute("BEGIN IMMEDIATE")) {
        if (failure) *failure = FailureOf(m_last_rc);
        return false;
    }
    bool ok = false;
    try {
        ok = body(*this);
    } catch (...) {
        ok = false;
    }
    if (ok && Execute("COMMIT")) return true;
    // Taken before the rollback, which may fail in its turn (SQLite may have rolled back already).
    if (failure) *failure = FailureOf(m_last_rc);
    Execute("ROLLBACK");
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
