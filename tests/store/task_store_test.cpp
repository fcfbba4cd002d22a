#include "client/store/task_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "client/store/journal_store.h"
#include "client/store/pending_order_store.h"
#include "platform/message_pump.h"
#include "platform/secret_store.h"
#include "tests/store/store_fixture.h"
#include "tests/support/test_secret_store.h"

namespace {

using vantorel::Database;
using vantorel::ProgramState;
using vantorel::TaskRecord;

constexpr const char* kNotOpen = vantorel::kRecordsetNotOpenText;

std::vector<std::string> TableNames(const std::string& path) {
    Database db;
    EXPECT_TRUE(db.Open(path));
    auto rs = vantorel::QueryTable(db, "select name from sqlite_master where type = 'table' order by name");
    std::vector<std::string> names;
    if (!rs) return names;
    for (rs->NextRow(); !rs->End(); rs->NextRow()) names.push_back(rs->FieldText("name"));
    return names;
}

// The eight tables, the record of orders in flight and the pauses after refused orders.
const std::vector<std::string> kTables = {"Analysis",      "Collection",    "Error_Info", "Key_access",
                                          "Order_pause",   "Pending_order", "Remind_set", "Results",
                                          "Single_record", "Task"};

using vantorel::test_support::AsLoaded;
using vantorel::test_support::FullTask;

// --- Opening at start -------------------------------------------------------------------------

TEST_F(StoreTest, FirstStartCreatesExactlyTheEightTablesAndTheOrdersInFlight) {
    ProgramState& s = MakeState();
    EXPECT_TRUE(vantorel::OpenTaskDatabase(s));
    EXPECT_EQ(TableNames(folder.file("data.db")), kTables);
    EXPECT_EQ(s.TaskCount(), 0u);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(monitors_started, 0);
    EXPECT_EQ(grid_refreshes, 0) << "a new file loads nothing";
    EXPECT_TRUE(s.DatabaseWatchRunning());
}

// The start settles the orders a previous run left in flight, and says when it could not: "nothing
// to settle" and "not settled" are told apart, and nothing is changed by a failed try.
TEST_F(StoreTest, OrdersLeftInFlightAreSettledAtStartOrTheFailureIsKept) {
    struct Case {
        const char* name;
        int in_flight;                   // Pending_order rows the previous run left
        bool held;                       // a trigger refuses to rewrite their journal rows
        vantorel::WriteFailure failure;  // RecoveryFailure after the start
    } cases[] = {
        {"nothing in flight", 0, false, vantorel::WriteFailure::kNone},
        {"two in flight", 2, false, vantorel::WriteFailure::kNone},
        {"two in flight, their rows cannot be rewritten", 2, true, vantorel::WriteFailure::kOther},
        {"nothing in flight, rows that could not be rewritten", 0, true, vantorel::WriteFailure::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder data("vantorel-recovery");
        {
            Database db;
            ASSERT_TRUE(vantorel::OpenAndPrepare(db, data.file("data.db")));
            for (int i = 0; i < c.in_flight; ++i) {
                vantorel::PendingOrder order;
                order.rwid = 100001;
                order.orderType = "buy-market";
                order.amount = "1";
                order.interruptedContent = "中断" + std::to_string(i);
                ASSERT_TRUE(vantorel::RecordOrderSent(
                    db, {"火币网", "btc_usdt", "区间交易", "市价买入", "已发出", "未知"}, order, nullptr));
            }
            if (c.held) {
                ASSERT_TRUE(
                    db.Execute("CREATE TRIGGER held BEFORE UPDATE ON Single_record "
                               "BEGIN SELECT RAISE(ABORT, 'held'); END"));
            }
        }
        ProgramState& s = MakeState(data.path());
        EXPECT_TRUE(vantorel::OpenTaskDatabase(s));
        EXPECT_EQ(s.RecoveryFailure.load(), c.failure);
        Database& db = s.TaskDatabase();
        const bool settled = c.failure == vantorel::WriteFailure::kNone;
        EXPECT_EQ(vantorel::PendingOrders(db).size(), settled ? 0u : static_cast<size_t>(c.in_flight));
        const auto journal = vantorel::SelectJournalRows(db).rows;
        ASSERT_EQ(journal.size(), static_cast<size_t>(c.in_flight));
        for (const auto& entry : journal)
            EXPECT_EQ(entry.row.content.rfind(settled ? "中断" : "已发出", 0), 0u);
        if (settled) {
            EXPECT_EQ(vantorel::RecoverInterruptedOrders(db), std::optional<size_t>(0)) << "nothing is left";
            continue;
        }
        // Once the rows can be written, a later try settles them all.
        vantorel::WriteFailure why = vantorel::WriteFailure::kNone;
        EXPECT_EQ(vantorel::RecoverInterruptedOrders(db, &why), std::nullopt);
        EXPECT_EQ(why, vantorel::WriteFailure::kOther);
        ASSERT_TRUE(db.Execute("DROP TRIGGER held"));
        EXPECT_EQ(vantorel::RecoverInterruptedOrders(db), std::optional<size_t>(c.in_flight));
        EXPECT_TRUE(vantorel::PendingOrders(db).empty());
    }
    // Without a connection nothing can be read: that is no "nothing to settle" either.
    Database closed;
    vantorel::WriteFailure why = vantorel::WriteFailure::kNone;
    EXPECT_EQ(vantorel::RecoverInterruptedOrders(closed, &why), std::nullopt);
    EXPECT_EQ(why, vantorel::WriteFailure::kNotOpen);
}

struct FixtureCase {
    const char* name;
    std::function<void(const TempFolder&)> build;
    std::string data_subfolder;  // where data.db goes, below the temporary folder
    std::vector<std::string> messages;
    size_t tasks;
    std::string exchange;
    int monitors;
    int refreshes;
    bool open;
};

void Schema(const TempFolder& f, const std::vector<std::string>& rows = {}) {
    Database db;
    ASSERT_TRUE(vantorel::OpenAndPrepare(db, f.file("data.db")));
    for (const auto& sql : rows) ASSERT_TRUE(db.Execute(sql)) << sql;
}

TEST(TaskStoreFixtures, OpeningFixtureDatabases) {
    const std::string kSecretNotMoved = vantorel::kSecretNotMovedText;
    const FixtureCase cases[] = {
        {"empty folder", [](const TempFolder&) {}, "", {}, 0, "", 0, 0, true},
        {"empty tables", [](const TempFolder& f) { Schema(f); }, "", {}, 0, "", 0, 1, true},
        {"two Key_access rows",
         [](const TempFolder& f) {
             Schema(
                 f,
                 {"INSERT INTO Key_access (Trading_market, Public, Private) VALUES ('火币网', 'a1', 's1')",
                  "INSERT INTO Key_access (Trading_market, Public, Private) VALUES ('币安网', 'a2', 's2')"});
         },
         "",
         {vantorel::kSecretNotMovedText},
         0,
         "币安网",
         1,
         1,
         true},
        {"tasks and settings",
         [](const TempFolder& f) {
             Schema(f, {"INSERT INTO Remind_set (Phone, isRemind) VALUES ('13800000000', '真')"});
             Database db;
             ASSERT_TRUE(db.Open(f.file("data.db")));
             ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(100001, "btc")));
             ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(100002, "eth")));
         },
         "",
         {},
         2,
         "",
         0,
         1,
         true},
        // Told once what is wrong, and the file is shut for the run: nothing writes to it.
        {"no SQLite file",
         [](const TempFolder& f) { std::ofstream(f.file("data.db")) << std::string(2048, 'x'); },
         "",
         {vantorel::DataFileProblemText(vantorel::DataFileProblem::kNotADatabase)},
         0,
         "",
         0,
         0,
         false},
        {"zero-byte file",
         [](const TempFolder& f) { std::ofstream(f.file("data.db")); },
         "",
         {},
         0,
         "",
         0,
         1,
         true},
        {"tables missing",
         [](const TempFolder& f) {
             Database db;
             ASSERT_TRUE(db.Open(f.file("data.db")));
             ASSERT_TRUE(db.Execute("CREATE TABLE Other(x TEXT)"));
         },
         "",
         {},
         0,
         "",
         0,
         1,
         true},
        // A folder nobody can create a file in, even root: its parent is a regular file.
        {"unwritable folder",
         [](const TempFolder& f) { std::ofstream(f.file("blocker")) << "file"; },
         "blocker/data",
         {vantorel::DataFileProblemText(vantorel::DataFileProblem::kCannotOpen)},
         0,
         "",
         0,
         0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder f;
        c.build(f);
        platform::ClearRecordedMessageBoxes();
        std::atomic<int> monitors{0};
        std::atomic<int> refreshes{0};
        {
            ProgramState s(c.data_subfolder.empty() ? f.path() : f.file(c.data_subfolder));
            s.SetStartMonitorsHook([&] { ++monitors; });
            s.SetRefreshGridHook([&] { ++refreshes; });
            EXPECT_EQ(vantorel::OpenTaskDatabase(s), c.open);
            std::vector<std::string> texts;
            for (const auto& call : platform::RecordedMessageBoxes()) {
                texts.push_back(call.text);
                if (call.text != kSecretNotMoved) {
                    EXPECT_EQ(call.title, "提示");
                    EXPECT_EQ(call.icon, platform::MessageIcon::Stop);
                }
            }
            EXPECT_EQ(texts, c.messages);
            EXPECT_EQ(s.TaskCount(), c.tasks);
            EXPECT_EQ(s.CurrentExchange(), c.exchange);
            EXPECT_EQ(monitors, c.monitors);
            EXPECT_EQ(refreshes, c.refreshes);
            EXPECT_EQ(s.DatabaseWatchRunning(), !s.TaskDatabase().IsShutDown());
            EXPECT_EQ(s.TaskChangesRefused.load(), !c.messages.empty() && c.messages[0] != kSecretNotMoved);
        }
        if (c.open && std::string(c.name) != "no SQLite file") {
            const auto names = TableNames(f.file("data.db"));
            for (const auto& table : kTables)
                EXPECT_NE(std::find(names.begin(), names.end(), table), names.end())
                    << table << ": every open repairs the schema";
        }
    }
}

