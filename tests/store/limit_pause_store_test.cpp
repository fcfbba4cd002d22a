// The Limit_pause table: made when an older data.db lacks it, one row per exchange and endpoint
// group (a second write of one replaces it), read per exchange, rows whose end is no number
// skipped, nothing read or written while data.db is not open.
#include "client/store/limit_pause_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "store_fixture.h"

namespace {

using vantorel::LimitPauseRow;
using Rows = std::vector<LimitPauseRow>;

class LimitPauseStoreTest : public StoreTest {};

TEST_F(LimitPauseStoreTest, RowsAreKeptPerExchangeAndGroupAndAnOlderFileTakesTheTable) {
    // A data.db of a client that kept no pauses.
    Sql({"CREATE TABLE Task(rwid TEXT)"});
    vantorel::Database db;
    ASSERT_TRUE(db.Open(folder.file("data.db")));
    EXPECT_EQ(vantorel::ReadLimitPauses(db, "币安网"), Rows{});

    ASSERT_TRUE(vantorel::WriteLimitPause(db, {"币安网", "", 1'545'000'000'000, true}));
    ASSERT_TRUE(vantorel::WriteLimitPause(db, {"币安网", "1", 1'545'000'001'000, false}));
    ASSERT_TRUE(vantorel::WriteLimitPause(db, {"火币网", "1", 1'545'000'002'000, false}));
    // The same exchange and group again: the new end replaces the old.
    ASSERT_TRUE(vantorel::WriteLimitPause(db, {"币安网", "", 1'545'259'200'000, true}));
    const auto binance = vantorel::ReadLimitPauses(db, "币安网");
    ASSERT_TRUE(binance);
    EXPECT_EQ(binance->size(), 2u);
    for (const LimitPauseRow& row :
         Rows{{"币安网", "", 1'545'259'200'000, true}, {"币安网", "1", 1'545'000'001'000, false}})
        EXPECT_NE(std::find(binance->begin(), binance->end(), row), binance->end()) << row.endpoint;
    EXPECT_EQ(vantorel::ReadLimitPauses(db, "火币网"), (Rows{{"火币网", "1", 1'545'000'002'000, false}}));
    EXPECT_EQ(vantorel::ReadLimitPauses(db, "OKEX网"), Rows{});
}

TEST_F(LimitPauseStoreTest, ARowWhoseEndIsNoNumberIsSkipped) {
    Sql({vantorel::kLimitPauseTableSql, "INSERT INTO Limit_pause VALUES ('币安网', '0', 'soon', '0')",
         "INSERT INTO Limit_pause VALUES ('币安网', '1', '12x', '0')",
         "INSERT INTO Limit_pause VALUES ('币安网', '2', NULL, '0')",
         "INSERT INTO Limit_pause VALUES ('币安网', '3', '1545000000000', '1')"});
    vantorel::Database db;
    ASSERT_TRUE(db.Open(folder.file("data.db")));
    EXPECT_EQ(vantorel::ReadLimitPauses(db, "币安网"), (Rows{{"币安网", "3", 1'545'000'000'000, true}}));
}

TEST_F(LimitPauseStoreTest, NothingIsReadOrWrittenWhileDataDbIsClosed) {
    vantorel::Database db;
    EXPECT_EQ(vantorel::ReadLimitPauses(db, "币安网"), std::nullopt);
    EXPECT_FALSE(vantorel::WriteLimitPause(db, {"币安网", "", 1, true}));
}

}  // namespace
