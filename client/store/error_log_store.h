// The log of refused orders in data.db (Error_Info). The exchange code calls this and holds no SQL
// text of the table. Every value is a bound parameter; texts are bound as given (UTF-8, the
// content already base64).
#pragma once

#include <string>

namespace vantorel {

class Database;

// One Error_Info row; CreatedTime is the table's default (the local time of the insert).
struct ErrorRow {
    std::string market;     // Trading_market: the exchange ("火币网", ...)
    std::string currency;   // the pair as coin followed by quote ("btcusdt")
    std::string object;     // "区间交易"
    std::string attribute;  // the order type sent ("buy-limit"; OKEX "buy", "sell_market", ...)
    std::string content;    // the exchange's answer as base64 of its GBK bytes
    std::string parameter;  // "数量：" + amount + "价格：" + price
};

// Inserts one row; false when the statement failed (no row then).
bool InsertErrorRow(Database& db, const ErrorRow& row);

}  // namespace vantorel