TEST_F(StoreTest, KeysAndReminderFromTheirRows) {
    Sql({});
    Schema(folder,
           {"INSERT INTO Key_access (Trading_market, Public, Private) VALUES ('OKEX网', 'pub''1', '')",
            "INSERT INTO Remind_set (Phone, isRemind) VALUES ('13800000000', '真')"});
    platform::MemorySecretStore store;  // run-only, already holding this run's key
    store.Write(platform::kExchangeSecretName, "sec");
    platform::SetSecretStore(&store);
    ProgramState& s = MakeState();
    vantorel::OpenTaskDatabase(s);
    platform::SetSecretStore(nullptr);
    EXPECT_EQ(s.Account(), (vantorel::MarketAccount{"OKEX网", "pub'1", "sec"}));
    EXPECT_EQ(s.Sms(), (vantorel::SmsSettings{1, "13800000000"}));
    EXPECT_EQ(monitors_started, 1);

    for (const char* word : {"假", ""}) {
        SCOPED_TRACE(word);
        Sql({"DELETE FROM Remind_set",
             std::string("INSERT INTO Remind_set (Phone, isRemind) VALUES ('1', '") + word + "')"});
        ProgramState again(folder.path());
        ASSERT_TRUE(again.TaskDatabase().Open(folder.file("data.db")));
        vantorel::LoadMarketKeysAndReminder(again);
        EXPECT_EQ(again.SmsReminderOn(), 0);
        EXPECT_EQ(again.SmsPhone(), "1");
    }
}

