// The Error_Info insert. See error_log_store.h.
#include "client/store/error_log_store.h"

#include "client/store/database.h"

namespace vantorel {
namespace {

constexpr const char* kInsertErrorInfoSql =
    "INSERT INTO Error_Info (Trading_market, currency, object, attribute, content, Parameter) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

}  // namespace

bool InsertErrorRow(Database& db, const ErrorRow& row) {
    return db.Execute(kInsertErrorInfoSql,
                      {row.market, row.currency, row.object, row.attribute, row.content, row.parameter});
}

}  // namespace vantorel
