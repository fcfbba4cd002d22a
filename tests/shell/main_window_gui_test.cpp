#include "client/shell/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <chrono>
#include <filesystem>

#include "client/shell/program.h"
#include "client/shell/task_grid.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/settings.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;

TaskRecord Task(int32_t id, const char* coin) {
    TaskRecord t;
    t.bz = {coin, "usdt"};
    t.rwlx = kRangeTradingType;
    t.rwxx.rwid = id;
    t.rwxx.bz_tj = std::string(coin) + "_usdt";
    t.rwxx.beizhu = "等待买入";
    return t;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("vantorel-mw-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        platform::MutableSettings().data_dir = m_dir.string();
        platform::ClearRecordedMessageBoxes();
    }
    void TearDown() override {
        FreeGlobals();
        fs::remove_all(m_dir);
    }
    void SeedTasks(const std::vector<TaskRecord>& tasks) {
        Database db;
        ASSERT_TRUE(OpenAndPrepare(db, (m_dir / "data.db").string()));
        for (const auto& t : tasks) ASSERT_TRUE(InsertTaskRow(db, t));
        db.Shutdown();
    }
    static void ProcessUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) QApplication::processEvents();
    }
    fs::path m_dir;
};

TEST_F(MainWindowTest, CreationSetsFlagsAndShowsStoredTasks) {
    SeedTasks({Task(100001, "btc"), Task(100002, "eth"), Task(100003, "ltc")});
    InitGlobals();
    MainWindow window;
    window.InitMainWindow();
    ProgramState& state = Globals();
    EXPECT_EQ(state.AutoTradingStopped.load(), 1);
    EXPECT_EQ(state.OrderFeedbackDelay.load(), 5);
    EXPECT_EQ(window.autoTradingButton()->text(), QString::fromUtf8("自动交易"));

    TaskGrid* grid = window.grid();
    ProcessUntil([&] { return grid->rowCount() == 3 && grid->item(2, 15); });
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 1)->text(), "btc_usdt");
    EXPECT_EQ(grid->item(2, 15)->text(), "100003");
    EXPECT_EQ(grid->item(1, 0)->text(), "2");
    EXPECT_EQ(grid->horizontalHeaderItem(13)->text(), QString::fromUtf8("回落|反弹 状态"));
    EXPECT_EQ(grid->columnWidth(13), 300);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());

    // Panels start empty: no invented quotes before a monitor has read one.
    for (int i = 0; i < 5; ++i) {
        auto* panel = window.findChild<QLabel*>(QString::fromUtf8("状态条1_%1").arg(i));
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->text().isEmpty());
    }
    EXPECT_EQ(window.findChild<QLabel*>(QString::fromUtf8("透明标签_可用资产"))->text(), QString::fromUtf8("可用："));
}

TEST_F(MainWindowTest, GridShowsEveryTaskBeyondNinetyNine) {
    std::vector<TaskRecord> tasks;
    for (int i = 0; i < 120; ++i) tasks.push_back(Task(200000 + i, "eth"));
    SeedTasks(tasks);
    InitGlobals();
    MainWindow window;
    window.InitMainWindow();
    ProcessUntil([&] { return window.grid()->rowCount() == 120; });
    ASSERT_EQ(window.grid()->rowCount(), 120);
    EXPECT_EQ(window.grid()->item(119, 15)->text(), "200119");
}

TEST_F(MainWindowTest, ResizeMovesOnlyTheGroupAndTheGrid) {
    InitGlobals();
    MainWindow window;
    window.InitMainWindow();
    window.show();
    window.resize(1000, 500);
    QApplication::processEvents();
    auto* group = window.findChild<QWidget*>(QString::fromUtf8("分组框_状态列表"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->size(), QSize(975, 410));
    EXPECT_EQ(window.grid()->size(), QSize(955, 390));
}

TEST_F(MainWindowTest, CloseStopsTheWatchAndClosesTheDatabaseLast) {
    InitGlobals();
    {
        MainWindow window;
        window.InitMainWindow();
        EXPECT_TRUE(Globals().DatabaseWatchRunning());
        const auto start = std::chrono::steady_clock::now();
        window.close();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    EXPECT_FALSE(Globals().DatabaseWatchRunning());
    EXPECT_FALSE(Globals().TaskDatabase().IsOpen());
    EXPECT_FALSE(Globals().TaskDatabase().Open((m_dir / "data.db").string())) << "closed for good";
}

}  // namespace
}  // namespace vantorel
