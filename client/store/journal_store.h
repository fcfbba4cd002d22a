// The trade journal (Single_record) and the log of refused orders (Error_Info) in data.db.
//
// Rows bind UTF-8 texts as they are (the program holds UTF-8 throughout); nothing here converts
// code pages. Every value is a bound parameter. The shell and the exchange code call these
// functions and never hold an SQL text of these tables.
#pragma once

#include <string>
#include <vector>

namespace vantorel {

class Database;

// One Single_record row; CreatedTime is the table's default (the local time of the insert).
struct JournalRow {
    std::string market;     // Trading_market: the exchange the order went to ("火币网", ...)
    std::string currency;   // the pair as coin "_" quote ("btc_usdt")
    std::string object;     // the task type ("区间交易")
    std::string attribute;  // "市价买入", "限价买入", "市价卖出", "限价卖出", "区间超限", "闪电卖出"
    std::string content;    // a sentence for the user; "" is stored as '' (never NULL)
    std::string status;     // "完全成交", "未成交", "未知", "余额不足"
};

// Inserts one journal row; false when the statement failed (no row then).
bool InsertJournalRow(Database& db, const JournalRow& row);

}  // namespace vantorel
