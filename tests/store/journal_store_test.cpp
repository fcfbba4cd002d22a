// The journal store over a real data.db: rows written as given, the filter combinations, a pair
// filter longer than the database can match, clearing, and a closed database.
#include "client/store/journal_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/store/task_store.h"
#include "tests/support/temp_data_folder.h"

namespace vantorel {
namespace {

using test_support::TempDataFolder;

// Builds a row whose object is always kRangeTradingType and whose status is 完全成交. In the filter
// test every row therefore passes the type filter, and only market, pair and attribute tell the
// rows apart.
JournalRow Row(const char* market, const char* pair, const char* attribute, std::string content = "c") {
    return {market, pair, kRangeTradingType, attribute, std::move(content), "完全成交"};
}

// Keeps the ids in the order SelectJournalRows returned them, so comparing with a case's vector
// also checks the ascending order 1, 2, 3, 4.
std::vector<int64_t> Ids(const JournalSelection& selection) {
    std::vector<int64_t> ids;
    for (const JournalEntry& e : selection.rows) ids.push_back(e.id);
    return ids;
}

TEST(JournalStore, RowsAreStoredAsGivenWithTheirTime) {
    TempDataFolder data;
    Database& db = data.state().TaskDatabase();
    const JournalRow okex = Row("OKEX网", "eth_usdt", "限价卖出", "卖出 'eth' 0.5 个");
    ASSERT_TRUE(InsertJournalRow(db, okex));
    ASSERT_TRUE(InsertJournalRow(db, Row("火币网", "btc_usdt", "闪电卖出", "")));

    const JournalSelection all = SelectJournalRows(db);
    ASSERT_EQ(all.error, JournalSelectError::kNone);
    ASSERT_EQ(all.rows.size(), 2u);
    EXPECT_EQ(all.rows[0].row.market, okex.market);
    EXPECT_EQ(all.rows[0].row.currency, okex.currency);
    EXPECT_EQ(all.rows[0].row.object, okex.object);
    EXPECT_EQ(all.rows[0].row.attribute, okex.attribute);
    EXPECT_EQ(all.rows[0].row.content, okex.content);
    EXPECT_EQ(all.rows[0].row.status, okex.status);
    // Only the length is checked, because the stored time depends on when the test runs.
    EXPECT_EQ(all.rows[0].created_time.size(), 19u) << "YYYY-MM-DD HH:MM:SS";

    // The texts are bound as they are: UTF-8 bytes, no terminator, and '' (not NULL) for "".
    auto rs = QueryTable(db,
                         "select hex(Trading_market) m, content is null n, length(content) l "
                         "from Single_record order by id");
    ASSERT_TRUE(rs);
    rs->NextRow();
    // The hex stops where the text stops, so no terminator byte reached the column.
    EXPECT_EQ(rs->FieldText("m"), "4F4B4558E7BD91");
    rs->NextRow();
    EXPECT_EQ(rs->FieldText("n"), "0");
    EXPECT_EQ(rs->FieldText("l"), "0");
}

TEST(JournalStore, FiltersPickTheirRowsOrAreRefused) {
    TempDataFolder data;
    Database& db = data.state().TaskDatabase();
    for (const JournalRow& r : {Row("火币网", "btc_usdt", "市价买入"), Row("币安网", "ETH_BTC", "市价卖出"),
                                Row("币安网", "eth_usdt", "限价买入"), Row("火币网", "ht_usdt", "限价卖出")})
        ASSERT_TRUE(InsertJournalRow(db, r));

    struct Case {
        JournalFilters filters;
        JournalSelectError error;
        std::vector<int64_t> ids;
    };
    // Holds a quote and a comment marker; if this text were pasted into the SQL, the later count
    // of four rows would fail.
    const std::string quote_text = "'; DELETE FROM Single_record; --";
    // Rows are ids 1 to 4 in insert order. Pair matching ignores case and finds the text anywhere:
    // "eth" under 币安网 gives 2 (ETH_BTC) and 3 (eth_usdt), and in "h%c" the % spans "_BT", so only
    // ETH_BTC matches. Setting the third field without the fourth, or the fourth without the
    // third, is refused with kUnsupportedFilters.
    const Case cases[] = {
        {{}, JournalSelectError::kNone, {1, 2, 3, 4}},
        {{"币安网", "eth", std::nullopt, std::nullopt}, JournalSelectError::kNone, {2, 3}},
        {{"币安网", "", kRangeTradingType, "市价卖出"}, JournalSelectError::kNone, {2}},
        {{std::nullopt, "h%c", std::nullopt, std::nullopt}, JournalSelectError::kNone, {2}},
        {{std::nullopt, quote_text, std::nullopt, std::nullopt}, JournalSelectError::kNone, {}},
        {{"币安网", "", kRangeTradingType, std::nullopt}, JournalSelectError::kUnsupportedFilters, {}},
        {{std::nullopt, "eth", std::nullopt, "市价卖出"}, JournalSelectError::kUnsupportedFilters, {}},
    };
    for (const Case& c : cases) {
        // Labels each case by its pair and market, with "-" when there is no market.
        SCOPED_TRACE(c.filters.pair + "|" + c.filters.market.value_or("-"));
        const JournalSelection got = SelectJournalRows(db, c.filters);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(Ids(got), c.ids);
    }
    EXPECT_EQ(SelectJournalRows(db).rows.size(), 4u) << "the pasted text ran nothing";
}

TEST(JournalStore, APairFilterOverTheLikeLimitIsToldApart) {
    TempDataFolder data;
    Database& db = data.state().TaskDatabase();
    ASSERT_TRUE(InsertJournalRow(db, Row("火币网", "btc_usdt", "市价买入")));
    // A pair of exactly the maximum length still reaches the database and matches nothing.
    JournalFilters longest;
    longest.pair = std::string(kJournalPairFilterMaxBytes, 'b');
    const JournalSelection at_limit = SelectJournalRows(db, longest);
    EXPECT_EQ(at_limit.error, JournalSelectError::kNone) << "the database takes the longest pattern";
    EXPECT_TRUE(at_limit.rows.empty());

    // One byte past kJournalPairFilterMaxBytes is refused as kPairTooLong, which keeps it distinct
    // from kQueryFailed.
    JournalFilters too_long;
    too_long.pair = std::string(kJournalPairFilterMaxBytes + 1, 'b');
    EXPECT_EQ(SelectJournalRows(db, too_long).error, JournalSelectError::kPairTooLong);
}

TEST(JournalStore, ClearAndAClosedDatabase) {
    TempDataFolder data;
    Database& db = data.state().TaskDatabase();
    ASSERT_TRUE(InsertJournalRow(db, Row("火币网", "btc_usdt", "市价买入")));
    EXPECT_TRUE(ClearJournal(db));
    EXPECT_TRUE(SelectJournalRows(db).rows.empty());

    // Once the database is closed, each call fails in its own way: insert and clear return false,
    // and select reports kQueryFailed rather than an empty success.
    db.Close();
    EXPECT_FALSE(InsertJournalRow(db, Row("火币网", "btc_usdt", "市价买入")));
    EXPECT_EQ(SelectJournalRows(db).error, JournalSelectError::kQueryFailed);
    EXPECT_FALSE(ClearJournal(db));
}

}  // namespace
}  // namespace vantorel