// --- Task rows ---------------------------------------------------------------------------------

TEST_F(StoreTest, EveryTaskColumnSurvivesWriteAndRead) {
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
    const TaskRecord first = FullTask(1234567, "btc");
    const TaskRecord second = FullTask(7654321, "eth");
    ASSERT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), first));
    ASSERT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), second));

    // The stored texts are exactly the row texts of the task, quotes and Chinese included.
    auto rs = vantorel::QueryTable(s.TaskDatabase(), "select * from Task where rwid = ?", {"1234567"});
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->RowCount(), 1);
    rs->NextRow();
    const auto texts = vantorel::TaskRowValues(first);
    for (size_t i = 0; i < vantorel::kTaskColumnCount; ++i)
        EXPECT_EQ(rs->FieldText(vantorel::kTaskColumns[i]), texts[i]) << vantorel::kTaskColumns[i];

    ProgramState reloaded(folder.path());
    ASSERT_TRUE(reloaded.TaskDatabase().Open(folder.file("data.db")));
    ASSERT_TRUE(vantorel::LoadTasks(reloaded));
    EXPECT_EQ(reloaded.TaskList(), (std::vector<TaskRecord>{AsLoaded(first), AsLoaded(second)}));

    // UPDATE rewrites every column but the key.
    TaskRecord changed = FullTask(1234567, "ltc");
    changed.rwxx.zhiyin = "改'过";
    changed.qjsx = {1, 0};
    changed.rwxx.rwzt = 0;
    ASSERT_TRUE(vantorel::UpdateTaskRow(s.TaskDatabase(), changed));
    TaskRecord unknown = changed;
    unknown.rwxx.rwid = 42;
    EXPECT_FALSE(vantorel::UpdateTaskRow(s.TaskDatabase(), unknown)) << "no row was written";
    ProgramState after_update(folder.path());
    ASSERT_TRUE(after_update.TaskDatabase().Open(folder.file("data.db")));
    vantorel::LoadTasks(after_update);
    EXPECT_EQ(after_update.TaskList(), (std::vector<TaskRecord>{AsLoaded(changed), AsLoaded(second)}));

    EXPECT_TRUE(vantorel::DeleteTaskRow(s.TaskDatabase(), 1234567));
    ProgramState after_delete(folder.path());
    ASSERT_TRUE(after_delete.TaskDatabase().Open(folder.file("data.db")));
    vantorel::LoadTasks(after_delete);
    EXPECT_EQ(after_delete.TaskList(), (std::vector<TaskRecord>{AsLoaded(second)}));

    EXPECT_TRUE(vantorel::DeleteAllTaskRows(s.TaskDatabase()));
    ProgramState after_clear(folder.path());
    ASSERT_TRUE(after_clear.TaskDatabase().Open(folder.file("data.db")));
    vantorel::LoadTasks(after_clear);
    EXPECT_EQ(after_clear.TaskCount(), 0u);
    EXPECT_EQ(grid_refreshes, 0) << "LoadTasks of other states used their own hooks";
    EXPECT_TRUE(Texts().empty());
}

