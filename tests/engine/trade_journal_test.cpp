// A journal row that records no order (a stop at a range bound) on a real data.db: what a row
// stores, texts kept byte for byte, the database's own time, and the row written with its task
// row or not at all.
#include "client/engine/trade_journal.h"

#include <gtest/gtest.h>

#include "client/engine/live_order_records.h"
#include "client/store/journal_store.h"
#include "client/store/task_store.h"
#include "tests/support/stored_task.h"
#include "tests/support/task_builder.h"
#include "tests/support/temp_data_folder.h"

namespace {

using vantorel::test_support::StoredTask;
using vantorel::test_support::TempDataFolder;

vantorel::JournalRow Row(const std::string& market, const std::string& pair, const std::string& attribute,
                         const std::string& content, const std::string& status) {
    return {.market = market,
            .currency = pair,
            .object = "区间交易",
            .attribute = attribute,
            .content = content,
            .status = status};
}

TEST(TradeJournalTest, RowStoresEveryTextAsGivenWithItsTaskRow) {
    TempDataFolder data;
    vantorel::Database& db = data.state().TaskDatabase();
    vantorel::TaskRecord task = vantorel::test_support::SimpleTask(100001, "eth");
    ASSERT_TRUE(vantorel::InsertTaskRow(db, task));
    engine::LiveOrderRecords journal(data.state());

    task.qjsx = {10, 1};
    ASSERT_TRUE(journal.RecordWithTask(Row("OKEX网", "eth_usdt", engine::kRangeExceeded,
                                           "达到区间临界值10当前价格：11'已停止！", engine::kUnknown),
                                       task));
    task.qjxx = {2, 1};
    ASSERT_TRUE(journal.RecordWithTask(
        Row("币安网", "eth_usdt", engine::kRangeExceeded, "", engine::kUnknown), task));

    const auto selection = vantorel::SelectJournalRows(db);
    ASSERT_EQ(selection.rows.size(), 2u);
    const vantorel::JournalRow& first = selection.rows[0].row;
    EXPECT_EQ(first.market, "OKEX网");
    EXPECT_EQ(first.currency, "eth_usdt");
    EXPECT_EQ(first.object, "区间交易");
    EXPECT_EQ(first.attribute, "区间超限");
    EXPECT_EQ(first.content, "达到区间临界值10当前价格：11'已停止！");
    EXPECT_EQ(first.status, "未知");
    EXPECT_EQ(selection.rows[0].created_time.size(), 19u);  // filled by the database

    auto empty = db.Query(
        "SELECT content IS NULL AS null_content, length(content) AS bytes FROM Single_record WHERE id = ?",
        {std::to_string(selection.rows[1].id)});
    ASSERT_TRUE(empty.RewindAndCount());
    empty.NextRow();
    EXPECT_EQ(empty.FieldText("null_content"), "0");
    EXPECT_EQ(empty.FieldText("bytes"), "0");

    const std::optional<vantorel::TaskRecord> stored = StoredTask(db, 100001);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->qjsx, (vantorel::RangeBound{10, 1}));
    EXPECT_EQ(stored->qjxx, (vantorel::RangeBound{2, 1}));
}

TEST(TradeJournalTest, NoRowWithoutItsTaskRowAndNothingOnAClosedDatabase) {
    TempDataFolder data;
    engine::LiveOrderRecords journal(data.state());
    // The task has no row: the journal row is not kept either.
    EXPECT_FALSE(
        journal.RecordWithTask(Row("火币网", "btc_usdt", engine::kRangeExceeded, "x", engine::kUnknown),
                               vantorel::test_support::SimpleTask(100002)));
    EXPECT_TRUE(vantorel::SelectJournalRows(data.state().TaskDatabase()).rows.empty());

    TempDataFolder closed(vantorel::test_support::OpenDatabase::kNo);
    engine::LiveOrderRecords closed_journal(closed.state());
    EXPECT_FALSE(closed_journal.RecordWithTask(
        Row("火币网", "btc_usdt", engine::kRangeExceeded, "x", engine::kUnknown),
        vantorel::test_support::SimpleTask(100002)));
}

}  // namespace
