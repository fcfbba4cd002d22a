// Trading on a disk that fills up, as a user sees it: the main window trades two tasks against the
// fake Huobi on loopback, with data.db on a disk that becomes full while the first order is out.
// Trading stops after that first failed write, no further order reaches the exchange, the user is
// told once which rows are unsaved and why, the commands that place orders (automatic trading,
// flash sell, the simulator) refuse, and once space returns the rows appear in data.db; a close
// before that says which rows are lost, the task rows of steps that ordered nothing included. A start
// on a full disk with an order the last run left in flight says it cannot settle it, and nothing is
// ordered until it is settled.
//
// The disk is a small tmpfs mounted for the test where that works, and SQLite's own failure path
// (a VFS answering SQLITE_FULL) everywhere (tests/support/fillable_disk.h).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidgetItem>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/engine/live_exchange.h"
#include "client/engine/live_order_records.h"
#include "client/engine/trading_worker.h"
#include "client/exchanges/exchange_state.h"
#include "client/shell/engine_wiring.h"
#include "client/shell/main_window.h"
#include "client/shell/market_simulator.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/store/journal_store.h"
#include "client/store/pending_order_store.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/shell/live_ui.h"
#include "tests/support/after_order_exchange.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/fillable_disk.h"
#include "tests/support/task_builder.h"

namespace vantorel {
namespace {

using test_support::DiskKind;
using test_support::ProcessUntil;

QString Q(const char* text) { return QString::fromUtf8(text); }

const std::string kUnsavedRows =
    "\n下单记录：火币网 btc_usdt 限价买入（未知）\n任务记录：任务100001（btc_usdt）";

class UnsavedRecordsTest : public ::testing::TestWithParam<DiskKind> {
public:
    void SetUp() override {
        if (!disk.Available()) GTEST_SKIP() << "no tmpfs can be mounted here";
        scope.Use(huobi);
        huobi.AddKey("K", "S");
        fakes::ServeBtcUsdtAfterAFall(huobi, fakes::kBtcUsdtTerms[0]);

        platform::MutableSettings().data_dir = disk.path();
        Database db;
        ASSERT_TRUE(OpenAndPrepare(db, disk.file("data.db")));
        Seed(db);
        db.Shutdown();
        BeforeStart();

        InitGlobals();
        Globals().SetAccount({kHuobiName, "K", "S"});
        window = std::make_unique<MainWindow>();
        SetTheMainWindow(window.get());
        engine = &ConnectEngine(*window, {[this](const exchanges::ExchangeAccount& account) {
            // The disk fills up while the first order is out.
            return std::make_unique<test_support::AfterOrderExchange>(
                std::make_unique<engine::LiveExchange>(account), [this] {
                    if (filled.exchange(true)) return;
                    disk.Fill();
                    huobi.SetBalances({{"btc", "0.6234"}, {"usdt", "9197.8"}});  // the coins bought
                });
        }, {}});
        window->InitMainWindow();
        ASSERT_TRUE(ProcessUntil([&] { return window->grid()->rowCount() == 2; }));
    }
    void TearDown() override {
        if (window) {
            window->close();
            window.reset();
        }
        SetTheMainWindow(nullptr);
        FreeGlobals();
        Services() = ShellServices{};
        exchanges::ResetExchangeState();
    }

    // What data.db holds at start: two tasks whose price has fallen far enough: each buys 0.1234.
    virtual void Seed(Database& db) {
        for (int32_t id : {100001, 100002})
            ASSERT_TRUE(InsertTaskRow(db, test_support::PriceFallTask(id, 0.1234)));
    }
    // Runs after data.db is made, before the client starts.
    virtual void BeforeStart() {}

    QPushButton* Button(const char* name) { return window->findChild<QPushButton*>(Q(name)); }
    std::string Caption() { return window->autoTradingButton()->text().toStdString(); }
    static std::vector<std::string> Told() {
        std::vector<std::string> texts;
        for (const auto& call : platform::RecordedMessageBoxes()) texts.push_back(call.text);
        return texts;
    }
    // Processes events for `ms` real milliseconds.
    static void Spend(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        ProcessUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }
    // Each command that places an order, on the second task: all of them refuse.
    void TryEveryOrderingCommand() {
        Button("按钮_闪电卖出")->click();
        Button("按钮_自动交易")->click();
        window->grid()->setCurrentCell(1, 1);
        ASSERT_TRUE(window->grid()->SelectCurrentTask());
        QTimer::singleShot(0, [] {
            auto* simulator = qobject_cast<MarketSimulator*>(QApplication::activeModalWidget());
            ASSERT_NE(simulator, nullptr);
            simulator->findChild<QLineEdit*>(Q("编辑框_模拟价格"))->setText("6500");
            simulator->findChild<QPushButton*>(Q("按钮1"))->click();
            simulator->close();
        });
        window->taskMenu()->findChild<QAction*>(Q("模拟行情"))->trigger();
    }
    // Starts trading and waits until the first order's rows could not be written.
    void TradeUntilTheDiskIsFull() {
        Button("按钮_自动交易")->click();
        ASSERT_TRUE(ProcessUntil([&] { return Told().size() == 2; })) << "no box after the failed write";
        ASSERT_TRUE(ProcessUntil([&] { return !engine->controller().thread().Running(); }));
    }

