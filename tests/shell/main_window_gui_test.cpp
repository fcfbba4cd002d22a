/*
 * Drives the main window over a data.db seeded in a temporary data folder, through its Qt widgets
 * and the shared program state reached by Globals(). MainWindowTest writes task rows before
 * InitGlobals and InitMainWindow load them, then runs the event loop until the grid shows them;
 * FreeGlobals after each test drops the shared state. MainWindowCommandTest swaps the trading
 * engine for RecordedCommands and the monitor and chart services for recorders. Clicks and
 * task-menu entries then show up as strings in `calls`, which are compared with data.db, the grid,
 * TaskList and the recorded message boxes. Order matters: settings and seeding come before
 * InitGlobals, SetTradingCommands before InitMainWindow, and the window must be destroyed before
 * the `calls` it writes into.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/shell/task_settings_dialog.h"
#include "client/shell/task_settings_values.h"
#include "client/store/data_file.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "tests/support/message_boxes.h"
#include "tests/support/task_builder.h"
#include "tests/support/temp_data_folder.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;

// Every seeded task comes from SimpleTask; the grid shows its pair in column 1 ("btc_usdt" for
// "btc") and its id in column 15.
TaskRecord Task(int32_t id, const char* coin) { return test_support::SimpleTask(id, coin); }

class MainWindowTest : public ::testing::Test {
protected:
    // Points the program's data folder at the fresh temporary folder before any InitGlobals, so
    // data.db and Config.ini are read and written there; clearing the recorded boxes keeps an
    // earlier test's boxes out of every assertion.
    void SetUp() override {
        ASSERT_FALSE(m_temp.path().empty());
        m_dir = m_temp.path();
        platform::MutableSettings().data_dir = m_dir.string();
        platform::ClearRecordedMessageBoxes();
    }
    // Runs after the test body, when a window held on the test's stack is already gone;
    // MainWindowCommandTest resets its own window before calling this.
    void TearDown() override { FreeGlobals(); }
    // Writes rows straight into data.db and shuts the database down, so it must run before
    // InitGlobals loads the folder; a failed open or insert marks a fatal failure and returns from
    // this helper only.
    void SeedTasks(const std::vector<TaskRecord>& tasks) {
        Database db;
        ASSERT_TRUE(OpenAndPrepare(db, (m_dir / "data.db").string()));
        for (const auto& t : tasks) ASSERT_TRUE(InsertTaskRow(db, t));
        db.Shutdown();
    }
    // Unlike test_support's version it returns nothing and gives up silently after 10 seconds, so
    // each caller follows it with its own ASSERT or EXPECT on the same condition.
    static void ProcessUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) QApplication::processEvents();
    }
    // An empty path means the folder could not be made, which SetUp refuses before anything is
    // written.
    test_support::TempFolder m_temp{"vantorel-mw"};
    fs::path m_dir;
};

TEST_F(MainWindowTest, CreationSetsFlagsAndShowsStoredTasks) {
    SeedTasks({Task(100001, "btc"), Task(100002, "eth"), Task(100003, "ltc")});
    InitGlobals();
    MainWindow window;
    window.InitMainWindow();
    ProgramState& state = Globals();
    // A new window starts with automatic trading stopped (1) and an order feedback delay of 5.
    EXPECT_EQ(state.AutoTradingStopped.load(), 1);
    EXPECT_EQ(state.OrderFeedbackDelay.load(), 5);
    EXPECT_EQ(window.autoTradingButton()->text(), QString::fromUtf8("自动交易"));

    TaskGrid* grid = window.grid();
    // Waits for the last row's id cell as well as the row count, since item() is null until that
    // cell has been filled.
    ProcessUntil([&] { return grid->rowCount() == 3 && grid->item(2, 15); });
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 1)->text(), "btc_usdt");
    EXPECT_EQ(grid->item(2, 15)->text(), "100003");
    // Column 0 numbers rows from 1, so the second row shows "2".
    EXPECT_EQ(grid->item(1, 0)->text(), "2");
    EXPECT_EQ(grid->horizontalHeaderItem(13)->text(), QString::fromUtf8("回落|反弹 状态"));
    EXPECT_EQ(grid->columnWidth(13), 300);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());

    // Panels start empty: no invented quotes before a monitor has read one.
    for (int i = 0; i < 5; ++i) {
        // The five panels are named 状态条1_0 through 状态条1_4.
        auto* panel = window.findChild<QLabel*>(QString::fromUtf8("状态条1_%1").arg(i));
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->text().isEmpty());
    }
    EXPECT_EQ(window.findChild<QLabel*>(QString::fromUtf8("透明标签_可用资产"))->text(),
              QString::fromUtf8("可用："));
}

// 120 rows, past 99: the last one, row 119, still carries its id 200119.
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

// Cells change without signals during a refresh (for speed): the grid must still be repainted
// with the new values, not left showing the old ones.
TEST_F(MainWindowTest, ARefreshRepaintsTheChangedCells) {
    SeedTasks({Task(100001, "btc"), Task(100002, "eth")});
    InitGlobals();
    MainWindow window;
    window.InitMainWindow();
    window.show();
    TaskGrid* grid = window.grid();
    ProcessUntil([&] { return grid->rowCount() == 2 && grid->item(1, 15); });
    ASSERT_EQ(grid->rowCount(), 2);
    // What the window has put on the screen (a widget's own grab would paint it afresh).
    const QPoint profit = grid->viewport()->mapTo(&window, grid->visualItemRect(grid->item(0, 6)).center());
    // Runs a few rounds of events so a pending repaint reaches the screen, then reads the pixel at
    // `profit` from what the window shows.
    const auto shown = [&] {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        return window.screen()->grabWindow(window.winId()).toImage().pixelColor(profit);
    };
    EXPECT_EQ(shown(), QColor(0, 255, 0)) << "no profit: green";
    const QPoint id_corner =
        grid->viewport()->mapTo(&window, grid->visualItemRect(grid->item(0, 8)).topLeft() + QPoint(2, 2));
    EXPECT_EQ(window.screen()->grabWindow(window.winId()).toImage().pixelColor(id_corner), QColor(Qt::white))
        << "a column without colours of its own is white";

    std::optional<TaskRecord> task = Globals().FindTask(100001);
    ASSERT_TRUE(task);
    // yk is what column 6 shows; 0.5 turns the task from no profit to a profit.
    task->rwxx.yk = 0.5;
    ASSERT_TRUE(Globals().ReplaceTask(*task));
    Globals().RequestGridRefresh();
    // The text is waited for first and the pixel read after it, so a refresh that changed the cell
    // without repainting would still read green.
    ProcessUntil([&] { return grid->item(0, 6)->text() != "0"; });
    EXPECT_EQ(shown(), QColor(255, 0, 0)) << "a profit: red";
}

// The refresh fills cells quietly; a cell changed any other way still shows it and tells the views.
TEST_F(MainWindowTest, ACellSetOutsideTheRefreshShowsWhatWasSet) {
    SeedTasks({Task(100001, "btc")});
    InitGlobals();
    MainWindow window;
    window.InitMainWindow();
    TaskGrid* grid = window.grid();
    ProcessUntil([&] { return grid->rowCount() == 1 && grid->item(0, 15); });
    int changes = 0;
    // setText and setBackground each emit one dataChanged, hence the count of 2 below.
    QObject::connect(grid->model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    grid->item(0, 14)->setText("x");
    grid->item(0, 14)->setBackground(QColor(0, 0, 255));
    EXPECT_EQ(grid->model()->index(0, 14).data().toString(), "x");
    EXPECT_EQ(grid->item(0, 14)->background().color(), QColor(0, 0, 255));
    EXPECT_EQ(changes, 2);
}

// The status cell is cut at its width; its tooltip holds the whole text (a long reason why an
// order still waits). The other cells have none.
TEST_F(MainWindowTest, TheStatusCellShowsItsWholeTextInItsTooltip) {
    TaskRecord task = Task(100001, "btc");
    // Wider than the 300-pixel status column, so the cell shows it cut.
    task.rwxx.hl_ftzt =
        "从6500.1234回落0.00% 从6400.5678反弹1.56%，上次查询：交易所返回HTTP 502，"
        "无法连接到交易所（代理服务器拒绝连接）";
    SeedTasks({task, Task(100002, "eth")});
    InitGlobals();
    MainWindow window;
    window.InitMainWindow();
    window.show();
    TaskGrid* grid = window.grid();
    ProcessUntil([&] { return grid->rowCount() == 2 && grid->item(1, 15); });
    const QString whole = QString::fromStdString(task.rwxx.hl_ftzt);
    ASSERT_EQ(grid->item(0, kGridStatusColumn)->text(), whole);
    EXPECT_GT(grid->fontMetrics().horizontalAdvance(whole), grid->columnWidth(kGridStatusColumn))
        << "the text is wider than its cell";
    // The whole text comes back through ToolTipRole; row 1's empty status and column 1 give an
    // invalid variant instead.
    EXPECT_EQ(grid->model()->index(0, kGridStatusColumn).data(Qt::ToolTipRole).toString(), whole);
    EXPECT_FALSE(grid->model()->index(1, kGridStatusColumn).data(Qt::ToolTipRole).isValid())
        << "an empty status has no tooltip";
    EXPECT_FALSE(grid->model()->index(0, 1).data(Qt::ToolTipRole).isValid());
}

TEST_F(MainWindowTest, TheRowNumberColumnStaysInPlaceWhenTheGridScrollsSideways) {
    SeedTasks({Task(100001, "btc"), Task(100002, "eth"), Task(100003, "ltc")});
    InitGlobals();
    MainWindow window;
    window.InitMainWindow();
    window.show();
    // Narrow enough that the grid can scroll sideways past column 0.
    window.resize(600, 300);
    TaskGrid* grid = window.grid();
    ProcessUntil([&] { return grid->rowCount() == 3 && grid->item(2, 15); });
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    // Scrolled further than column 0 is wide, so the main grid's own column 0 lies wholly off to
    // the left.
    ASSERT_GT(grid->horizontalScrollBar()->value(), grid->columnWidth(0));

    // A second view on the same model, laid over the grid's left edge inside its frame, one column
    // wide, with every other column hidden.
    QTableView* frozen = grid->frozenColumn();
    ASSERT_NE(frozen, nullptr);
    EXPECT_EQ(frozen->objectName(), QString::fromUtf8("序号固定列"));
    EXPECT_TRUE(frozen->isVisible());
    EXPECT_EQ(frozen->model(), grid->model());
    EXPECT_EQ(frozen->geometry().topLeft(), QPoint(grid->frameWidth(), grid->frameWidth()));
    EXPECT_EQ(frozen->columnWidth(0), grid->columnWidth(0));
    EXPECT_EQ(frozen->width(), grid->columnWidth(0));
    for (int c = 1; c < kGridColumnCount; ++c) EXPECT_TRUE(frozen->isColumnHidden(c)) << c;
    // Row for row beside the grid's rows, which are scrolled away to the left beneath it.
    const QModelIndex second = grid->model()->index(1, 0);
    // Same vertical position as the grid's row, while the grid's copy of the cell ends left of its
    // viewport.
    EXPECT_EQ(frozen->visualRect(second).top(), grid->visualRect(second).top());
    EXPECT_EQ(frozen->visualRect(second).left(), 0);
    EXPECT_LT(grid->visualRect(second).right(), 0);
    EXPECT_EQ(grid->item(1, 0)->text(), "2");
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
    // At 1000 x 500 the group box is 25 narrower and 90 shorter than the window, and the grid 20
    // smaller than the group each way.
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
        // close must return within 5 s, so stopping the database watch cannot hang it.
        window.close();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    EXPECT_FALSE(Globals().DatabaseWatchRunning());
    EXPECT_FALSE(Globals().TaskDatabase().IsOpen());
    // Opening again fails after the close: the task database stays closed.
    EXPECT_FALSE(Globals().TaskDatabase().Open((m_dir / "data.db").string())) << "closed for good";
}

// The engine's commands as calls in a list (the worker's stop and start with the task count they
// saw); `whileStopping` runs once inside the next stop.
class RecordedCommands final : public TradingCommands {
public:
    // Holds references into the fixture's `calls` and `whileStopping`; the window owns this
    // object, and the fixture destroys the window before those members go.
    RecordedCommands(std::vector<std::string>& calls, std::function<void()>& while_stopping)
        : m_calls(calls), m_while_stopping(while_stopping) {}
    void ToggleAutoTrading() override { m_calls.push_back("toggle"); }
    void CheckTradingThread() override { m_calls.push_back("check"); }
    void FlashSellSelectedTask() override { m_calls.push_back("flash-one"); }
    void FlashSellAllTasks() override { m_calls.push_back("flash-all"); }
    void OpenMarketSimulator(QWidget*) override { m_calls.push_back("simulator"); }
    void StopTradingWorker() override {
        // The task count at the moment of the stop, so "stop:3" shows the worker stopped before
        // any row was deleted.
        m_calls.push_back("stop:" + std::to_string(Globals().TaskCount()));
        // std::exchange empties the hook before calling it, so a stop reached from inside the hook
        // does not run it again.
        if (m_while_stopping) std::exchange(m_while_stopping, nullptr)();
    }
    void StartTradingWorker() override {
        m_calls.push_back("start:" + std::to_string(Globals().TaskCount()));
    }
    void TaskSaved(int32_t rwid) override { m_calls.push_back("saved:" + std::to_string(rwid)); }
    // The count shows whether data.db's rows were already loaded when the engine heard of it:
    // "opened:3" in SetUp.
    void DatabaseOpened() override { m_calls.push_back("opened:" + std::to_string(Globals().TaskCount())); }
    void WriteUnsavedAtClose(CloseCause) override {
        // Records whether data.db was still open when the kept rows were written at the close.
        m_calls.push_back("close-rows:" + std::string(Globals().TaskDatabase().IsOpen() ? "open" : "closed"));
    }

private:
    std::vector<std::string>& m_calls;
    std::function<void()>& m_while_stopping;
};

// The window over a data.db of three tasks, with the engine, the monitors and the chart seam
// recording their calls.
class MainWindowCommandTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        platform::ClearRecordedDesktopOpens();
        ShellServices& s = Services();
        // record(name) gives a lambda appending name to `calls`, so the monitor services land in
        // the same list as the engine's commands.
        auto record = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        s.RestartMonitors = record("monitors-restart");
        s.StopMonitors = record("monitors-stop");
        s.OpenKlineWindow = [this](QWidget*) { calls.push_back("kline"); };

        SeedTasks({Task(100001, "btc"), Task(100002, "eth"), Task(100003, "ltc")});
        InitGlobals();
        window = std::make_unique<MainWindow>();
        // Set before InitMainWindow, so the DatabaseOpened call made while loading reaches the
        // recorder.
        window->SetTradingCommands(std::make_unique<RecordedCommands>(calls, whileStopping));
        window->InitMainWindow();
        EXPECT_EQ(calls, std::vector<std::string>{"opened:3"})
            << "the engine hears of data.db once it is loaded";
        ProcessUntil([&] { return window->grid()->rowCount() == 3 && window->grid()->item(2, 15); });
        ASSERT_EQ(window->grid()->rowCount(), 3);
        // Drops the load-time entry so each test sees only its own calls.
        calls.clear();
    }
    void TearDown() override {
        // The window goes first, since RecordedCommands inside it writes to `calls`; the services
        // are then emptied so the next test starts without these recorders.
        window.reset();
        MainWindowTest::TearDown();
        Services() = ShellServices{};
    }

    // Makes grid row `row` current and selects its task, as a click does.
    void SelectRow(int row) {
        window->grid()->setCurrentCell(row, 1);
        ASSERT_TRUE(window->grid()->SelectCurrentTask());
    }
    QPushButton* Button(const char* name) {
        auto* b = window->findChild<QPushButton*>(QString::fromUtf8(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    void Choose(const char* entry) {
        QAction* action = window->taskMenu()->findChild<QAction*>(QString::fromUtf8(entry));
        ASSERT_NE(action, nullptr) << entry;
        action->trigger();
    }
    // rwid of every Task row in id order, read from the open database; a failed query gives the
    // single entry "<no query>", which no expected list holds.
    std::vector<std::string> StoredIds() {
        std::vector<std::string> ids;
        auto rs = QueryTable(Globals().TaskDatabase(), "select rwid from Task order by id");
        if (!rs) return {"<no query>"};
        // NextRow comes before the first read because the result set starts before its first row.
        for (rs->NextRow(); !rs->End(); rs->NextRow()) ids.push_back(rs->FieldText("rwid"));
        return ids;
    }
    std::vector<std::string> GridColumn(int column) {
        std::vector<std::string> texts;
        for (int r = 0; r < window->grid()->rowCount(); ++r)
            texts.push_back(window->grid()->item(r, column)->text().toStdString());
        return texts;
    }
    static std::vector<std::string> Texts() { return test_support::MessageBoxTexts(); }
    // Runs `act` on the modal dialog that the next click opens, then closes it.
    void OnNextModal(std::function<void(QWidget*)> act) {
        QTimer::singleShot(0, [act = std::move(act)] {
            QWidget* modal = QApplication::activeModalWidget();
            act(modal);
            if (modal) modal->close();
        });
    }

    std::unique_ptr<MainWindow> window;
    std::vector<std::string> calls;
    std::function<void()> whileStopping;
};

struct DeletionCase {
    const char* name;
    bool all;
    int selected_row;  // -1: a selection that is no task of the list
    bool trading_on;
    std::vector<std::string> calls;
    std::vector<std::string> stored;
};

void PrintTo(const DeletionCase& c, std::ostream* os) { *os << c.name; }

class DeletionTest : public MainWindowCommandTest, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(DeletionTest, DatabaseAndGridAgreeAndTheWorkerStopsAndRestartsAsTold) {
    const DeletionCase& c = GetParam();
    if (c.selected_row >= 0) {
        SelectRow(c.selected_row);
    } else {
        // A task that is not in the list, so deleting it must touch nothing.
        Globals().SetSelectedTask(Task(424242, "xrp"));
    }
    // The caption alone makes the window treat trading as running, which is what makes it restart
    // the worker after a deletion.
    if (c.trading_on) window->autoTradingButton()->setText(QString::fromUtf8(kStopTradingCaption));
    Choose(c.all ? "全部删除任务" : "删除任务");

    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(StoredIds(), c.stored);
    EXPECT_EQ(GridColumn(15), c.stored) << "the grid shows what data.db holds";
    std::vector<std::string> numbers;
    // Row numbers must run 1..n again after rows are removed.
    for (size_t i = 1; i <= c.stored.size(); ++i) numbers.push_back(std::to_string(i));
    EXPECT_EQ(GridColumn(0), numbers);
    std::vector<std::string> listed;
    for (const auto& t : Globals().TaskList()) listed.push_back(std::to_string(t.rwxx.rwid));
    EXPECT_EQ(listed, c.stored) << "TaskList agrees too";
    EXPECT_TRUE(Texts().empty());
    const bool changed = c.stored.size() != 3;
    // Column 9 is 200 wide as loaded and 160 once the header is rebuilt, which only a deletion
    // does.
    EXPECT_EQ(window->grid()->columnWidth(9), changed ? 160 : 200) << "rebuilt header only after a deletion";
    if (changed) {
        EXPECT_EQ(Globals().SelectedTask(), TaskRecord{}) << "the deleted task is no longer selected";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeletionTest,
    ::testing::Values(
        DeletionCase{"MiddleWhileStopped", false, 1, false, {"stop:3"}, {"100001", "100003"}},
        DeletionCase{"MiddleWhileTrading", false, 1, true, {"stop:3", "start:2"}, {"100001", "100003"}},
        DeletionCase{"LastWhileTrading", false, 2, true, {"stop:3", "start:2"}, {"100001", "100002"}},
        DeletionCase{"AllWhileStopped", true, 0, false, {"stop:3"}, {}},
        DeletionCase{"AllWhileTrading", true, 0, true, {"stop:3", "start:0"}, {}},
        DeletionCase{"UnlistedSelectionDoesNothing", false, -1, true, {}, {"100001", "100002", "100003"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowCommandTest, AFailedDeleteKeepsTheTasksAndSaysSo) {
    // A trigger that aborts every DELETE on Task, so the deletion fails inside the database.
    ASSERT_TRUE(Globals().TaskDatabase().Execute(
        "CREATE TRIGGER refuse BEFORE DELETE ON Task BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    for (const char* entry : {"删除任务", "全部删除任务"}) {
        SCOPED_TRACE(entry);
        platform::ClearRecordedMessageBoxes();
        SelectRow(0);
        Choose(entry);
        EXPECT_EQ(Texts(), std::vector<std::string>{kDeleteFailedText});
        EXPECT_EQ(Globals().TaskCount(), 3u);
        EXPECT_EQ(GridColumn(15), (std::vector<std::string>{"100001", "100002", "100003"}));
        // A failed deletion keeps the selection, unlike a successful one.
        EXPECT_EQ(Globals().SelectedTask().rwxx.rwid, 100001);
    }
}

TEST_F(MainWindowCommandTest, TheMenuActsOnTheRowUnderTheMouse) {
    window->show();
    SelectRow(0);
    TaskGrid* grid = window->grid();
    // Row 0 is selected but the right press lands on row 2, whose task must become the selection
    // and the one deleted.
    const QPoint at = grid->visualItemRect(grid->item(2, 1)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &press);
    EXPECT_TRUE(window->taskMenu()->isVisible());
    EXPECT_EQ(Globals().SelectedTask().rwxx.rwid, 100003);
    window->taskMenu()->hide();
    Choose("删除任务");
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"100001", "100002"}));

    // While trading runs the grid opens no menu.
    Globals().AutoTradingStopped = 0;
    QApplication::sendEvent(grid->viewport(), &press);
    EXPECT_FALSE(window->taskMenu()->isVisible());
}

TEST_F(MainWindowCommandTest, TaskChangesAreRefusedWhenTheTasksWereNotLoaded) {
    Globals().TaskChangesRefused = true;  // as after a start on a locked or damaged data.db
    Globals().SetAccount({kHuobiName, "K", "S"});
    for (const char* entry : {"删除任务", "全部删除任务", "修改交易参数"}) {
        SCOPED_TRACE(entry);
        platform::ClearRecordedMessageBoxes();
        SelectRow(0);
        Choose(entry);
        EXPECT_EQ(Texts(), std::vector<std::string>{kTaskChangesRefusedText});
    }
    platform::ClearRecordedMessageBoxes();
    Button("按钮_区间交易")->click();
    EXPECT_EQ(Texts(), std::vector<std::string>{kTaskChangesRefusedText});
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"100001", "100002", "100003"}));
    EXPECT_EQ(Globals().TaskCount(), 3u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(calls.empty()) << "the worker was not even stopped";
}

TEST_F(MainWindowCommandTest, ARightClickBelowTheRowsNeverOpensTheMenuOfARowClickedBefore) {
    window->show();
    SelectRow(1);
    TaskGrid* grid = window->grid();
    const QRect last = grid->visualItemRect(grid->item(2, 1));
    // 40 pixels under the last row, where indexAt finds no cell.
    const QPoint below(last.center().x(), last.bottom() + 40);
    ASSERT_FALSE(grid->indexAt(below).isValid());
    auto right_click = [&](QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &press);
    };
    auto visible = [&](const char* entry) {
        return window->taskMenu()->findChild<QAction*>(QString::fromUtf8(entry))->isVisible();
    };
    // Row 1 was selected first; below the rows only the whole-list entries show, so no single-task
    // entry can act on row 1's task.
    right_click(below);
    ASSERT_TRUE(window->taskMenu()->isVisible());
    for (const char* entry : {"删除任务", "修改交易参数", "闪电卖出", "模拟行情", "浏览K线图"})
        EXPECT_FALSE(visible(entry)) << entry;
    for (const char* entry : {"全部删除任务", "全部闪电卖出"}) EXPECT_TRUE(visible(entry)) << entry;
    window->taskMenu()->hide();
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"100001", "100002", "100003"}));

    // A right click on a row brings the task entries back, for that row's task.
    right_click(grid->visualItemRect(grid->item(0, 1)).center());
    EXPECT_TRUE(visible("删除任务"));
    EXPECT_EQ(Globals().SelectedTask().rwxx.rwid, 100001);
    window->taskMenu()->hide();
}

TEST_F(MainWindowCommandTest, WhileADeletionWaitsOtherTradingCommandsAreOffAndACloseWaitsForIt) {
    window->show();
    SelectRow(1);
    window->autoTradingButton()->setText(QString::fromUtf8(kStopTradingCaption));
    bool checked = false;
    // Runs inside the first StopTradingWorker, while the deletion waits for the worker and events
    // are processed.
    whileStopping = [&] {
        checked = true;
        // The wait runs events: what a user could click meanwhile.
        for (const char* name : {"按钮_闪电卖出", "按钮_自动交易", "按钮_区间交易", "按钮_设置", "按钮_提醒",
                                 "按钮_下单记录", "按钮_在线更新"})
            EXPECT_FALSE(Button(name)->isEnabled()) << name;
        EXPECT_TRUE(Button("按钮_刷新")->isEnabled());
        // Each of these calls would add to `calls` if it ran; the list checked after the deletion
        // shows that none did.
        window->HandleFlashSellButton();
        window->ToggleAutoTrading();
        window->DeleteAllTasks();
        window->FlashSellAllTasks();
        window->OpenCreateTaskWindow();
        Choose("闪电卖出");
        // A zero-interval heartbeat otherwise calls CheckTradingThread; no "check" in `calls`
        // shows it stays idle during the wait.
        window->heartbeat()->start(0);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        window->heartbeat()->stop();
        // close returns false and the window stays: the close is held until the deletion ends.
        EXPECT_FALSE(window->close()) << "the close waits for the deletion";
        EXPECT_TRUE(window->isVisible());
    };
    Choose("删除任务");
    ASSERT_TRUE(checked);
    EXPECT_EQ(calls, (std::vector<std::string>{"stop:3", "start:2"})) << "nothing else ran inside the wait";
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{"100001", "100003"}));

    // The held close then goes through by itself as events are processed.
    ProcessUntil([&] { return !window->isVisible(); });
    EXPECT_FALSE(window->isVisible()) << "the close happens once the deletion is done";
    EXPECT_EQ(calls,
              (std::vector<std::string>{"stop:3", "start:2", "stop:2", "close-rows:open", "monitors-stop"}))
        << "the worker stops, then the kept rows are written while data.db is open, then the monitors";
    EXPECT_TRUE(Globals().TaskDatabase().IsShutDown());
    EXPECT_FALSE(Globals().DatabaseWatchRunning());
}

TEST_F(MainWindowCommandTest, ButtonsAndEntriesReachTheirCommands) {
    struct Case {
        const char* control;  // a button, or a menu entry
        std::vector<std::string> calls;
        std::vector<std::string> texts;
    } cases[] = {
        {"按钮_条件单", {}, {}},
        {"按钮_高抛低吸", {}, {}},
        {"按钮_闪电卖出", {"flash-all"}, {}},
        {"按钮_自动交易", {"toggle"}, {}},
        {"按钮_区间交易", {}, {kSetMarketFirstText}},
        {"模拟行情", {"simulator"}, {}},
        {"浏览K线图", {"kline"}, {}},
        {"批量修改交易参数", {}, {kBatchEditNoticeText}},
        {"闪电卖出", {"flash-one"}, {}},
        {"全部闪电卖出", {"flash-all"}, {}},
        {"订单查询", {}, {}},
        {"测试发送短信", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        calls.clear();
        platform::ClearRecordedMessageBoxes();
        SelectRow(1);
        if (std::string_view(c.control).starts_with("按钮_"))
            Button(c.control)->click();
        else
            Choose(c.control);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(Texts(), c.texts);
    }

    // A selection that is no task of the list: the task commands do nothing.
    Globals().SetSelectedTask(Task(424242, "xrp"));
    // A linked account, so the web-page entries have an exchange; an empty RecordedDesktopOpens
    // shows the unlisted selection alone stops them.
    Globals().SetAccount({"币安网", "a", "s"});
    calls.clear();
    for (const char* entry : {"模拟行情", "浏览K线图", "打开网页浏览K线图", "打开浏览器查看委托单",
                              "修改交易参数", "删除任务", "闪电卖出"})
        Choose(entry);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(platform::RecordedDesktopOpens().empty());
    EXPECT_TRUE(Texts().empty());

    // "刷新" writes the rows again.
    window->grid()->setRowCount(0);
    Button("按钮_刷新")->click();
    EXPECT_EQ(GridColumn(15), (std::vector<std::string>{"100001", "100002", "100003"}));

    // The heartbeat asks the engine whether the worker still runs.
    calls.clear();
    window->heartbeat()->start(0);
    ProcessUntil([&] { return !calls.empty(); });
    window->heartbeat()->stop();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "check");
}

TEST_F(MainWindowCommandTest, ExchangePagesOfTheSelectedPair) {
    // The Binance pages take their host from this setting; the other exchanges' addresses come out
    // with no host set here.
    platform::MutableSettings().binance_web_host = "www.binance.com";
    struct Case {
        const char* exchange;
        const char* market;
        const char* orders;
    } cases[] = {
        {"火币网", "https://www.huobi.pro/zh-cn/eth_usdt/exchange/",
         "https://www.huobi.pro/zh-cn/eth_usdt/depth/?trade=exchange"},
        {"币安网", "https://www.binance.com/trade.html?symbol=ETH_USDT",
         "https://www.binance.com/trade.html?symbol=ETH_USDT"},
        {"FCoin网", "https://www.fcoin.com/exchange/eth-usdt", "https://www.fcoin.com/exchange/eth-usdt"},
        {"OKEX网", "https://www.okex.com/market?product=eth_usdt",
         "https://www.okex.com/market?product=eth_usdt"},
    };
    // Row 1 is the eth task, hence eth_usdt in every address; Binance writes the pair in upper
    // case with an underscore, FCoin with a hyphen.
    SelectRow(1);
    for (const Case& c : cases) {
        platform::ClearRecordedDesktopOpens();
        Globals().SetAccount({c.exchange, "a", "s"});
        Choose("打开网页浏览K线图");
        Choose("打开浏览器查看委托单");
        EXPECT_EQ(platform::RecordedDesktopOpens(), (std::vector<std::string>{c.market, c.orders}))
            << c.exchange;
    }
    platform::ClearRecordedDesktopOpens();
    Globals().SetAccount({});
    Choose("打开网页浏览K线图");
    Choose("打开浏览器查看委托单");
    EXPECT_TRUE(platform::RecordedDesktopOpens().empty()) << "no exchange linked: nothing opens";
    // The address builder also works without the window: btc gives BTC_USDT.
    EXPECT_EQ(ExchangePageAddress("币安网", {"btc", "usdt"}, ExchangePage::Market),
              "https://www.binance.com/trade.html?symbol=BTC_USDT");
}

TEST_F(MainWindowCommandTest, ButtonsOpenTheirWindowsModally) {
    struct Case {
        const char* button;
        const char* window;
    } cases[] = {{"按钮_设置", "MarketAccountDialog"},
                 {"按钮_提醒", "SmsReminderDialog"},
                 {"按钮_下单记录", "TradeJournalWindow"}};
    for (const Case& c : cases) {
        QString opened;
        bool modal = false;
        // A null widget leaves `opened` empty, so a click that opens no modal fails the name
        // check.
        OnNextModal([&](QWidget* w) {
            if (!w) return;
            opened = w->objectName();
            modal = w->isModal();
        });
        Button(c.button)->click();
        EXPECT_EQ(opened.toStdString(), c.window);
        EXPECT_TRUE(modal);
    }

    // The settings dialog in its two modes.
    Globals().SetAccount({"火币网", "a", "s"});
    std::string mode;
    OnNextModal([&](QWidget* w) {
        if (auto* d = qobject_cast<TaskSettingsDialog*>(w)) mode = d->mode();
    });
    Button("按钮_区间交易")->click();
    EXPECT_EQ(mode, kCreateTaskMode);
    mode.clear();
    SelectRow(2);
    OnNextModal([&](QWidget* w) {
        if (auto* d = qobject_cast<TaskSettingsDialog*>(w)) mode = d->mode();
    });
    Choose("修改交易参数");
    EXPECT_EQ(mode, kModifyTaskMode);

    // A saved task ends the engine's pauses after its refused orders.
    calls.clear();
    // Pressing OK saves the unchanged task 100003, which reaches the engine as TaskSaved; the
    // streamed box count helps when the save was answered with a box.
    OnNextModal([](QWidget* w) {
        if (w) w->findChild<QPushButton*>(QString::fromUtf8(kOkButtonName))->click();
    });
    Choose("修改交易参数");
    EXPECT_EQ(calls, std::vector<std::string>{"saved:100003"}) << test_support::MessageBoxTexts().size();
}

TEST_F(MainWindowCommandTest, ClearingTheAccountStopsTheMonitorsAndBlanksTheirTexts) {
    Globals().SetAccount({"火币网", "a", "s"});
    window->SetAvailableAssets(QString::fromUtf8("可用资产：12.5 USDT"));
    window->SetStatusPanel(0, "BTC:1");
    // The clear button sits in the dialog 按钮_设置 opens and is clicked from inside that dialog's
    // modal loop.
    OnNextModal([](QWidget* w) {
        if (auto* clear = w ? w->findChild<QPushButton*>(QString::fromUtf8("按钮_清除账户")) : nullptr)
            clear->click();
    });
    Button("按钮_设置")->click();
    // One more pass of events before the results of the clear are read.
    QApplication::processEvents();
    EXPECT_EQ(calls, std::vector<std::string>{"monitors-stop"});
    EXPECT_EQ(Globals().Account(), MarketAccount{});
    EXPECT_EQ(window->findChild<QLabel*>(QString::fromUtf8("透明标签_可用资产"))->text(),
              QString::fromUtf8("可用："));
    EXPECT_TRUE(window->findChild<QLabel*>(QString::fromUtf8("状态条1_0"))->text().isEmpty());
}

TEST_F(MainWindowCommandTest, UpdateCommandLeavesTheProgramNameForTheUpdater) {
    Button("按钮_在线更新")->click();
    // Config.ini lies in the data folder SetUp chose.
    EXPECT_EQ(platform::ReadIniValue((m_dir / "Config.ini").string(), "SoftName", "Name"), "VantorelClient");
}

}  // namespace
}  // namespace vantorel
