/*
 * Tests how staged settings become task records and how new and changed tasks are committed to the
 * in-memory task list and to data.db. Each test gets a fresh temporary folder with a prepared task
 * database, seeds tasks into the list and the database together, then calls BuildNewTask or
 * ApplyDraftToModifiedTask followed by CommitNewTask or CommitModifiedTask. Reload opens a second
 * ProgramState on the same folder to check what a restart would read back. Ids feeds CommitNewTask
 * a fixed series of candidate ids, so the id it settles on can be predicted.
 */
#include "client/shell/task_settings_save.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <type_traits>

#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "tests/support/temp_data_folder.h"

namespace vantorel {

// Failures show a task as its row texts.
inline void PrintTo(const TaskRecord& t, std::ostream* os) {
    // gtest finds this overload through argument-dependent lookup. Each column name from
    // kTaskColumns is printed next to the value at the same index of the row.
    const auto row = TaskRowValues(t);
    for (size_t i = 0; i < kTaskColumnCount; ++i) *os << kTaskColumns[i] << "=" << row[i] << " ";
}

namespace {

// Staged values in which every field differs from every other and from the start values.
SettingsDraftValues DistinctDraft() {
    // Because no two fields share a value, a value copied into the wrong field makes the
    // comparison fail.
    SettingsDraftValues d;
    d.bz = {"eth", "btc"};
    d.sfxzqztj = 1;
    d.zs = "LTC指数";
    d.qzzftj = "大于";
    d.zfz = 2.25;
    d.sfajg = 1;
    d.qjsx = {31.5, 0};
    d.cxcz = 0;
    d.qjxx = {4.75, 0};
    d.mcmr = 12.5;
    d.mcmc = 13.25;
    d.mrcs = 14;
    d.ymcs = 3;
    d.sccjj = 16.125;
    d.sccjl = 0.5;
    d.cjszmc = 18.5;
    d.cjxdmr = 19.75;
    d.zdjsjz = "上次成交价";
    d.mrfs = 0;
    d.zdgdftmr = 1.5;
    d.sfascmrgsd = 1;
    d.ascmrslmr = 22;
    d.mrxdjglx = "限价";
    d.mrycqrsj = 24;
    d.zdcc = 2500;
    d.sfkqjhcbsm = 1;
    d.mcfs = 0;
    d.zggdhlmc = 2.75;
    d.mcxdjglx = "限价";
    d.mcycqrsj = 29;
    d.sfkqjhcbm = 1;
    d.sfdcmrhycmc = 0;
    d.blcd = 31;
    d.jccjzt = 1;
    return d;
}

// A stored task in which every field holds a value of its own.
TaskRecord ExistingTask(int32_t id, const char* coin) {
    TaskRecord t;
    // The single quotes in beizhu below check that quoted text survives the write to data.db and
    // the read back.
    t.bz = {coin, "usdt"};
    t.rwlx = kRangeTradingType;
    t.ssjg = 7.5;
    t.zgwj = 9.5;
    t.zdwj = 6.5;
    t.gwhl = 1.25;
    t.dwft = 2.5;
    t.sfxzqztj = 0;
    t.zfz = 5;
    t.qjsx = {12, 1};
    t.qjxx = {3, 1};
    t.cxcz = 1;
    t.mcmr = 1;
    t.mcmc = 2;
    t.mrcs = 5;
    t.ymcs = 1;
    t.sccjj = 8;
    t.sccjl = 2;
    t.cjszmc = 10;
    t.cjxdmr = 3;
    t.zs = "BTC指数";
    t.qzzftj = "小于";
    t.mrxdjglx = "市价";
    t.mcxdjglx = "市价";
    t.zdjsjz = "上次成交价";
    t.mrfs = 1;
    t.mcfs = 1;
    t.rwxx.bz_tj = std::string(coin) + "_usdt";
    t.rwxx.rwid = id;
    t.rwxx.rwzt = 1;
    t.rwxx.sl = {1.5, 0.25, 1.75};
    t.rwxx.cbj = 7.25;
    t.rwxx.sz = 11;
    t.rwxx.yk = -0.5;
    t.rwxx.ykbfb = -4.5;
    t.rwxx.dqj = 7.4;
    t.rwxx.jzj_tj = "区间交易 跌3%买 涨10%卖";
    t.rwxx.zhiyin = "止盈 9";
    t.rwxx.zhisun = "止损 6";
    t.rwxx.ydzs = "移动";
    t.rwxx.hl_ftzt = "回落 1%";
    t.rwxx.beizhu = "it's '已买入'";
    t.cjxx = {4, 5};
    return t;
}

class TaskSettingsSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT failure in SetUp skips the test body, so no test runs without a folder and an
        // open database.
        ASSERT_FALSE(m_temp.path().empty());
        m_folder = m_temp.path();
        m_state = std::make_unique<ProgramState>(m_folder);
        ASSERT_TRUE(OpenAndPrepare(m_state->TaskDatabase(), m_state->TaskDatabasePath()));
        // Clears the recorded message boxes, so boxes recorded by an earlier test are not seen by
        // this one.
        platform::ClearRecordedMessageBoxes();
    }
    // Destroys the program state, and the database it holds, at the end of each test.
    void TearDown() override { m_state.reset(); }
    // Seeds TaskList and data.db with `tasks`.
    void Seed(const std::vector<TaskRecord>& tasks) {
        // Rows go into data.db and TaskList in the same order, so Reload() can be compared with
        // TaskList(). An ASSERT failure here returns only from Seed, not from the test.
        for (const auto& t : tasks) {
            ASSERT_TRUE(InsertTaskRow(m_state->TaskDatabase(), t));
            m_state->AppendTask(t);
        }
    }
    // The tasks as the loader reads data.db at the next start.
    std::vector<TaskRecord> Reload() {
        // A new ProgramState on the same folder reads only what was written to data.db. EXPECT is
        // used because gtest's ASSERT macros need a void function.
        ProgramState next(m_folder);
        EXPECT_TRUE(OpenAndPrepare(next.TaskDatabase(), next.TaskDatabasePath()));
        EXPECT_TRUE(LoadTasks(next));
        return next.TaskList();
    }
    static std::function<int32_t()> Ids(std::deque<int32_t> ids) {
        // The queue is shared, so every copy of the returned function pops from the same ids. For
        // example, Ids({7, 9}) returns 7 on the first call and 9 on the second.
        auto queue = std::make_shared<std::deque<int32_t>>(std::move(ids));
        return [queue] {
            const int32_t id = queue->front();
            queue->pop_front();
            return id;
        };
    }

