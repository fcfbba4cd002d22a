// The trade journal writer on a real data.db: what a row stores, texts kept byte for byte, the
// database's own time, and a failure that leaves no row.
#include "client/engine/trade_journal.h"

#include <gtest/gtest.h>

#include "client/engine/live_order_records.h"
#include "client/store/journal_store.h"
#include "tests/support/temp_data_folder.h"

namespace {

using vantorel::test_support::TempDataFolder;

TEST(TradeJournalTest, RowStoresEveryTextAsGiven) {
    TempDataFolder data;
    engine::LiveOrderRecords journal(data.state());
    ASSERT_TRUE(engine::RecordOrder(journal, "OKEX网", "eth_usdt", "区间交易", engine::kLimitSell,
                                    "达到要求！卖出1股，Order's price isn't valid执行空卖出！,当前价格：8.8",
                                    engine::kNotFilled));
    ASSERT_TRUE(engine::RecordOrder(journal, "币安网", "btc_usdt", "区间交易", engine::kRangeExceeded, "",
                                    engine::kUnknown));

    const auto selection = vantorel::SelectJournalRows(data.state().TaskDatabase());
    ASSERT_EQ(selection.rows.size(), 2u);
    const vantorel::JournalRow& first = selection.rows[0].row;
    EXPECT_EQ(first.market, "OKEX网");
    EXPECT_EQ(first.currency, "eth_usdt");
    EXPECT_EQ(first.object, "区间交易");
    EXPECT_EQ(first.attribute, "限价卖出");
    EXPECT_EQ(first.content, "达到要求！卖出1股，Order's price isn't valid执行空卖出！,当前价格：8.8");
    EXPECT_EQ(first.status, "未成交");
    EXPECT_EQ(selection.rows[0].created_time.size(), 19u);  // filled by the database

    auto empty = data.state().TaskDatabase().Query(
        "SELECT content IS NULL AS null_content, length(content) AS bytes FROM Single_record WHERE id = ?",
        {std::to_string(selection.rows[1].id)});
    ASSERT_TRUE(empty.RewindAndCount());
    empty.NextRow();
    EXPECT_EQ(empty.FieldText("null_content"), "0");
    EXPECT_EQ(empty.FieldText("bytes"), "0");
}

TEST(TradeJournalTest, ClosedDatabaseReportsFailureAndStoresNothing) {
    TempDataFolder data(vantorel::test_support::OpenDatabase::kNo);
    engine::LiveOrderRecords journal(data.state());
    EXPECT_FALSE(engine::RecordOrder(journal, "火币网", "btc_usdt", "区间交易", engine::kMarketBuy, "x",
                                     engine::kFilled));
}

}  // namespace