TEST_F(StoreTest, WritersReportAClosedDatabase) {
    ProgramState& s = MakeState();
    const TaskRecord t = FullTask(100001, "btc");
    EXPECT_FALSE(vantorel::InsertTaskRow(s.TaskDatabase(), t));
    EXPECT_FALSE(vantorel::UpdateTaskRow(s.TaskDatabase(), t));
    EXPECT_FALSE(vantorel::DeleteTaskRow(s.TaskDatabase(), 100001));
    EXPECT_FALSE(vantorel::StoreReminderSettings(s.TaskDatabase(), "1", 1));
}

TEST_F(StoreTest, AnIdChangesOneRowOnlyAndADeleteOfNothingIsNotDone) {
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenAndPrepare(s.TaskDatabase(), folder.file("data.db")));
    Database& db = s.TaskDatabase();
    // Two rows with the same id, as a hand-edited or older file may hold.
    ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(7, "btc")));
    ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(7, "eth")));
    auto coins = [&] {
        std::vector<std::string> out;
        auto rs = vantorel::QueryTable(db, "select bz from Task order by id");
        for (rs->NextRow(); !rs->End(); rs->NextRow()) out.push_back(rs->FieldText("bz"));
        return out;
    };
    ASSERT_TRUE(vantorel::UpdateTaskRow(db, FullTask(7, "ltc")));
    EXPECT_EQ(coins(), (std::vector<std::string>{"ltc_usdt", "eth_usdt"})) << "the first row only";

    EXPECT_TRUE(vantorel::DeleteTaskRow(db, 7));
    EXPECT_EQ(coins(), std::vector<std::string>{"eth_usdt"});
    EXPECT_TRUE(vantorel::DeleteTaskRow(db, 7));
    EXPECT_TRUE(coins().empty());
    EXPECT_FALSE(vantorel::DeleteTaskRow(db, 7)) << "no row was deleted";
}

// Rows whose first row of an id is not the one inserted first (row ids given by hand, as in a
// merged file): a change and a deletion still take the row with the smallest row id.
TEST_F(StoreTest, TheFirstRowOfAnIdIsTheOneWithTheSmallestRowId) {
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenAndPrepare(s.TaskDatabase(), folder.file("data.db")));
    Database& db = s.TaskDatabase();
    for (const auto& [row_id, coin] : {std::pair{9, "btc"}, {5, "eth"}, {7, "ltc"}})
        ASSERT_TRUE(db.Execute("INSERT INTO Task (id, rwid, bz) VALUES (?, '7', ?)",
                               {std::to_string(row_id), std::string(coin) + "_usdt"}));
    auto coins = [&] {
        std::vector<std::string> out;
        auto rs = vantorel::QueryTable(db, "select bz from Task order by id");
        for (rs->NextRow(); !rs->End(); rs->NextRow()) out.push_back(rs->FieldText("bz"));
        return out;
    };
    ASSERT_TRUE(vantorel::UpdateTaskRow(db, FullTask(7, "xrp")));
    EXPECT_EQ(coins(), (std::vector<std::string>{"xrp_usdt", "ltc_usdt", "btc_usdt"}));
    ASSERT_TRUE(vantorel::DeleteTaskRow(db, 7));
    EXPECT_EQ(coins(), (std::vector<std::string>{"ltc_usdt", "btc_usdt"}));
}

// A task deleted and added again (the same id, a new row), and a task added in between that takes
// over the deleted row's row id: each write finds the row of its own id, and a write for an id
// whose row is gone changes nothing.
TEST_F(StoreTest, ADeletedAndReAddedTaskIsWrittenToItsNewRow) {
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenAndPrepare(s.TaskDatabase(), folder.file("data.db")));
    Database& db = s.TaskDatabase();
    const auto rows = [&] {
        std::vector<std::pair<std::string, std::string>> out;  // rwid, bz, in row id order
        auto rs = vantorel::QueryTable(db, "select rwid, bz from Task order by id");
        for (rs->NextRow(); !rs->End(); rs->NextRow())
            out.emplace_back(rs->FieldText("rwid"), rs->FieldText("bz"));
        return out;
    };
    using Rows = std::vector<std::pair<std::string, std::string>>;
    for (const TaskRecord& t : {FullTask(1, "btc"), FullTask(7, "eth")}) {
        ASSERT_TRUE(vantorel::InsertTaskRow(db, t));
        s.AppendTask(t);
    }
    ASSERT_TRUE(vantorel::DeleteTaskRow(db, 7));
    ASSERT_TRUE(s.RemoveTask(7));
    // SQLite gives the next row the largest row id plus one: the deleted row's.
    ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(8, "ltc")));
    s.AppendTask(FullTask(8, "ltc"));
    EXPECT_FALSE(vantorel::UpdateTaskRow(db, FullTask(7, "doge"))) << "the row of 7 is gone";
    EXPECT_EQ(rows(), (Rows{{"1", "btc_usdt"}, {"8", "ltc_usdt"}}));

    ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(7, "xrp")));
    s.AppendTask(FullTask(7, "xrp"));
    EXPECT_TRUE(vantorel::UpdateTaskRow(db, FullTask(7, "doge")));
    EXPECT_EQ(rows(), (Rows{{"1", "btc_usdt"}, {"8", "ltc_usdt"}, {"7", "doge_usdt"}}));

    // The pass's end write, from TaskList, reaches the same rows.
    TaskRecord again = FullTask(7, "ada");
    s.ReplaceTask(again);
    TaskRecord other = FullTask(8, "dot");
    s.ReplaceTask(other);
    EXPECT_TRUE(vantorel::WriteTaskRows(s, {7, 8}));
    EXPECT_EQ(rows(), (Rows{{"1", "btc_usdt"}, {"8", "dot_usdt"}, {"7", "ada_usdt"}}));
}

