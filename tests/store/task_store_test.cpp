#include "client/store/task_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "client/store/shared_helpers.h"
#include "platform/message_pump.h"
#include "platform/secret_store.h"
#include "tests/store/store_fixture.h"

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

const std::vector<std::string> kEightTables = {"Analysis",   "Collection", "Error_Info",    "Key_access",
                                               "Remind_set", "Results",    "Single_record", "Task"};

// A task with a distinct value in every column, texts that break pasted SQL, and time marks set.
TaskRecord FullTask(int32_t rwid, const std::string& coin) {
    TaskRecord t;
    t.bz = {coin, "usdt"};
    t.rwlx = "区间交易";
    t.ssjg = 6543.21;
    t.zgwj = 7000.5;
    t.zdwj = 6000.25;
    t.gwhl = 1.5;
    t.dwft = 2.5;
    t.sfxzqztj = 1;
    t.zfz = -3.75;
    t.sfajg = 1;
    t.qjsx = {7200, 1};
    t.qjxx = {5800.5, 0};
    t.cxcz = 1;
    t.mcmr = 10;
    t.mcmc = 11;
    t.mrcs = 5;
    t.ymcs = 2;
    t.sccjj = 6500;
    t.sccjl = 0.00153;
    t.cjszmc = 3;
    t.cjxdmr = 4;
    t.zdgdftmr = 0.5;
    t.sfascmrgsd = 1;
    t.ascmrslmr = 2;
    t.mrycqrsj = 30;
    t.zdcc = 100;
    t.sfkqjhcbsm = 1;
    t.zggdhlmc = 0.75;
    t.mcycqrsj = 45;
    t.sfkqjhcbm = 1;
    t.sfdcmrhycmc = 1;
    t.blcd = 7;
    t.jccjzt = 1;
    t.zs = "BTC指数";
    t.qzzftj = "大于";
    t.mrxdjglx = "限价";
    t.mcxdjglx = "市价";
    t.zdjsjz = "上次成交价";
    t.mrfs = 1;
    t.mcfs = -1;
    t.cjxx = {1.25, -2.5};
    t.gdsj = 123456;
    t.cfsj = 654321;
    auto& s = t.rwxx;
    s.bz_tj = coin + "_usdt";
    s.rwid = rwid;
    s.rwzt = 1;
    s.sl = {1.2, 0.3, 1.5};
    s.cbj = 6400.123456789;
    s.sz = 9815.5;
    s.yk = -12.25;
    s.ykbfb = 0.00001234;
    s.dqj = 6543.21;  // "%.13g" keeps 13 digits: 6543.2099609375 would come back shorter
    s.jzj_tj = "基准价'6500'/条件";
    s.zhiyin = "止盈 it's";
    s.zhisun = "'); DROP TABLE Task; --";
    s.ydzs = "移动止损\"双引号\"";
    s.hl_ftzt = "回落|反弹 0.5%";
    s.beizhu = "等待买入";
    return t;
}

TaskRecord AsLoaded(TaskRecord t) {
    t.gdsj = 0;
    t.cfsj = 0;
    return t;
}

// --- Opening at start -------------------------------------------------------------------------

TEST_F(StoreTest, FirstStartCreatesExactlyTheEightTables) {
    ProgramState& s = MakeState();
    EXPECT_TRUE(vantorel::OpenTaskDatabase(s));
    EXPECT_EQ(TableNames(folder.file("data.db")), kEightTables);
    EXPECT_EQ(s.TaskCount(), 0u);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(monitors_started, 0);
    EXPECT_EQ(grid_refreshes, 0) << "a new file loads nothing";
    EXPECT_TRUE(s.DatabaseWatchRunning());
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
            for (const auto& table : kEightTables)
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

    // The stored texts are exactly the specified row texts, quotes and Chinese included.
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
    EXPECT_EQ(TableNames(folder.file("data.db")), kEightTables);
    EXPECT_TRUE(vantorel::InsertTaskRow(s.TaskDatabase(), FullTask(1, "btc")));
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

TEST_F(WatchTest, ShutdownStopsTheWatchAndAWorkerMidWaitFirst) {
    ProgramState& s = MakeState();
    ASSERT_TRUE(vantorel::OpenTaskDatabase(s));
    platform::SetSleepHook(nullptr);  // real, long waits from here on
    platform::ManagedThread worker;
    std::atomic<int> writes{0};
    worker.Start("worker", [&] {
        while (!platform::StopRequested()) {
            vantorel::InsertTaskRow(s.TaskDatabase(), FullTask(++writes, "btc"));
            vantorel::WaitWithMessages(3, 1);
        }
    });
    while (writes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Shutdown order: the worker, then the watch, then the database.
    worker.Stop();
    s.Shutdown();
    EXPECT_FALSE(s.DatabaseWatchRunning());
    EXPECT_FALSE(s.TaskDatabase().IsOpen());
    EXPECT_EQ(TableNames(folder.file("data.db")), kEightTables);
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

TEST(ProgramState, UnsetHooksDoNothingAndWorkingCopiesAreCopies) {
    ProgramState s("/nonexistent");
    s.StartMonitors();
    s.RequestGridRefresh();
    TaskRecord t = FullTask(5, "eth");
    s.SetSelectedTask(t);
    t.rwxx.beizhu = "changed";
    EXPECT_EQ(s.SelectedTask().rwxx.beizhu, "等待买入");
    EXPECT_EQ(s.SettingsWorkTask(), TaskRecord{});
    EXPECT_EQ(s.SimulatedTask(), TaskRecord{});
    EXPECT_EQ(s.AutoTradingOn, 0);
    EXPECT_EQ(s.OrderFeedbackDelay, 0);
}

}  // namespace