    test_support::FillableDisk disk{GetParam()};  // outlives everything that opens data.db
    std::atomic<bool> filled{false};
    fakes::FakeHuobi huobi;
    fakes::FakeExchangeScope scope;
    test_support::LiveUi live;
    std::unique_ptr<MainWindow> window;
    EngineWiring* engine = nullptr;
};

TEST_P(UnsavedRecordsTest, TradingStopsAtTheFirstFailedWriteAndTheRowsAppearOnceSpaceReturns) {
    TradeUntilTheDiskIsFull();
    const std::string failure =
        "以下记录未能写入data.db（磁盘已满）：" + kUnsavedRows +
        "\n这些记录暂存在内存中，能写入时会自动补写；补写之前不能下单。\n自动交易已停止！";
    EXPECT_EQ(Told(), (std::vector<std::string>{engine::kStartTradingNotice, failure}));
    EXPECT_EQ(Caption(), "自动交易");
    EXPECT_EQ(Globals().AutoTradingOn.load(), 0);
    EXPECT_EQ(Globals().AutoTradingStopped.load(), 1);
    EXPECT_FALSE(window->heartbeat()->isActive());
    EXPECT_TRUE(engine->RecordsUnsaved());

    // Before the order left it was on record: the journal row says so and the task counts it.
    Database& db = Globals().TaskDatabase();
    auto journal = SelectJournalRows(db).rows;
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].row.status, "未知");
    EXPECT_EQ(PendingOrders(db).size(), 1u);

    // A failed retry or two later: still one order and one box; the commands that order refuse.
    Spend(3500);
    const std::string refusal = engine::kUnsavedRefusalText + kUnsavedRows;
    TryEveryOrderingCommand();
    EXPECT_EQ(Told(),
              (std::vector<std::string>{engine::kStartTradingNotice, failure, refusal, refusal, refusal}));
    EXPECT_EQ(Caption(), "自动交易");
    EXPECT_EQ(huobi.Orders().size(), 1u) << "no further order reached the exchange";

    disk.Free();
    ASSERT_TRUE(ProcessUntil([&] { return !engine->RecordsUnsaved(); }));
    journal = SelectJournalRows(db).rows;
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].row.status, "未知");
    EXPECT_EQ(journal[0].row.content.rfind("第1次买入，买入量为0.1234,当前价格：6500.1234", 0), 0u);
    ASSERT_EQ(PendingOrders(db).size(), 1u);
    EXPECT_TRUE(PendingOrders(db)[0].InFlight()) << "in flight with its id";
    auto stored = QueryTable(db, "SELECT ymcs, sl FROM Task WHERE rwid = '100001'");
    ASSERT_TRUE(stored);
    stored->NextRow();
    EXPECT_EQ(stored->FieldText("ymcs"), "0");
    // The pass takes its orders off the balance it shares; the bought coins come with a later read.
    EXPECT_EQ(stored->FieldText("sl"), "0.5_0.5_0") << "with the holding the pass read";
    EXPECT_EQ(Told().size(), 5u) << "nothing more is said";

    // The records written, trading goes on: the order is asked about and counted, the second task
    // buys.
    Button("按钮_自动交易")->click();
    EXPECT_TRUE(ProcessUntil([&] {
        return huobi.Orders().size() == 2 && SelectJournalRows(db).rows.at(0).row.status == "完全成交";
    }));
    Button("按钮_自动交易")->click();
    EXPECT_EQ(huobi.Orders().size(), 2u);
    EXPECT_EQ(SelectJournalRows(db).rows.at(0).row.status, "完全成交");
}

TEST_P(UnsavedRecordsTest, AClosingThatCannotWriteTheRowsSaysWhichAreLost) {
    TradeUntilTheDiskIsFull();
    platform::ClearRecordedMessageBoxes();
    window->close();
    EXPECT_EQ(Told(), std::vector<std::string>{engine::kUnsavedAtCloseText + kUnsavedRows});
    EXPECT_TRUE(Globals().TaskDatabase().IsShutDown());
    window.reset();
}

// Steps that place no order: the rows a pass could not write are named at the close as well.
class QuietRowsTest : public UnsavedRecordsTest {
public:
    void Seed(Database& db) override {
        for (int32_t id : {100001, 100002}) {
            TaskRecord task = test_support::PriceFallTask(id, 0.1234);
            task.sccjj = task.zgwj = task.zdwj = 6600;  // the price has not fallen far enough to buy
            ASSERT_TRUE(InsertTaskRow(db, task));
        }
    }
};