// Every statement that finds one task's row by its id reads that row only, whatever the number of
// tasks: no step of a scan of Task, and the same count of SQLite's steps at 50 rows as at 1,000.
// A data.db made before the index gets it at the next start.
TEST(TaskRowLookup, AStatementOnOneTaskReadsItsRowOnlyAtAnyNumberOfTasks) {
    struct Statement {
        const char* name;
        std::string sql;
        std::vector<std::string> (*params)(int32_t rwid);
    };
    const Statement statements[] = {
        {"update", vantorel::kUpdateTaskSql,
         [](int32_t rwid) { return vantorel::UpdateTaskParameters(FullTask(rwid, "eth")); }},
        {"delete", vantorel::kDeleteTaskSql, [](int32_t rwid) { return std::vector{std::to_string(rwid)}; }},
    };
    struct Cost {
        int scan_steps = -1;  // steps of a full scan of a table
        int vm_steps = -1;    // SQLite's virtual machine steps
    };
    // The statement run once on its own connection, as the client's runs it (text bound as text).
    const auto run = [](const std::string& path, const Statement& statement, int32_t rwid) {
        sqlite3* db = nullptr;
        sqlite3_stmt* stmt = nullptr;
        Cost cost;
        if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, statement.sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            const std::vector<std::string> values = statement.params(rwid);
            for (size_t i = 0; i < values.size(); ++i)
                sqlite3_bind_text(stmt, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_DONE && sqlite3_changes(db) == 1) {
                cost.scan_steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
                cost.vm_steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 0);
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return cost;
    };
    for (const bool made_before_the_index : {false, true}) {
        for (const Statement& statement : statements) {
            SCOPED_TRACE(std::string(statement.name) +
                         (made_before_the_index ? ", file made before the index" : ""));
            std::vector<int> vm_steps;
            for (const int tasks : {50, 1000}) {
                TempFolder f("vantorel-lookup");
                {
                    Database db;
                    ASSERT_TRUE(db.Open(f.file("data.db")));
                    for (const std::string& sql : vantorel::kSchemaStatements) {
                        if (made_before_the_index && sql == vantorel::kTaskIdIndexSql) continue;
                        ASSERT_TRUE(db.Execute(sql));
                    }
                    ASSERT_TRUE(db.Transaction([&](Database& d) {
                        for (int i = 0; i < tasks; ++i)
                            if (!vantorel::InsertTaskRow(d, FullTask(100000 + i, "btc"))) return false;
                        return true;
                    }));
                }
                ProgramState s(f.path());
                ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
                ASSERT_EQ(s.TaskCount(), static_cast<size_t>(tasks));
                s.TaskDatabase().Shutdown();
                const Cost cost = run(f.file("data.db"), statement, 100000 + tasks / 2);
                EXPECT_EQ(cost.scan_steps, 0) << tasks << " tasks";
                vm_steps.push_back(cost.vm_steps);
            }
            EXPECT_GT(vm_steps[0], 0);
            EXPECT_EQ(vm_steps[0], vm_steps[1]) << "the same steps at 50 and 1,000 tasks";
        }
    }
}

// Two tasks with one id: a change of one and a deletion of the other must not both reach the first
// row (the deletion then took the changed task). The load gives the later ones fresh ids.
TEST_F(StoreTest, DuplicateIdsGetFreshOnesAtLoadSoAChangeAndADeletionHitTheTasksChosen) {
    Schema(folder);
    {
        Database db;
        ASSERT_TRUE(db.Open(folder.file("data.db")));
        for (const TaskRecord& t :
             {FullTask(7, "btc"), FullTask(7, "eth"), FullTask(8, "ltc"), FullTask(7, "xrp")})
            ASSERT_TRUE(vantorel::InsertTaskRow(db, t));
    }
    ProgramState& s = MakeState();
    testing::internal::CaptureStderr();
    vantorel::OpenTaskDatabase(s);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::vector<TaskRecord> loaded = s.TaskList();
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_EQ(loaded[0].rwxx.rwid, 7) << "the first row keeps its id";
    EXPECT_EQ(loaded[2].rwxx.rwid, 8);
    std::set<int32_t> ids;
    for (const TaskRecord& t : loaded) ids.insert(t.rwxx.rwid);
    EXPECT_EQ(ids.size(), 4u);
    for (size_t i : {1u, 3u}) {
        EXPECT_GE(loaded[i].rwxx.rwid, vantorel::kMinTaskId);
        EXPECT_LE(loaded[i].rwxx.rwid, vantorel::kMaxTaskId);
        EXPECT_NE(said.find("7->" + std::to_string(loaded[i].rwxx.rwid)), std::string::npos) << said;
    }
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line: " << said;
    EXPECT_FALSE(s.TaskChangesRefused.load());

    // The user changes the second task and deletes the first.
    TaskRecord changed = loaded[1];
    changed.rwxx.beizhu = "改过";
    ASSERT_TRUE(vantorel::UpdateTaskRow(s.TaskDatabase(), changed));
    ASSERT_TRUE(vantorel::DeleteTaskRow(s.TaskDatabase(), 7));

    ProgramState next(folder.path());
    ASSERT_TRUE(next.TaskDatabase().Open(folder.file("data.db")));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(vantorel::LoadTasks(next));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the new ids were stored";
    EXPECT_EQ(next.TaskList(), (std::vector<TaskRecord>{changed, loaded[2], loaded[3]}));
}

