// The engine's commands on the main window, with the live engine on a scripted exchange: the
// start/stop state table, a stop inside an order's feedback delay, the re-entrancy rules (one
// worker at most, no order twice), the flash sells and the market simulator.
//
// The UI thread's waits run nested event loops (the Qt pump is installed), so clicks and timers
// reach the window while a command waits, as they would for a user; message boxes are recorded.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "client/engine/flash_sell.h"
#include "client/engine/trading_worker.h"
#include "client/shell/engine_wiring.h"
#include "client/shell/main_window.h"
#include "client/shell/market_simulator.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/shell/task_settings_values.h"
#include "client/store/pending_order_store.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "platform/ui_post.h"
#include "tests/engine/step_fixture.h"
#include "tests/shell/live_ui.h"
#include "tests/support/stored_task.h"
#include "tests/support/task_builder.h"
#include "tests/support/temp_data_folder.h"

namespace vantorel {
namespace {

using test_support::ProcessUntil;

QString Q(const char* text) { return QString::fromUtf8(text); }

// The scripted exchange behind one lock: the engine thread trades on it while the test reads it.
struct SharedScript {
    std::mutex mutex;
    enginetest::ScriptedExchange exchange;
    // Runs on the engine thread inside PlaceOrder, called without the lock (it waits for the UI
    // thread); set and read under it, as the test body sets it while an engine thread may order.
    void SetOnOrder(std::function<void()> hook) {
        std::lock_guard lock(mutex);
        onOrder = std::move(hook);
    }
    std::function<void()> OnOrder() {
        std::lock_guard lock(mutex);
        return onOrder;
    }
    template <typename F>
    auto Locked(F&& f) {
        std::lock_guard lock(mutex);
        return f(exchange);
    }

private:
    std::function<void()> onOrder;
};

class LockedExchange final : public engine::StepExchange {
public:
    explicit LockedExchange(std::shared_ptr<SharedScript> script) : m_script(std::move(script)) {}
    std::string Market() const override {
        return m_script->Locked([](auto& e) { return e.Market(); });
    }
    double QueryTickerPrice(const TradingPair& pair) override {
        return m_script->Locked([&](auto& e) { return e.QueryTickerPrice(pair); });
    }
    std::optional<PositionQuantity> QueryCoinBalance(const TradingPair& pair) override {
        return m_script->Locked([&](auto& e) { return e.QueryCoinBalance(pair); });
    }
    exchanges::OrderOutcome PlaceOrder(const std::string& type, const std::string& amount,
                                       const std::string& price, const TradingPair& pair) override {
        auto outcome = m_script->Locked([&](auto& e) { return e.PlaceOrder(type, amount, price, pair); });
        if (const auto hook = m_script->OnOrder()) hook();
        return outcome;
    }
    exchanges::OrderState ReadOrderState(const exchanges::AskedOrder& order) override {
        return m_script->Locked([&](auto& e) { return e.ReadOrderState(order); });
    }
    std::optional<int32_t> AmountDecimals(const std::string& type, const TradingPair& pair) override {
        return m_script->Locked([&](auto& e) { return e.AmountDecimals(type, pair); });
    }

private:
    std::shared_ptr<SharedScript> m_script;
};

// A running range task on btc_usdt at 8 (range 2..10) that buys 1 after a 10 % fall, market
// orders, fills confirmed.
TaskRecord TradingTask(int32_t id) {
    TaskRecord t = enginetest::BaseTask();
    t.rwxx.rwid = id;
    t.rwxx.bz_tj = "btc_usdt";
    return t;
}

class TradingCommandsTest : public ::testing::Test {
public:
    void SetUp() override {
        platform::MutableSettings().data_dir = m_folder.path();
        script->Locked([](auto& e) {
            e.market = kBinanceName;
            e.price = 8;
            e.holding = PositionQuantity{3, 0, 3};
        });

        Database db;
        ASSERT_TRUE(OpenAndPrepare(db, m_folder.file("data.db")));
        for (int32_t id : {100001, 100002}) ASSERT_TRUE(InsertTaskRow(db, TradingTask(id)));
        db.Shutdown();

        InitGlobals();
        Globals().SetAccount({kBinanceName, "K", "S"});
        window = std::make_unique<MainWindow>();
        SetTheMainWindow(window.get());
        wiring = &ConnectEngine(*window, {[script = script](const exchanges::ExchangeAccount&) {
            return std::make_unique<LockedExchange>(script);
        }, {}});
        window->InitMainWindow();
        ProcessUntil([&] { return window->grid()->rowCount() == 2; });
    }
    void TearDown() override {
        window.reset();
        SetTheMainWindow(nullptr);
        FreeGlobals();
        Services() = ShellServices{};
    }
    QPushButton* Button(const char* name) { return window->findChild<QPushButton*>(Q(name)); }
    void Choose(const char* entry) {
        QAction* action = window->taskMenu()->findChild<QAction*>(Q(entry));
        ASSERT_NE(action, nullptr) << entry;
        action->trigger();
    }
    void SelectRow(int row) {
        window->grid()->setCurrentCell(row, 1);
        ASSERT_TRUE(window->grid()->SelectCurrentTask());
    }
    static std::vector<std::string> Told() {
        std::vector<std::string> texts;
        for (const auto& call : platform::RecordedMessageBoxes()) texts.push_back(call.text);
        return texts;
    }
    size_t Orders() {
        return script->Locked([](auto& e) { return e.orders.size(); });
    }
    engine::TradingController& engine() { return wiring->controller(); }
    std::string Caption() { return window->autoTradingButton()->text().toStdString(); }
    // Single_record rows as "attribute/status".
    std::vector<std::string> JournalRows() {
        std::vector<std::string> rows;
        auto set = QueryTable(Globals().TaskDatabase(),
                              "SELECT attribute, Transaction_status FROM Single_record ORDER BY id");
        if (!set) return {"<no query>"};
        for (set->NextRow(); !set->End(); set->NextRow())
            rows.push_back(set->FieldText("attribute") + "/" + set->FieldText("Transaction_status"));
        return rows;
    }
    // The stored task row of `rwid`, read back as the loader would.
    std::optional<TaskRecord> StoredTask(int32_t rwid) {
        return test_support::StoredTask(Globals().TaskDatabase(), rwid);
    }