TEST_P(QuietRowsTest, AClosingNamesTheTaskRowsAPassCouldNotWrite) {
    filled = true;  // nothing fills the disk at an order: it is full from the first pass on
    disk.Fill();
    Button("按钮_自动交易")->click();
    // A pass has stepped both tasks at the new price (the grid shows it once the pass is over).
    ASSERT_TRUE(ProcessUntil([&] {
        QTableWidgetItem* price = window->grid()->item(1, 8);
        return price && price->text() == "6500.1234";
    }));
    Button("按钮_自动交易")->click();
    EXPECT_TRUE(huobi.Orders().empty());
    EXPECT_FALSE(engine->RecordsUnsaved()) << "rows of quiet steps keep no order back";
    platform::ClearRecordedMessageBoxes();
    window->close();
    EXPECT_EQ(Told(), std::vector<std::string>{
                          std::string(kTaskRowsLostAtCloseText) +
                          "\n任务记录：任务100001（btc_usdt）\n任务记录：任务100002（btc_usdt）"});
    window.reset();
}

// A start on a full disk with an order the last run sent and never heard of again: the start says
// that it could not be settled, nothing is ordered until it is, and it is settled once space returns.
class StartOnAFullDiskTest : public UnsavedRecordsTest {
public:
    static constexpr const char* kSent =
        "第1次买入，买入量为0.1234,当前价格：6500，订单已发出，等待交易所应答";
    static constexpr const char* kInterrupted =
        "第1次买入，买入量为0.1234,当前价格：6500，程序在交易所应答前结束";
    void Seed(Database& db) override {
        UnsavedRecordsTest::Seed(db);
        PendingOrder order;
        order.rwid = 100001;
        order.orderType = "buy-limit";
        order.amount = "0.1234";
        order.price = "6500";
        order.interruptedContent = kInterrupted;
        ASSERT_TRUE(RecordOrderSent(db, {kHuobiName, "btc_usdt", "区间交易", "限价买入", kSent, "未知"},
                                    order, nullptr));
    }
    void BeforeStart() override {
        filled = true;  // full before the start, and not again at the first order
        disk.Fill();
    }
};

TEST_P(StartOnAFullDiskTest, NothingIsOrderedUntilTheLastRunsOrdersAreSettled) {
    const std::string told = std::string(kRecoveryFailedText) + "（磁盘已满）" + kRecoveryRetryText;
    EXPECT_EQ(Told(), std::vector<std::string>{told});
    EXPECT_TRUE(engine->RecoveryPending());

    // A failed retry or two later, every command that orders refuses.
    Spend(3500);
    TryEveryOrderingCommand();
    EXPECT_EQ(Told(), (std::vector<std::string>{told, kRecoveryPendingRefusalText,
                                                kRecoveryPendingRefusalText, kRecoveryPendingRefusalText}));
    EXPECT_EQ(Caption(), "自动交易");
    EXPECT_TRUE(huobi.Orders().empty());
    Database& db = Globals().TaskDatabase();
    EXPECT_EQ(PendingOrders(db).size(), 1u);

    disk.Free();
    ASSERT_TRUE(ProcessUntil([&] { return !engine->RecoveryPending(); }));
    EXPECT_TRUE(PendingOrders(db).empty());
    const auto journal = SelectJournalRows(db).rows;
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].row.content, kInterrupted);
    EXPECT_EQ(journal[0].row.status, "未知");
    EXPECT_EQ(Told().size(), 4u) << "nothing more is said";

    // Settled, trading goes on.
    Button("按钮_自动交易")->click();
    EXPECT_TRUE(ProcessUntil([&] { return !huobi.Orders().empty(); }));
    Button("按钮_自动交易")->click();
}

const auto kDisks = ::testing::Values(DiskKind::kTmpfs, DiskKind::kSqliteVfs);
std::string DiskName(const ::testing::TestParamInfo<DiskKind>& info) {
    return info.param == DiskKind::kTmpfs ? "Tmpfs" : "SqliteVfs";
}
INSTANTIATE_TEST_SUITE_P(Disks, UnsavedRecordsTest, kDisks, DiskName);
INSTANTIATE_TEST_SUITE_P(Disks, QuietRowsTest, kDisks, DiskName);
// On a tmpfs that is full already, data.db's write-ahead log cannot be made: the start cannot open
// the file at all (its own box). SQLite's failure path opens it and fails the writes.
INSTANTIATE_TEST_SUITE_P(Disks, StartOnAFullDiskTest, ::testing::Values(DiskKind::kSqliteVfs), DiskName);

}  // namespace
}  // namespace vantorel
