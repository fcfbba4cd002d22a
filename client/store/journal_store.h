// The trade journal (Single_record) in data.db: writing a row, the filtered select of the journal
// window, and clearing it.
//
// Rows bind UTF-8 texts as they are (the program holds UTF-8 throughout); nothing here converts
// code pages, so no text is encoded twice and none gains a trailing NUL. Every value is a bound
// parameter. The shell and the engine call these functions and never hold an SQL text of this
// table. Any thread may call them: the connection has its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

class Database;

// One Single_record row; CreatedTime is the table's default (the local time of the insert).
struct JournalRow {
    std::string market;    // Trading_market: the exchange the order went to ("火币网", ...)
    std::string currency;  // the pair as coin "_" quote ("btc_usdt")
    std::string object;    // the task type ("区间交易")
    std::string attribute;  // "市价买入", "限价买入", "市价卖出", "限价卖出", "区间超限", "闪电卖出"
    std::string content;  // a sentence for the user; "" is stored as '' (never NULL)
    std::string status;   // "完全成交", "未成交", "未知", "余额不足"
};

// Inserts one journal row; false when the statement failed (no row then).
bool InsertJournalRow(Database& db, const JournalRow& row);

// A row as the journal window lists it.
struct JournalEntry {
    int64_t id = 0;
    JournalRow row;
    std::string created_time;  // CreatedTime, "YYYY-MM-DD HH:MM:SS" local time
};

// The journal window's filters: an unset list or an empty pair text takes no part.
struct JournalFilters {
    std::optional<std::string> market;     // Trading_market equals it
    std::string pair;                      // part of currency, with LIKE's rules ('%' and '_' are wildcards)
    std::optional<std::string> object;     // object equals it
    std::optional<std::string> attribute;  // attribute equals it
};

// The longest pair filter, in bytes: SQLite refuses LIKE patterns longer than 50,000 bytes and the
// pattern adds a '%' on each side.
inline constexpr size_t kJournalPairFilterMaxBytes = 50000 - 2;

enum class JournalSelectError {
    kNone,
    kUnsupportedFilters,  // a combination the journal offers no statement for
    kPairTooLong,         // the pair filter is longer than kJournalPairFilterMaxBytes
    kQueryFailed,         // the database is not open or the statement failed
};

struct JournalSelection {
    JournalSelectError error = JournalSelectError::kNone;
    std::vector<JournalEntry> rows;  // in id order; empty on an error
};

// The rows that match `filters`, in id order. Supported combinations (M market, P pair, O object,
// A attribute): none, M, MP, MPO, MPOA, MOA, A, P; every other one is kUnsupportedFilters.
JournalSelection SelectJournalRows(Database& db, const JournalFilters& filters = {});

// Deletes every journal row but those of orders still on record (Pending_order, whose endings are
// still to be written to them); false when the statement failed.
bool ClearJournal(Database& db);

}  // namespace vantorel