    // Runs first in every wait of a thread other than the UI thread (the worker's, the database
    // watch's), on that thread. The test body sets it on the UI thread meanwhile: behind a lock, and
    // called outside it so a hook that waits for the UI thread never holds it up.
    void SetOnWait(std::function<void(int64_t)> hook) {
        std::lock_guard lock(m_on_wait_mutex);
        m_on_wait = std::move(hook);
    }

    test_support::TempFolder m_folder{"vantorel-trading"};
    std::mutex m_on_wait_mutex;
    std::function<void(int64_t)> m_on_wait;
    test_support::LiveUi m_live{[this](int64_t ms) {
        std::function<void(int64_t)> hook;
        {
            std::lock_guard lock(m_on_wait_mutex);
            hook = m_on_wait;
        }
        if (hook) hook(ms);
    }};
    std::shared_ptr<SharedScript> script = std::make_shared<SharedScript>();
    std::unique_ptr<MainWindow> window;
    EngineWiring* wiring = nullptr;
};

// --- Start and stop ------------------------------------------------------------------------------

struct StateRow {
    const char* name;
    std::function<void(TradingCommandsTest&)> act;
    std::vector<std::string> told;
    const char* caption;
    int32_t on;
    int32_t stopped;
    int heartbeat;  // ms; 0: not running
    bool worker;
    size_t tasks;
};

void PrintTo(const StateRow& row, std::ostream* os) { *os << row.name; }

class TradingStateTest : public TradingCommandsTest, public ::testing::WithParamInterface<StateRow> {};

TEST_P(TradingStateTest, CaptionFlagsHeartbeatAndWorkerAgree) {
    const StateRow& row = GetParam();
    script->Locked(
        [](auto& e) { e.price = 8.4; });  // between the buy and sell triggers: passes step, nothing trades
    row.act(*this);
    EXPECT_EQ(Told(), row.told);
    EXPECT_EQ(Caption(), row.caption);
    EXPECT_EQ(Globals().AutoTradingOn.load(), row.on);
    EXPECT_EQ(Globals().AutoTradingStopped.load(), row.stopped);
    EXPECT_EQ(window->heartbeat()->isActive() ? window->heartbeat()->interval() : 0, row.heartbeat);
    EXPECT_EQ(engine().WorkerRunning(), row.worker);
    EXPECT_EQ(Globals().TaskCount(), row.tasks);
    if (row.worker) {
        // The worker trades: a pass prices the running tasks.
        const int32_t before = script->Locked([](auto& e) { return e.balance_reads; });
        EXPECT_TRUE(
            ProcessUntil([&] { return script->Locked([](auto& e) { return e.balance_reads; }) > before; }));
    }
    EXPECT_EQ(Orders(), 0u);
}

const std::vector<std::string> kStartTold = {engine::kStartTradingNotice};

INSTANTIATE_TEST_SUITE_P(Rows, TradingStateTest,
                         ::testing::Values(StateRow{"Start",
                                                    [](auto& t) { t.Button("按钮_自动交易")->click(); },
                                                    kStartTold, "停止交易", 1, 0, 30000, true, 2},
                                           StateRow{"Stop",
                                                    [](auto& t) {
                                                        t.Button("按钮_自动交易")->click();
                                                        t.Button("按钮_自动交易")->click();
                                                    },
                                                    kStartTold, "自动交易", 0, 1, 0, false, 2},
                                           StateRow{"RestartAfterADeletion",
                                                    [](auto& t) {
                                                        t.Button("按钮_自动交易")->click();
                                                        t.SelectRow(0);
                                                        t.Choose("删除任务");
                                                    },
                                                    kStartTold, "停止交易", 1, 0, 30000, true, 1},
                                           StateRow{"StartWithNoExchange",
                                                    [](auto& t) {
                                                        Globals().SetAccount({});
                                                        t.Button("按钮_自动交易")->click();
                                                    },
                                                    {"请设置交易市场！"},
                                                    "自动交易",
                                                    0,
                                                    1,
                                                    0,
                                                    false,
                                                    2}),
                         [](const auto& info) { return std::string(info.param.name); });

// No one waits for an order's fill in the pass: a stop right after the orders left finds them in
// flight with their ids, names them, and a restart asks about them instead of ordering again.
TEST_F(TradingCommandsTest, AStopWithOrdersInFlightNamesThemAndARestartFollowsThemWithoutRepeating) {
    script->Locked([](auto& e) { e.price = 7.2; });  // 10 % below the last trade: one buy each
    Button("按钮_自动交易")->click();
    const auto in_flight = [] {
        const auto orders = PendingOrders(Globals().TaskDatabase());
        return !orders.empty() && std::all_of(orders.begin(), orders.end(), [](const auto& o) { return o.InFlight(); });
    };
    ASSERT_TRUE(ProcessUntil([&] { return Orders() >= 1 && in_flight(); }));
    platform::ClearRecordedMessageBoxes();
    Button("按钮_自动交易")->click();  // stop
    EXPECT_FALSE(engine().WorkerRunning());
    EXPECT_EQ(Caption(), "自动交易");
    const size_t placed = Orders();
    const auto told = Told();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind(engine::kOrdersOpenAtStopText, 0), 0u) << told[0];
    EXPECT_NE(told[0].find("\n币安网 btc_usdt（订单号：order-1）"), std::string::npos) << told[0];
    EXPECT_EQ(JournalRows().at(0), "市价买入/未知");
    EXPECT_EQ(StoredTask(100001)->ymcs, 0) << "in flight: it counts once its fill is read";

