// The connection's kept statements: each use runs with its own values, a failed run leaves the
// statement ready for the next, and nothing kept outlives the file it was prepared on.
#include "client/store/database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_data_folder.h"

namespace {

using vantorel::Database;
using vantorel::RowView;

// The texts of column 0 of every row, as a second connection reads them.
std::vector<std::string> Column0(Database& db, const std::string& sql, const std::vector<std::string>& params = {}) {
    std::vector<std::string> texts;
    const bool ran = db.ForEachRow(sql, params, [&](const RowView& row) { texts.emplace_back(row.Text(0)); });
    if (!ran) texts.push_back("<failed>");
    return texts;
}

std::vector<std::string> StoredIn(const std::string& path) {
    Database reader;
    EXPECT_TRUE(reader.Open(path));
    return Column0(reader, "SELECT v FROM t ORDER BY id");
}

constexpr const char* kCreate = "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v TEXT)";
constexpr const char* kInsert = "INSERT INTO t (id, v) VALUES (?, ?)";

class DatabaseTest : public ::testing::Test {
protected:
    std::string File(const char* name) { return folder.file(name); }
    vantorel::test_support::TempFolder folder{"vantorel-database"};
};

TEST_F(DatabaseTest, KeptStatementsFollowTheConnectionThroughReopenAndShutdown) {
    Database db;
    ASSERT_TRUE(db.Open(File("a.db")));
    ASSERT_TRUE(db.Execute(kCreate));
    ASSERT_TRUE(db.Execute(kInsert, {"1", "into a"}));
    // The same texts on another file: nothing prepared on the first may run on the second.
    ASSERT_TRUE(db.Open(File("b.db")));
    ASSERT_TRUE(db.Execute(kCreate));
    ASSERT_TRUE(db.Execute(kInsert, {"1", "into b"}));
    db.Close();
    EXPECT_FALSE(db.Execute(kInsert, {"2", "closed"}));
    ASSERT_TRUE(db.Open(File("a.db")));
    ASSERT_TRUE(db.Execute(kInsert, {"2", "a again"}));
    db.Shutdown();
    EXPECT_FALSE(db.Execute(kInsert, {"3", "after shutdown"}));
    EXPECT_FALSE(db.Query("SELECT v FROM t").RewindAndCount());
    EXPECT_EQ(Column0(db, "SELECT v FROM t"), std::vector<std::string>{"<failed>"});

    EXPECT_EQ(StoredIn(File("a.db")), (std::vector<std::string>{"into a", "a again"}));
    EXPECT_EQ(StoredIn(File("b.db")), std::vector<std::string>{"into b"});
}

TEST_F(DatabaseTest, AFailedRunLeavesTheStatementReadyWithNoValueOfItsOwn) {
    Database db;
    ASSERT_TRUE(db.Open(File("data.db")));
    ASSERT_TRUE(db.Execute(kCreate));
    ASSERT_TRUE(db.Execute(kInsert, {"1", "first"}));
    EXPECT_FALSE(db.Execute(kInsert, {"1", "same id"})) << "the key is taken";
    EXPECT_FALSE(db.Execute(kInsert, {"2"})) << "a value short: refused, never run with the last use's";
    EXPECT_TRUE(db.Execute(kInsert, {"2", "second"}));
    EXPECT_EQ(StoredIn(File("data.db")), (std::vector<std::string>{"first", "second"}));

    // A query that fails while it runs (abs of the smallest integer overflows), then runs again.
    const std::string abs = "SELECT abs(CAST(? AS INTEGER))";
    EXPECT_FALSE(db.Query(abs, {"-9223372036854775808"}).RewindAndCount());
    EXPECT_EQ(Column0(db, abs, {"-5"}), std::vector<std::string>{"5"});
    EXPECT_EQ(Column0(db, abs, {}), std::vector<std::string>{"<failed>"});

    // A transaction rolled back, then one committed, through the same kept statements.
    EXPECT_FALSE(db.Transaction([](Database& d) { return d.Execute(kInsert, {"3", "rolled back"}) && false; }));
    EXPECT_TRUE(db.Transaction([](Database& d) { return d.Execute(kInsert, {"3", "committed"}); }));
    EXPECT_EQ(StoredIn(File("data.db")), (std::vector<std::string>{"first", "second", "committed"}));
}

TEST_F(DatabaseTest, TheSameTextInsideItsOwnRunAndBeyondTheKeptNumber) {
    Database db;
    ASSERT_TRUE(db.Open(File("data.db")));
    ASSERT_TRUE(db.Execute(kCreate));
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(db.Execute(kInsert, {std::to_string(i), "v" + std::to_string(i)}));

    // A row handler running the query of its own text gets a statement of its own.
    const std::string all = "SELECT v FROM t ORDER BY id";
    std::vector<std::string> outer;
    std::vector<std::vector<std::string>> inner;
    EXPECT_TRUE(db.ForEachRow(all, {}, [&](const RowView& row) {
        outer.emplace_back(row.Text(0));
        inner.push_back(Column0(db, all));
    }));
    const std::vector<std::string> rows = {"v1", "v2", "v3"};
    EXPECT_EQ(outer, rows);
    EXPECT_EQ(inner, std::vector<std::vector<std::string>>(3, rows));

    // More texts than are kept, each used twice in turn: the oldest are prepared again.
    for (int round = 0; round < 2; ++round) {
        for (size_t n = 0; n < Database::kKeptStatements + 4; ++n) {
            const std::string sql = "SELECT v || '" + std::to_string(n) + "' FROM t WHERE id = ?";
            EXPECT_EQ(Column0(db, sql, {"2"}), std::vector<std::string>{"v2" + std::to_string(n)});
        }
    }
}

TEST_F(DatabaseTest, AKeptQueryShowsColumnsAddedSinceItsLastRun) {
    Database db;
    ASSERT_TRUE(db.Open(File("data.db")));
    ASSERT_TRUE(db.Execute(kCreate));
    ASSERT_TRUE(db.Execute("INSERT INTO t (v) VALUES ('x')"));
    const std::string all = "select * from t";
    vantorel::Recordset before = db.Query(all);
    ASSERT_TRUE(before.RewindAndCount());
    EXPECT_EQ(before.ColumnIndex("w"), -1);

    ASSERT_TRUE(db.Execute("ALTER TABLE t ADD COLUMN w TEXT DEFAULT 'added'"));
    vantorel::Recordset after = db.Query(all);
    ASSERT_TRUE(after.RewindAndCount());
    after.NextRow();
    EXPECT_EQ(after.FieldText("w"), "added");
    std::vector<std::string> seen;
    EXPECT_TRUE(db.ForEachRow(all, {}, [&](const RowView& row) {
        seen = {std::string(row.Text(row.ColumnIndex("w"))), std::string(row.Text(row.ColumnIndex("none"))),
                std::string(row.Text(row.ColumnCount()))};
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"added", "", ""}));
}

}  // namespace