    test_support::TempFolder m_temp{"vantorel-settings"};
    std::string m_folder;
    std::unique_ptr<ProgramState> m_state;
};

TEST_F(TaskSettingsSaveTest, NewTaskTakesEveryStagedValue) {
    const SettingsDraftValues d = DistinctDraft();
    const TaskRecord t = BuildNewTask(d);

    TaskRecord expected;
    expected.bz = d.bz;
    expected.rwlx = "区间交易";
    // The three prices and cbj all expect 16.125, the staged sccjj value.
    expected.ssjg = expected.zgwj = expected.zdwj = 16.125;
    expected.sfxzqztj = 1;
    expected.zfz = 2.25;
    expected.sfajg = 1;
    expected.qjsx = {31.5, 0};
    expected.qjxx = {4.75, 0};
    expected.cxcz = 0;
    expected.mcmr = 12.5;
    expected.mcmc = 13.25;
    expected.mrcs = 14;
    expected.ymcs = 3;
    expected.sccjj = 16.125;
    expected.sccjl = 0.5;  // a quantity keeps its fraction
    expected.cjszmc = 18.5;
    expected.cjxdmr = 19.75;
    expected.zdgdftmr = 1.5;
    expected.sfascmrgsd = 1;
    expected.ascmrslmr = 22;
    expected.mrycqrsj = 24;
    expected.zdcc = 2500;
    expected.sfkqjhcbsm = 1;
    expected.zggdhlmc = 2.75;
    expected.mcycqrsj = 29;
    expected.sfkqjhcbm = 1;
    expected.sfdcmrhycmc = 0;
    expected.blcd = 31;
    expected.jccjzt = 1;
    expected.zs = "LTC指数";
    expected.qzzftj = "大于";
    expected.mrxdjglx = "限价";
    expected.mcxdjglx = "限价";
    expected.zdjsjz = "上次成交价";
    expected.mrfs = 0;
    expected.mcfs = 0;
    // The pair {"eth", "btc"} is expected joined with an underscore. The condition text is
    // expected to use cjxdmr (19.75) for the buy drop and cjszmc (18.5) for the sell rise.
    expected.rwxx.bz_tj = "eth_btc";
    expected.rwxx.rwzt = 1;
    expected.rwxx.cbj = 16.125;
    expected.rwxx.jzj_tj = "区间交易 跌19.75%买 涨18.5%卖";
    expected.rwxx.beizhu = "等待买入";
    EXPECT_EQ(t, expected);
}