    // A restart from data.db (the program's next start) and trading again: the order is asked
    // about and found filled; the price has not moved, so nothing is bought again.
    Globals().OrderFeedbackDelay = 0;
    Globals().ClearTaskList();
    ASSERT_TRUE(LoadTasks(Globals()));
    Button("按钮_自动交易")->click();
    ASSERT_TRUE(ProcessUntil([&] { return StoredTask(100001)->ymcs == 1; }));
    Button("按钮_自动交易")->click();
    EXPECT_EQ(JournalRows().at(0), "市价买入/完全成交");
    EXPECT_EQ(StoredTask(100001)->sccjj, 7.2);
    EXPECT_LE(Orders(), 2u) << "one order per task, none again";
    EXPECT_GE(Orders(), placed);
}

TEST_F(TradingCommandsTest, AClosingWithAnOrderInFlightNamesIt) {
    script->Locked([](auto& e) { e.price = 7.2; });
    SelectRow(0);
    QTimer::singleShot(0, [] {
        auto* simulator = qobject_cast<MarketSimulator*>(QApplication::activeModalWidget());
        ASSERT_NE(simulator, nullptr);
        simulator->findChild<QLineEdit*>(Q("编辑框_模拟价格"))->setText("7.2");
        simulator->findChild<QPushButton*>(Q("按钮1"))->click();  // a buy, in flight
        simulator->close();
    });
    Choose("模拟行情");
    ASSERT_EQ(Orders(), 1u);
    platform::ClearRecordedMessageBoxes();
    window->close();
    EXPECT_EQ(Told(), std::vector<std::string>{std::string(engine::kOrdersOpenAtCloseText) +
                                               "\n币安网 btc_usdt（订单号：order-1）"});
}

// --- One command at a time -----------------------------------------------------------------------

struct ReentryRow {
    const char* name;
    // Starts the command under test.
    std::function<void(TradingCommandsTest&)> command;
    // Tried while the command waits for the engine thread (on the UI thread).
    std::function<void(TradingCommandsTest&)> meanwhile;
    size_t orders;  // orders placed in all
};

void PrintTo(const ReentryRow& row, std::ostream* os) { *os << row.name; }

class ReentryTest : public TradingCommandsTest, public ::testing::WithParamInterface<ReentryRow> {};

TEST_P(ReentryTest, OneWorkerAtMostAndNoOrderTwice) {
    const ReentryRow& row = GetParam();
    bool tried = false;
    bool worker_meanwhile = false;
    script->SetOnOrder([&] {
        // On the engine thread, inside the command's order: the UI thread is waiting for it and
        // runs the user's click.
        std::atomic<bool> done{false};
        platform::PostToUi([&] {
            if (!tried) {
                tried = true;
                row.meanwhile(*this);
                worker_meanwhile = engine().WorkerRunning();
            }
            done = true;
        });
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    row.command(*this);
    script->SetOnOrder(nullptr);
    ProcessUntil([&] { return !window->TradingCommandRunning(); });

    EXPECT_TRUE(tried);
    EXPECT_FALSE(worker_meanwhile) << "no worker runs beside the command";
    EXPECT_EQ(Orders(), row.orders);
    EXPECT_EQ(Globals().TaskCount(), 2u) << "TaskList was not emptied under the command";
    EXPECT_EQ(Caption(), "自动交易");
    EXPECT_FALSE(engine().WorkerRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReentryTest,
    ::testing::Values(ReentryRow{"AutoClickDuringAFlashSell",
                                 [](auto& t) {
                                     t.SelectRow(0);
                                     t.Choose("闪电卖出");
                                 },
                                 [](auto& t) { t.Button("按钮_自动交易")->click(); }, 1},
                      ReentryRow{"SecondFlashSellClick", [](auto& t) { t.Button("按钮_闪电卖出")->click(); },
                                 [](auto& t) {
                                     t.Button("按钮_闪电卖出")->click();
                                     t.Choose("全部闪电卖出");
                                 },
                                 2},
                      ReentryRow{"DeletionDuringASellAll", [](auto& t) { t.Choose("全部闪电卖出"); },
                                 [](auto& t) { t.Choose("全部删除任务"); }, 2},
                      ReentryRow{
                          "SimulatorPressDuringAStep",
                          [](auto& t) {
                              t.SelectRow(0);
                              QTimer::singleShot(0, [&t] {
                                  auto* simulator =
                                      qobject_cast<MarketSimulator*>(QApplication::activeModalWidget());
                                  ASSERT_NE(simulator, nullptr);
                                  simulator->findChild<QLineEdit*>(Q("编辑框_模拟价格"))->setText("7.2");
                                  simulator->findChild<QPushButton*>(Q("按钮1"))->click();
                                  simulator->close();
                              });
                              t.Choose("模拟行情");
                          },
                          [](auto&) {
                              auto* simulator =
                                  qobject_cast<MarketSimulator*>(QApplication::activeModalWidget());
                              ASSERT_NE(simulator, nullptr);
                              simulator->findChild<QPushButton*>(Q("按钮1"))->click();
                          },
                          1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Flash sells -----------------------------------------------------------------------------------

TEST_F(TradingCommandsTest, FlashSellsRefuseWithoutAnExchangeAndSellAllRestartsTheWorker) {
    Globals().SetAccount({});
    SelectRow(0);
    Choose("闪电卖出");
    Button("按钮_闪电卖出")->click();
    EXPECT_EQ(Told(), (std::vector<std::string>{"请设置交易市场！", "请设置交易市场！"}));
    EXPECT_EQ(Orders(), 0u);

    platform::ClearRecordedMessageBoxes();
    Globals().SetAccount({kBinanceName, "K", "S"});
    script->Locked([](auto& e) {
        e.price = 8.4;
        e.outcomes = {enginetest::Accepted("1"), enginetest::Refused("余额不足")};
    });
    Button("按钮_自动交易")->click();
    Button("按钮_闪电卖出")->click();
    // One box at the end; not "all sold" when a sale was refused.
    EXPECT_EQ(Told(), (std::vector<std::string>{engine::kStartTradingNotice,
                                                "全部闪电卖出未能全部完成：\n交易所已接受：1\n交易所拒绝：1\n"
                                                "状态未知，请到交易所核实：0\n无可卖数量：0\n"
                                                "无法读取可用数量：0\n记录请查看下单记录！"}));
    EXPECT_EQ(JournalRows(), (std::vector<std::string>{"闪电卖出/完全成交", "闪电卖出/未成交"}));
    EXPECT_TRUE(engine().WorkerRunning()) << "trading was on: the worker runs again";
    EXPECT_EQ(Globals().AutoTradingOn.load(), 1);
    Button("按钮_自动交易")->click();
}

// --- The market simulator -------------------------------------------------------------------------

TEST_F(TradingCommandsTest, TheSimulatorStepsTheTaskAtTheTypedPriceAndTellsOfRealOrders) {
    Globals().OrderFeedbackDelay = 0;  // the second press asks about the first one's order
    SelectRow(0);
    QString notice;
    QTimer::singleShot(0, [&] {
        auto* simulator = qobject_cast<MarketSimulator*>(QApplication::activeModalWidget());
        ASSERT_NE(simulator, nullptr);
        EXPECT_EQ(simulator->windowTitle(), Q("模拟行情"));
        notice = simulator->findChild<QLabel*>(Q("标签_真实订单"))->text();
        simulator->findChild<QLineEdit*>(Q("编辑框_模拟价格"))->setText("7.2");
        simulator->findChild<QPushButton*>(Q("按钮1"))->click();
        simulator->findChild<QPushButton*>(Q("按钮1"))->click();
        EXPECT_EQ(Globals().FindTask(100001)->rwxx.rwzt, 0) << "out of the worker's passes while open";
        simulator->close();
    });
    Choose("模拟行情");
    EXPECT_EQ(notice, Q(kRealOrdersNotice));
    EXPECT_EQ(Orders(), 1u);
    EXPECT_EQ(JournalRows(), std::vector<std::string>{"市价买入/完全成交"});
    EXPECT_EQ(Globals().FindTask(100001)->ymcs, 1);
    EXPECT_EQ(Globals().FindTask(100001)->rwxx.rwzt, 1) << "running again, as before";
    EXPECT_EQ(StoredTask(100001)->ymcs, 1) << "the order is counted in data.db";
    EXPECT_EQ(window->grid()->item(0, 8)->text(), "7.2") << "the grid shows the step's price";
}

TEST_F(TradingCommandsTest, ARefusedBuyPausesTheTaskUntilItsSettingsAreSaved) {
    Globals().OrderFeedbackDelay = 0;  // a press after an accepted buy asks about it
    script->Locked([](auto& e) { e.outcomes = {enginetest::Refused("账户余额不足")}; });
    SelectRow(0);
    // Two presses at a price that buys: the second falls in the pause after the refusal.
    auto press_twice = [this] {
        QTimer::singleShot(0, [] {
            auto* simulator = qobject_cast<MarketSimulator*>(QApplication::activeModalWidget());
            ASSERT_NE(simulator, nullptr);
            simulator->findChild<QLineEdit*>(Q("编辑框_模拟价格"))->setText("7.2");
            simulator->findChild<QPushButton*>(Q("按钮1"))->click();
            simulator->findChild<QPushButton*>(Q("按钮1"))->click();
            simulator->close();
        });
        Choose("模拟行情");
    };
    press_twice();
    EXPECT_EQ(Orders(), 1u) << "no second buy within the pause";
    EXPECT_EQ(JournalRows(), std::vector<std::string>{"市价买入/余额不足"});

    // Saving the task in its settings ends the pause.
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPushButton*>(Q(kOkButtonName))->click();
    });
    Choose("修改交易参数");
    SelectRow(0);
    press_twice();
    EXPECT_EQ(Orders(), 2u) << "one buy at once, the next one accepted";
    EXPECT_EQ(JournalRows(), (std::vector<std::string>{"市价买入/余额不足", "市价买入/完全成交"}));
}

}  // namespace
}  // namespace vantorel
