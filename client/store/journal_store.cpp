// Statements of the Single_record table; see journal_store.h.
#include "client/store/journal_store.h"

#include <algorithm>
#include <iterator>

#include "client/store/database.h"
#include "platform/number_text.h"

namespace vantorel {
namespace {

constexpr const char* kInsertJournalSql =
    "INSERT INTO Single_record (Trading_market, currency, object, attribute, content, Transaction_status) "
    "VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kSelectJournalSql =
    "SELECT id, Trading_market, currency, object, attribute, content, Transaction_status, CreatedTime "
    "FROM Single_record";
// The rows of orders still on record stay: their endings are still to be written to them.
constexpr const char* kDeleteJournalSql =
    "DELETE FROM Single_record WHERE id NOT IN "
    "(SELECT CAST(IFNULL(journal_id, id) AS INTEGER) FROM Pending_order)";

// Filter bits, and the combinations that have a statement.
constexpr unsigned kMarket = 8, kPair = 4, kObject = 2, kAttribute = 1;
constexpr unsigned kSupported[] = {0,
                                   kMarket,
                                   kMarket | kPair,
                                   kMarket | kPair | kObject,
                                   kMarket | kPair | kObject | kAttribute,
                                   kMarket | kObject | kAttribute,
                                   kAttribute,
                                   kPair};

}  // namespace

bool InsertJournalRow(Database& db, const JournalRow& row) {
    return db.Execute(kInsertJournalSql,
                      {row.market, row.currency, row.object, row.attribute, row.content, row.status});
}

JournalSelection SelectJournalRows(Database& db, const JournalFilters& filters) {
    JournalSelection out;
    const unsigned set = (filters.market ? kMarket : 0) | (filters.pair.empty() ? 0 : kPair) |
                         (filters.object ? kObject : 0) | (filters.attribute ? kAttribute : 0);
    if (std::find(std::begin(kSupported), std::end(kSupported), set) == std::end(kSupported)) {
        out.error = JournalSelectError::kUnsupportedFilters;
        return out;
    }
    if (filters.pair.size() > kJournalPairFilterMaxBytes) {
        out.error = JournalSelectError::kPairTooLong;
        return out;
    }

    std::string sql = kSelectJournalSql;
    std::vector<std::string> params;
    auto add = [&](const char* condition, std::string value) {
        sql += params.empty() ? " WHERE " : " AND ";
        sql += condition;
        params.push_back(std::move(value));
    };
    if (filters.market) add("Trading_market = ?", *filters.market);
    // The pair is a bound value: a quote in it is a character like any other.
    if (!filters.pair.empty()) add("currency LIKE ?", "%" + filters.pair + "%");
    if (filters.object) add("object = ?", *filters.object);
    if (filters.attribute) add("attribute = ?", *filters.attribute);
    sql += " ORDER BY id";

    Recordset rs = db.Query(sql, params);
    if (!rs.RewindAndCount()) {
        out.error = JournalSelectError::kQueryFailed;
        return out;
    }
    out.rows.reserve(static_cast<size_t>(rs.RowCount()));
    for (rs.NextRow(); !rs.End(); rs.NextRow()) {
        JournalEntry entry;
        entry.id = platform::ParseLeadingInt64(rs.FieldText("id"));
        entry.row = {rs.FieldText("Trading_market"), rs.FieldText("currency"),
                     rs.FieldText("object"),         rs.FieldText("attribute"),
                     rs.FieldText("content"),        rs.FieldText("Transaction_status")};
        entry.created_time = rs.FieldText("CreatedTime");
        out.rows.push_back(std::move(entry));
    }
    return out;
}

bool ClearJournal(Database& db) { return db.Execute(kDeleteJournalSql); }

}  // namespace vantorel