// When the new ids cannot be stored, TaskList no longer names what the file holds: no task
// change is allowed, but the tasks in memory still have ids of their own.
TEST_F(StoreTest, DuplicateIdsThatCannotBeStoredRefuseTaskChanges) {
    Schema(folder);
    {
        Database db;
        ASSERT_TRUE(db.Open(folder.file("data.db")));
        ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(7, "btc")));
        ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(7, "eth")));
        // Another client in the middle of a write: the new ids cannot be stored now.
    }
    Database other;
    ASSERT_TRUE(other.Open(folder.file("data.db")));
    ProgramState& s = MakeState();
    ASSERT_TRUE(s.TaskDatabase().Open(folder.file("data.db")));
    ASSERT_TRUE(other.Execute("BEGIN IMMEDIATE"));  // readers go on, writers wait and give up
    testing::internal::CaptureStderr();
    ASSERT_TRUE(vantorel::LoadTasks(s));
    const std::string said = testing::internal::GetCapturedStderr();
    other.Execute("ROLLBACK");
    EXPECT_TRUE(s.TaskChangesRefused.load());
    EXPECT_NE(said.find("not saved"), std::string::npos) << said;
    ASSERT_EQ(s.TaskCount(), 2u);
    EXPECT_NE(s.TaskAt(0)->rwxx.rwid, s.TaskAt(1)->rwxx.rwid);
}

// The tasks of data.db as a fresh start loads them.
std::vector<TaskRecord> LoadedFrom(const vantorel::test_support::TempFolder& folder) {
    ProgramState reloaded(folder.path());
    EXPECT_TRUE(reloaded.TaskDatabase().Open(folder.file("data.db")));
    vantorel::LoadTasks(reloaded);
    return reloaded.TaskList();
}

TEST_F(StoreTest, ReplaceAndWriteTaskKeepsListAndRowTheSame) {
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenAndPrepare(s.TaskDatabase(), folder.file("data.db")));
    for (const TaskRecord& t : {FullTask(1, "btc"), FullTask(2, "eth")}) {
        ASSERT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), t));
        s.AppendTask(t);
    }

    TaskRecord step = FullTask(2, "eth");
    step.ymcs = 3;
    step.rwxx.beizhu = "已买入";
    EXPECT_EQ(vantorel::ReplaceAndWriteTask(s, step), vantorel::TaskWriteOutcome::kWritten);
    EXPECT_EQ(s.TaskList(), (std::vector<TaskRecord>{FullTask(1, "btc"), step}));
    EXPECT_EQ(LoadedFrom(folder), (std::vector<TaskRecord>{AsLoaded(FullTask(1, "btc")), AsLoaded(step)}));

    EXPECT_EQ(vantorel::ReplaceAndWriteTask(s, FullTask(99, "ltc")), vantorel::TaskWriteOutcome::kNotInList);
    EXPECT_EQ(s.TaskCount(), 2u);

    // The database cannot be written: the list still takes the step (an order it counts happened).
    s.TaskDatabase().Close();
    step.ymcs = 4;
    EXPECT_EQ(vantorel::ReplaceAndWriteTask(s, step), vantorel::TaskWriteOutcome::kRowNotWritten);
    EXPECT_EQ(s.TaskAt(1)->ymcs, 4);
}