// Quantities are staged as numbers and keep their fraction.
TEST_F(TaskSettingsSaveTest, QuantitiesKeepTheirFractionWhereTheRecordHoldsNumbers) {
    SettingsDraftValues d = DistinctDraft();
    d.sccjl = 0.5;
    d.blcd = 0.5;
    // This value lies far above the int32_t range, so it stays exact only if zdcc is kept as a
    // floating-point number.
    d.zdcc = 99999999999.0;
    const TaskRecord t = BuildNewTask(d);
    EXPECT_EQ(t.sccjl, 0.5);
    EXPECT_EQ(t.blcd, 0.5);
    EXPECT_EQ(t.zdcc, 99999999999.0);
}

TEST_F(TaskSettingsSaveTest, ConditionTextUsesTheNumberForm) {
    EXPECT_EQ(TaskConditionText(3, 10), "区间交易 跌3%买 涨10%卖");
    // Whole numbers are expected without a decimal point, and 0.000001 in exponent form as 1e-06.
    EXPECT_EQ(TaskConditionText(0.000001, 2.5), "区间交易 跌1e-06%买 涨2.5%卖");
}

TEST_F(TaskSettingsSaveTest, ModifyChangesTheListedFieldsAndKeepsTheRest) {
    const TaskRecord before = ExistingTask(1234567, "btc");
    TaskRecord after = before;
    SettingsDraftValues d = DistinctDraft();
    d.bz = {"xrp", "eth"};  // the pair box is disabled: a task keeps its own pair
    ApplyDraftToModifiedTask(d, after);

    // The expected record starts from a new task built from the same draft, then takes back the
    // fields that a modify keeps.
    TaskRecord expected = BuildNewTask(d);
    // Kept from the task: its pair, the strategy's running values, the crossed flags, the state.
    expected.bz = before.bz;
    expected.gwhl = before.gwhl;
    expected.dwft = before.dwft;
    // ExistingTask sets the crossed part of qjsx and qjxx to 1, and the modify keeps that flag.
    expected.qjsx.crossed = 1;
    expected.qjxx.crossed = 1;
    expected.cjxx = before.cjxx;
    expected.gdsj = before.gdsj;
    expected.cfsj = before.cfsj;
    // Only jzj_tj in rwxx follows the draft. The rest of rwxx, including the id, state and remark,
    // comes from the old task.
    const std::string condition = expected.rwxx.jzj_tj;
    expected.rwxx = before.rwxx;
    expected.rwxx.jzj_tj = condition;
    EXPECT_EQ(after, expected);
}

TEST_F(TaskSettingsSaveTest, CreateStoresTheRowAndAppends) {
    Seed({ExistingTask(200001, "ltc")});
    TaskRecord task = BuildNewTask(DistinctDraft());
    task.rwxx.sl = {2.5, 0.5, 3};
    ASSERT_EQ(CommitNewTask(*m_state, task, Ids({4242424})), CreateOutcome::Added);
    // CommitNewTask writes the chosen id into the task it is given, so list[1] below can be
    // compared with task.
    EXPECT_EQ(task.rwxx.rwid, 4242424);

    const auto list = m_state->TaskList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], task);
    // The reloaded rows must match the list in both order and content.
    EXPECT_EQ(Reload(), list);
}

TEST_F(TaskSettingsSaveTest, DuplicatePairsIgnoreLetterCase) {
    Seed({ExistingTask(300001, "btc")});  // btc_usdt
    struct Case {
        TradingPair pair;
        CreateOutcome outcome;
    };
    // The order matters: the last case counts as a duplicate only because the case before it added
    // eth_usdt.
    const Case cases[] = {
        {{"btc", "usdt"}, CreateOutcome::Duplicate},
        {{"BTC", "usdt"}, CreateOutcome::Duplicate},
        {{"btc", "USDT"}, CreateOutcome::Duplicate},
        {{"btc", "usdc"}, CreateOutcome::Added},
        {{"eth", "usdt"}, CreateOutcome::Added},
        {{"ETH", "USDT"}, CreateOutcome::Duplicate},  // the one just added
    };
    int32_t next_id = 400000;
    size_t expected_count = 1;
    for (const auto& c : cases) {
        // Labels each failure with the pair that caused it.
        SCOPED_TRACE(TradingPairText(c.pair));
        SettingsDraftValues d = DistinctDraft();
        d.bz = c.pair;
        TaskRecord task = BuildNewTask(d);
        // A fresh id for each case keeps an id clash from affecting the outcome.
        EXPECT_EQ(CommitNewTask(*m_state, task, Ids({++next_id})), c.outcome);
        if (c.outcome == CreateOutcome::Added) ++expected_count;
        EXPECT_EQ(m_state->TaskCount(), expected_count);
    }
    EXPECT_EQ(Reload().size(), expected_count) << "a refused duplicate writes no row";
}

TEST_F(TaskSettingsSaveTest, NewIdsDifferFromEveryTaskId) {
    Seed({ExistingTask(100000, "btc"), ExistingTask(9999999, "eth")});
    TaskRecord first = BuildNewTask(DistinctDraft());
    // Candidates 100000, 9999999 and 100000 again belong to seeded tasks, so the first free id,
    // 555555, is chosen.
    ASSERT_EQ(CommitNewTask(*m_state, first, Ids({100000, 9999999, 100000, 555555})), CreateOutcome::Added);
    EXPECT_EQ(first.rwxx.rwid, 555555);

    SettingsDraftValues d = DistinctDraft();
    // A new pair keeps the second commit from being refused as a duplicate of eth_btc.
    d.bz = {"doge", "usdt"};
    TaskRecord second = BuildNewTask(d);
    // 555555 now belongs to the first new task and 100000 to a seeded one, so 777777 is chosen.
    ASSERT_EQ(CommitNewTask(*m_state, second, Ids({555555, 100000, 777777})), CreateOutcome::Added);
    EXPECT_EQ(second.rwxx.rwid, 777777);

    std::set<int32_t> ids;
    for (const auto& t : Reload()) ids.insert(t.rwxx.rwid);
    EXPECT_EQ(ids, (std::set<int32_t>{100000, 9999999, 555555, 777777}));
}