// The end of a worker's pass: the rows of the kept steps, as TaskList holds them now (a settings
// save in between included), in one commit; a task deleted meanwhile is skipped.
TEST_F(StoreTest, WriteTaskRowsWritesTheListsVersionsInOneCommit) {
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenAndPrepare(s.TaskDatabase(), folder.file("data.db")));
    for (const TaskRecord& t : {FullTask(1, "btc"), FullTask(2, "eth"), FullTask(3, "ltc")}) {
        ASSERT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), t));
        s.AppendTask(t);
    }
    TaskRecord first = FullTask(1, "btc");
    first.ssjg = 101.5;
    TaskRecord third = FullTask(3, "ltc");
    third.ssjg = 33.25;
    third.rwxx.beizhu = "设置已改";
    s.ReplaceTask(first);
    s.ReplaceTask(third);

    EXPECT_TRUE(vantorel::WriteTaskRows(s, {1, 3, 99}));
    EXPECT_EQ(LoadedFrom(folder),
              (std::vector<TaskRecord>{AsLoaded(first), AsLoaded(FullTask(2, "eth")), AsLoaded(third)}));

    // A failed commit leaves every row as it was (one transaction) and says why.
    const std::vector<TaskRecord> before = LoadedFrom(folder);
    first.ssjg = 102;
    third.ssjg = 34;
    s.ReplaceTask(first);
    s.ReplaceTask(third);
    Database other;
    ASSERT_TRUE(other.Open(folder.file("data.db")));
    ASSERT_TRUE(other.Execute("BEGIN IMMEDIATE"));
    vantorel::WriteFailure why = vantorel::WriteFailure::kNone;
    EXPECT_FALSE(vantorel::WriteTaskRows(s, {1, 3}, &why));
    other.Execute("ROLLBACK");
    EXPECT_NE(why, vantorel::WriteFailure::kNone);
    EXPECT_EQ(LoadedFrom(folder), before) << "nothing of the failed write landed";
}

TEST_F(StoreTest, ConcurrentTaskWritesLeaveListAndRowAgreeing) {
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenAndPrepare(s.TaskDatabase(), folder.file("data.db")));
    const TaskRecord base = FullTask(5, "btc");
    ASSERT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), base));
    s.AppendTask(base);
    // Two writers (the worker's step and a settings save) race on one task.
    auto writer = [&](const std::string& who) {
        for (int i = 0; i < 200; ++i) {
            TaskRecord t = base;
            t.rwxx.beizhu = who + std::to_string(i);
            vantorel::ReplaceAndWriteTask(s, t);
        }
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    ProgramState reloaded(folder.path());
    ASSERT_TRUE(reloaded.TaskDatabase().Open(folder.file("data.db")));
    ASSERT_TRUE(vantorel::LoadTasks(reloaded));
    ASSERT_EQ(reloaded.TaskCount(), 1u);
    EXPECT_EQ(reloaded.TaskAt(0)->rwxx.beizhu, s.TaskAt(0)->rwxx.beizhu);
}

TEST_F(StoreTest, AMalformedCompositeLoadsZeroedNotThePreviousRowsValue) {
    Schema(folder);
    {
        Database db;
        ASSERT_TRUE(db.Open(folder.file("data.db")));
        ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(1, "btc")));
        ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(2, "eth")));
        ASSERT_TRUE(db.Execute(
            "UPDATE Task SET qjsx = '10.5', sl = '1_2', bz = 'ethusdt', cjxx = '' WHERE rwid = '2'"));
    }
    ProgramState& s = MakeState();
    vantorel::OpenTaskDatabase(s);
    ASSERT_EQ(s.TaskCount(), 2u);
    EXPECT_EQ(*s.TaskAt(0), AsLoaded(FullTask(1, "btc")));
    const TaskRecord second = *s.TaskAt(1);
    EXPECT_EQ(second.qjsx, vantorel::RangeBound{});
    EXPECT_EQ(second.rwxx.sl, vantorel::PositionQuantity{});
    EXPECT_EQ(second.bz, vantorel::TradingPair{}) << "never the btc pair of the row before";
    EXPECT_EQ(second.cjxx, vantorel::TradeInfo{});
    EXPECT_EQ(second.qjxx, FullTask(2, "eth").qjxx) << "well-formed composites still load";
}

TEST_F(StoreTest, LoadTasksIsNotReentered) {
    Schema(folder);
    {
        Database db;
        ASSERT_TRUE(db.Open(folder.file("data.db")));
        ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(1, "btc")));
        ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(2, "eth")));
    }
    ProgramState s(folder.path());
    std::vector<bool> nested;
    // The refresh hook runs inside LoadTasks, where the shell's handlers could run too.
    s.SetRefreshGridHook([&] { nested.push_back(vantorel::LoadTasks(s)); });
    ASSERT_TRUE(s.TaskDatabase().Open(folder.file("data.db")));
    EXPECT_TRUE(vantorel::LoadTasks(s));
    EXPECT_EQ(nested, std::vector<bool>{false});
    EXPECT_EQ(s.TaskCount(), 2u);
}

// --- The database watch and shutdown -----------------------------------------------------------

class WatchTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The watch's 3-second waits pass in a millisecond; each one is counted.
        platform::SetSleepHook([this](int64_t, std::stop_token token) {
            ++waits;
            if (!token.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    void TearDown() override {
        state.reset();  // joins the watch before the hook goes
        platform::SetSleepHook(nullptr);
    }
    // Lets the watch run `n` more rounds.
    void Rounds(int n) {
        const int target = waits + n;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waits < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(waits, target) << "the watch stopped going round";
    }
    std::atomic<int> waits{0};
};

TEST_F(WatchTest, TheWatchReopensAClosedDatabase) {
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
    s.TaskDatabase().Close();
    Rounds(2);
    EXPECT_TRUE(s.TaskDatabase().IsOpen());

    // A file removed while closed comes back, with its tables. The watch is held while the file
    // goes, or it could reopen the old file just before it is unlinked.
    s.StopDatabaseWatch();
    s.TaskDatabase().Close();
    std::filesystem::remove(folder.file("data.db"));
    s.StartDatabaseWatch();
    Rounds(2);
    EXPECT_TRUE(s.TaskDatabase().IsOpen());
    EXPECT_EQ(TableNames(folder.file("data.db")), kTables);
    EXPECT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), FullTask(1, "btc")));
}

// The watch opens a closed connection as the start does: a log of another file found beside
// data.db then is set aside with the start's box, never replayed onto it.
TEST_F(WatchTest, TheWatchsReopenChecksTheLogAsTheStartDoes) {
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
    ASSERT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), FullTask(1, "btc")));
    // Another folder's young data.db, killed with a row in its log.
    vantorel::test_support::TempFolder other("vantorel-other");
    {
        Database db;
        ASSERT_TRUE(vantorel::OpenAndPrepare(db, other.file("data.db")));
        ASSERT_TRUE(vantorel::InsertTaskRow(db, FullTask(2, "eth")));
        std::filesystem::copy_file(other.file("data.db-wal"), other.file("killed.db-wal"));
        db.Shutdown();
    }
    s.StopDatabaseWatch();
    s.TaskDatabase().Close();
    std::filesystem::copy_file(other.file("killed.db-wal"), folder.file("data.db-wal"),
                               std::filesystem::copy_options::overwrite_existing);
    platform::ClearRecordedMessageBoxes();
    s.StartDatabaseWatch();
    Rounds(2);
    ASSERT_TRUE(s.TaskDatabase().IsOpen());
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().filename().string().starts_with("data.db-wal.orphan-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(Texts(), std::vector<std::string>{vantorel::LogSetAsideText(aside[0])});
    auto rows = vantorel::QueryTable(s.TaskDatabase(), "SELECT bz_tj FROM Task");
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->RowCount(), 1);
    rows->NextRow();
    EXPECT_EQ(rows->FieldText("bz_tj"), "btc_usdt") << "this file's task only";
}

TEST_F(WatchTest, AShutDatabaseIsNeverReopened) {
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
    s.TaskDatabase().Shutdown();  // while the watch still runs: it must end without reopening
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (s.DatabaseWatchRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(s.DatabaseWatchRunning());
    EXPECT_FALSE(s.TaskDatabase().IsOpen());
    EXPECT_FALSE(s.TaskDatabase().Open(folder.file("data.db")));
    EXPECT_FALSE(vantorel::InsertTaskRow(s.TaskDatabase(), FullTask(1, "btc")));

    s.Shutdown();
    EXPECT_FALSE(s.DatabaseWatchRunning());
}

TEST_F(WatchTest, ShutdownEndsTheWatchBeforeTheDatabaseCloses) {
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
    // The watch's wait lasts until its stop; what it finds when it wakes is what Shutdown left it.
    std::atomic<int> open_at_wake{-1};
    std::atomic<bool> waiting{false};
    platform::SetSleepHook([&](int64_t, std::stop_token token) {
        waiting = true;
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait(lock, token, [] { return false; });
        open_at_wake = s.TaskDatabase().IsOpen() ? 1 : 0;
    });
    while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.Shutdown();
    EXPECT_EQ(open_at_wake, 1) << "the watch ended while the database was still open";
    EXPECT_FALSE(s.DatabaseWatchRunning());
    EXPECT_FALSE(s.TaskDatabase().IsOpen());
    EXPECT_EQ(TableNames(folder.file("data.db")), kTables);
}

// --- Shared state ------------------------------------------------------------------------------

TEST(ProgramState, ReadersNeverSeeAHalfReplacedTask) {
    ProgramState s("/nonexistent");
    TaskRecord t = FullTask(1, "btc");
    t.rwxx.cbj = t.rwxx.sz = 0;
    s.AppendTask(t);
    std::atomic<bool> done{false};
    bool torn = false;
    std::thread writer([&] {
        for (int v = 1; v <= 2000; ++v) {
            TaskRecord next = t;
            next.rwxx.cbj = v;
            next.rwxx.sz = v;
            next.rwxx.beizhu = std::to_string(v);
            s.ReplaceTask(next);
        }
        done = true;
    });
    int reads = 0;
    while (!done || reads == 0) {
        for (const auto& task : s.TaskList()) {
            torn |= task.rwxx.cbj != task.rwxx.sz;
            torn |= task.rwxx.cbj > 0 && task.rwxx.beizhu != std::to_string(static_cast<int>(task.rwxx.cbj));
        }
        ++reads;
    }
    writer.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(s.TaskAt(0)->rwxx.cbj, 2000);
}

}  // namespace