TEST_F(TaskSettingsSaveTest, FailedInsertLeavesTaskListUnchanged) {
    Seed({ExistingTask(200001, "ltc")});
    const auto before = m_state->TaskList();
    // With the Task table gone, the insert fails.
    ASSERT_TRUE(m_state->TaskDatabase().Execute("DROP TABLE Task"));
    TaskRecord task = BuildNewTask(DistinctDraft());
    EXPECT_EQ(CommitNewTask(*m_state, task, Ids({4242424})), CreateOutcome::StoreFailed);
    // The list is unchanged, so TaskList is appended to only after the row has been stored.
    EXPECT_EQ(m_state->TaskList(), before);

    m_state->TaskDatabase().Shutdown();  // the connection gone for good
    EXPECT_EQ(CommitNewTask(*m_state, task, Ids({4242424})), CreateOutcome::StoreFailed);
    EXPECT_EQ(m_state->TaskList(), before);
}

TEST_F(TaskSettingsSaveTest, NothingIsCommittedWhileTaskChangesAreRefused) {
    const TaskRecord a = ExistingTask(200001, "ltc");
    Seed({a});
    // While this flag is set, both commits are expected to return Refused and to write nothing, to
    // the list or to data.db.
    m_state->TaskChangesRefused = true;  // data.db could not be loaded at start
    TaskRecord added = BuildNewTask(DistinctDraft());
    EXPECT_EQ(CommitNewTask(*m_state, added, Ids({4242424})), CreateOutcome::Refused);
    TaskRecord changed = a;
    ApplyDraftToModifiedTask(DistinctDraft(), changed);
    EXPECT_EQ(CommitModifiedTask(*m_state, changed), ModifyOutcome::Refused);
    EXPECT_EQ(m_state->TaskList(), std::vector<TaskRecord>{a});
    EXPECT_EQ(Reload(), std::vector<TaskRecord>{a});
}

TEST_F(TaskSettingsSaveTest, ModifyWritesOnlyAKnownTaskAndOnlyWhenStored) {
    const TaskRecord a = ExistingTask(200001, "ltc");
    const TaskRecord b = ExistingTask(200002, "btc");
    Seed({a, b});

    TaskRecord changed = b;
    ApplyDraftToModifiedTask(DistinctDraft(), changed);
    // The changed task replaces b at its position, and a is left as it was.
    ASSERT_EQ(CommitModifiedTask(*m_state, changed), ModifyOutcome::Replaced);
    EXPECT_EQ(m_state->TaskList(), (std::vector<TaskRecord>{a, changed}));
    EXPECT_EQ(Reload(), m_state->TaskList()) << "the remark with quotes is stored exactly";

    // A task no longer in TaskList: nothing is written.
    TaskRecord gone = ExistingTask(200003, "eth");
    // Task 200003 was never seeded, so the commit reports Missing and data.db still holds two
    // rows.
    EXPECT_EQ(CommitModifiedTask(*m_state, gone), ModifyOutcome::Missing);
    EXPECT_EQ(Reload().size(), 2u);

    // A failed UPDATE leaves the list as it was.
    ASSERT_TRUE(m_state->TaskDatabase().Execute("DELETE FROM Task WHERE rwid = '200001'"));
    TaskRecord a2 = a;
    ApplyDraftToModifiedTask(DistinctDraft(), a2);
    EXPECT_EQ(CommitModifiedTask(*m_state, a2), ModifyOutcome::StoreFailed);
    EXPECT_EQ(m_state->TaskList(), (std::vector<TaskRecord>{a, changed}));
}

TEST_F(TaskSettingsSaveTest, QuotesInPairAndRemarkAreStoredExactly) {
    TaskRecord task = BuildNewTask(DistinctDraft());
    task.bz = {"it's", "u'sdt"};
    // bz_tj is set to match the quoted pair, so the whole reloaded record can equal task.
    task.rwxx.bz_tj = "it's_u'sdt";
    ASSERT_EQ(CommitNewTask(*m_state, task, Ids({123456})), CreateOutcome::Added);
    const auto loaded = Reload();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].bz, (TradingPair{"it's", "u'sdt"}));
    EXPECT_EQ(loaded[0], task);
}

}  // namespace
}  // namespace vantorel
