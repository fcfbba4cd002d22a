// SIGTERM closes the client as a window close does: the worker stops and is joined before the
// database closes, and a modal window of a trading command goes first. During the start it closes
// the start's boxes, the one open and every later one, and the start ends for the program to close.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>

#include "client/engine/live_order_records.h"
#include "client/engine/trading_worker.h"
#include "client/shell/engine_wiring.h"
#include "client/shell/main_window.h"
#include "client/shell/market_simulator.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/shell/termination.h"
#include "client/shell/trading_commands.h"
#include "client/store/pending_order_store.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/settings.h"
#include "tests/engine/step_fixture.h"
#include "tests/shell/live_ui.h"
#include "tests/support/message_boxes.h"
#include "tests/support/temp_data_folder.h"

namespace vantorel {
namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }
using test_support::ProcessUntil;

// An exchange at a price that trades nothing; its reads note whether the database was still open.
class WatchingExchange final : public engine::StepExchange {
public:
    std::string Market() const override { return kBinanceName; }
    double QueryTickerPrice(const TradingPair&) override {
        if (Globals().TaskDatabase().IsShutDown()) readAfterClose = true;
        return 8.4;
    }
    std::optional<PositionQuantity> QueryCoinBalance(const TradingPair&) override {
        ++reads;
        if (signalAtBalanceRead.exchange(0) != 0) ::raise(SIGTERM);
        const double held = holding.load();
        return PositionQuantity{held, 0, held};
    }
    exchanges::OrderOutcome PlaceOrder(const std::string&, const std::string&, const std::string&,
                                       const TradingPair&) override {
        if (signalAtOrder.exchange(0) != 0) ::raise(SIGTERM);
        return acceptOrders ? enginetest::Accepted("888") : enginetest::Refused("no");
    }
    exchanges::OrderState ReadOrderState(const exchanges::AskedOrder&) override {
        ++stateReads;
        return {};
    }
    std::optional<int32_t> AmountDecimals(const std::string&, const TradingPair&) override { return 4; }

    // Back to a quiet exchange (each test's start).
    static void Reset() {
        readAfterClose = false;
        signalAtBalanceRead = 0;
        signalAtOrder = 0;
        acceptOrders = false;
        holding = 0;
        stateReads = 0;
    }

    static inline std::atomic<bool> readAfterClose{false};
    static inline std::atomic<int> reads{0};
    // Non-zero: the next balance read, or order, raises SIGTERM (a signal in the middle of a command).
    static inline std::atomic<int> signalAtBalanceRead{0};
    static inline std::atomic<int> signalAtOrder{0};
    // Orders accepted as "888" (else refused), the coins every balance read holds, state reads made.
    static inline std::atomic<bool> acceptOrders{false};
    static inline std::atomic<double> holding{0};
    static inline std::atomic<int> stateReads{0};
};

class TerminationTest : public ::testing::Test {
protected:
    void SetUp() override {
        WatchingExchange::Reset();
        platform::MutableSettings().data_dir = m_folder.path();
        Database db;
        ASSERT_TRUE(OpenAndPrepare(db, m_folder.file("data.db")));
        TaskRecord task = enginetest::BaseTask();
        task.rwxx.rwid = 100001;
        ASSERT_TRUE(InsertTaskRow(db, task));
        if (m_order_in_flight) {
            // Accepted by the exchange as id 777, not ended: a close names it.
            PendingOrder order;
            order.rwid = task.rwxx.rwid;
            order.market = kBinanceName;
            order.pair = task.bz;
            order.orderType = "buy-limit";
            order.amount = "1";
            order.price = "8";
            order.interruptedContent = "中断";
            const auto key = RecordOrderSent(
                db, {kBinanceName, "btc_usdt", "区间交易", "限价买入", "已发出", "未知"}, order, nullptr);
            ASSERT_TRUE(key);
            order.key = *key;
            order.orderId = "777";
            order.filledContent = "成交";
            order.unfilledContent = "未成交";
            ASSERT_TRUE(RecordOrderInFlight(db, order, "等待成交", nullptr));
        }
        db.Shutdown();

        InitGlobals();
        Globals().SetAccount({kBinanceName, "K", "S"});
        window = std::make_unique<MainWindow>();
        SetTheMainWindow(window.get());
        engine = &ConnectEngine(
            *window,
            {[](const exchanges::ExchangeAccount&) { return std::make_unique<WatchingExchange>(); }, {}, {}});
        window->show();
        window->InitMainWindow();
        ASSERT_TRUE(ProcessUntil([&] { return window->grid()->rowCount() == 1; }));
        InstallTerminationHandler();
    }
    void TearDown() override {
        UninstallTerminationHandler();
        window.reset();
        SetTheMainWindow(nullptr);
        FreeGlobals();
        Services() = ShellServices{};
    }

    bool m_order_in_flight = false;
    test_support::TempFolder m_folder{"vantorel-sigterm"};
    test_support::LiveUi m_live;
    std::unique_ptr<MainWindow> window;
    EngineWiring* engine = nullptr;
};

// SIGTERM, and Ctrl-C (SIGINT) or a closed terminal (SIGHUP) for a client started from a shell.
class TerminationSignalTest : public TerminationTest, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationSignalTest, TheSignalStopsTheWorkerBeforeTheDatabaseCloses) {
    window->findChild<QPushButton*>(Q("按钮_自动交易"))->click();
    ASSERT_TRUE(engine->controller().WorkerRunning());
    const int before = WatchingExchange::reads;
    ASSERT_TRUE(ProcessUntil([&] { return WatchingExchange::reads > before; })) << "the worker trades";

    ::raise(GetParam());
    ASSERT_TRUE(ProcessUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(engine->controller().WorkerRunning());
    EXPECT_TRUE(Globals().TaskDatabase().IsShutDown());
    EXPECT_FALSE(Globals().DatabaseWatchRunning());
    EXPECT_FALSE(WatchingExchange::readAfterClose) << "no read after the database closed";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// An order in flight at the close: the user's close (parameter 0) names it in a box; a signal's
// close (nobody may be there to click) names it on stderr only and never waits on a box.
class OrderInFlightCloseTest : public TerminationTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        m_order_in_flight = true;
        TerminationTest::SetUp();
    }
};

TEST_P(OrderInFlightCloseTest, OnlyTheUsersCloseNamesTheOrderInABox) {
    const bool by_user = GetParam() == 0;
    test_support::RecordedMessageBoxes boxes;
    if (by_user) {
        window->close();
    } else {
        ::raise(GetParam());
    }
    ASSERT_TRUE(ProcessUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(Globals().TaskDatabase().IsShutDown());
    const std::vector<std::string> texts = boxes.texts();
    if (by_user) {
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind(engine::kOrdersOpenAtCloseText, 0), 0u) << texts[0];
        EXPECT_NE(texts[0].find("（订单号：777）"), std::string::npos) << texts[0];
    } else {
        EXPECT_TRUE(texts.empty()) << texts[0];
    }
    Database db;
    ASSERT_TRUE(db.Open(m_folder.file("data.db")));
    const auto on_record = PendingOrders(db);
    ASSERT_EQ(on_record.size(), 1u) << "the order stays in flight on record";
    EXPECT_EQ(on_record[0].orderId, "777");
}

INSTANTIATE_TEST_SUITE_P(Closes, OrderInFlightCloseTest, ::testing::Values(0, SIGTERM, SIGINT, SIGHUP));

TEST_F(TerminationTest, AModalWindowOfATradingCommandClosesFirst) {
    window->grid()->setCurrentCell(0, 1);
    ASSERT_TRUE(window->grid()->SelectCurrentTask());
    bool simulator_open = false;
    QTimer::singleShot(0, [&] {
        simulator_open = qobject_cast<MarketSimulator*>(QApplication::activeModalWidget()) != nullptr;
        ::raise(SIGTERM);
    });
    QAction* entry = window->taskMenu()->findChild<QAction*>(Q("模拟行情"));
    ASSERT_NE(entry, nullptr);
    entry->trigger();  // returns once the simulator has closed
    EXPECT_TRUE(simulator_open);
    ASSERT_TRUE(ProcessUntil([&] { return !window->isVisible(); })) << "then the main window closes";
    EXPECT_TRUE(Globals().TaskDatabase().IsShutDown());
}

// The display went while the worker trades, an order in flight: the close stops and joins the
// worker, names the order on stderr only and closes data.db, and processes no event meanwhile (an
// event of a dead display would end the process before the close is done).
class LostDisplayCloseTest : public TerminationTest {
protected:
    void SetUp() override {
        m_order_in_flight = true;
        TerminationTest::SetUp();
    }
    void TearDown() override {
        platform::SetMessagePump(m_pump);
        TerminationTest::TearDown();
    }
    platform::MessagePump* m_pump = platform::GetMessagePump();
};

TEST_F(LostDisplayCloseTest, TheCloseStopsTheWorkerWithoutAnEventOrABox) {
    window->findChild<QPushButton*>(Q("按钮_自动交易"))->click();
    ASSERT_TRUE(engine->controller().WorkerRunning());
    const int before = WatchingExchange::reads;
    ASSERT_TRUE(ProcessUntil([&] { return WatchingExchange::reads > before; })) << "the worker trades";

    bool event_processed = false;
    QTimer::singleShot(0, [&] { event_processed = true; });
    test_support::RecordedMessageBoxes boxes;
    CloseForLostDisplay();
    EXPECT_FALSE(event_processed);
    EXPECT_TRUE(boxes.texts().empty());
    EXPECT_FALSE(engine->controller().WorkerRunning());
    EXPECT_TRUE(Globals().TaskDatabase().IsShutDown());
    EXPECT_FALSE(Globals().DatabaseWatchRunning());
    EXPECT_FALSE(WatchingExchange::readAfterClose) << "no read after the database closed";
    Database db;
    ASSERT_TRUE(db.Open(m_folder.file("data.db")));
    const auto on_record = PendingOrders(db);
    ASSERT_EQ(on_record.size(), 1u) << "the order stays in flight on record";
    EXPECT_EQ(on_record[0].orderId, "777");
}

// SIGTERM while "闪电卖出" sells: the close waits for the command, whose result box then closes as
// it opens (nobody may be there to click), and the window closes after it.
TEST_F(TerminationTest, ABoxATradingCommandShowsAfterTheSignalClosesByItself) {
    std::vector<std::string> shown;
    bool stuck = false;
    platform::SetMessageBoxShower([&](const platform::MessageBoxCall& call) {
        shown.push_back(call.text);
        // The signal came at the sale's balance read: it is taken before the box opens, as when
        // the sale takes its time.
        QApplication::processEvents();
        QMessageBox box(QMessageBox::NoIcon, "", QString::fromStdString(call.text), QMessageBox::Ok);
        // Should it stay open, the test closes it and fails rather than wait for ever.
        QTimer::singleShot(std::chrono::seconds(30), &box, [&] {
            stuck = true;
            box.close();
        });
        box.exec();
        return platform::MessageAnswer::Ok;
    });
    WatchingExchange::signalAtBalanceRead = 1;
    window->findChild<QPushButton*>(Q("按钮_闪电卖出"))->click();  // returns once its box has closed
    platform::SetMessageBoxShower(nullptr);
    EXPECT_EQ(WatchingExchange::signalAtBalanceRead, 0) << "the sale read the balance";
    EXPECT_EQ(shown.size(), 1u) << "the sale's result";
    EXPECT_FALSE(stuck) << "the box waited for a click";
    ASSERT_TRUE(ProcessUntil([&] { return !window->isVisible(); })) << "then the main window closes";
    EXPECT_TRUE(Globals().TaskDatabase().IsShutDown());
}

// SIGTERM while "闪电卖出" waits the order feedback delay (30 s) after its sale was accepted: the
// command ends at once, without the wait and without reading the sale's state; the close names the
// sale on stderr and leaves it in flight on record for the next start.
TEST_F(TerminationTest, ASignalDuringAFlashSellEndsItWithoutWaitingForTheSalesStateAndNamesTheSale) {
    Globals().OrderFeedbackDelay = 30;
    WatchingExchange::acceptOrders = true;
    WatchingExchange::holding = 0.5;
    WatchingExchange::signalAtOrder = 1;
    ::testing::internal::CaptureStderr();
    window->findChild<QPushButton*>(Q("按钮_闪电卖出"))->click();  // returns once its box has closed
    ASSERT_TRUE(ProcessUntil([&] { return !window->isVisible(); }));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(WatchingExchange::signalAtOrder, 0) << "the sale was placed";
    EXPECT_EQ(WatchingExchange::stateReads, 0) << "neither the delay nor the state read waited for";
    EXPECT_NE(said.find(engine::kOrdersOpenAtCloseText), std::string::npos) << said;
    EXPECT_NE(said.find("（订单号：888）"), std::string::npos) << said;
    EXPECT_TRUE(Globals().TaskDatabase().IsShutDown());
    Database db;
    ASSERT_TRUE(db.Open(m_folder.file("data.db")));
    const auto on_record = PendingOrders(db);
    ASSERT_EQ(on_record.size(), 1u) << "the sale stays in flight on record";
    EXPECT_EQ(on_record[0].orderId, "888");
}

// An engine whose part of the start shows two boxes.
class BoxesAtStart final : public TradingCommands {
public:
    void ToggleAutoTrading() override {}
    void CheckTradingThread() override {}
    void FlashSellSelectedTask() override {}
    void FlashSellAllTasks() override {}
    void OpenMarketSimulator(QWidget*) override {}
    void StopTradingWorker() override {}
    void StartTradingWorker() override {}
    void TaskSaved(int32_t) override {}
    void DatabaseOpened() override {
        platform::ShowMessageBox("first");
        platform::ShowMessageBox("second");
    }
    void WriteUnsavedAtClose(CloseCause) override {}
};

TEST(TerminationAtStartTest, SigtermClosesTheStartsBoxesAndTheStartEnds) {
    test_support::TempFolder folder("vantorel-sigterm-start");
    platform::MutableSettings().data_dir = folder.path();
    test_support::LiveUi live;
    // Real modal boxes, as the program shows them; each notes whether it was open when SIGTERM came.
    std::vector<std::string> shown;
    platform::SetMessageBoxShower([&](const platform::MessageBoxCall& call) {
        shown.push_back(call.text);
        QMessageBox box(QMessageBox::NoIcon, "", QString::fromStdString(call.text), QMessageBox::Ok);
        if (shown.size() == 1) QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        box.exec();
        return platform::MessageAnswer::Ok;
    });
    InitGlobals();
    {
        MainWindow window;
        SetTheMainWindow(&window);
        window.SetTradingCommands(std::make_unique<BoxesAtStart>());
        InstallTerminationHandler();
        window.show();
        window.InitMainWindow();  // returns once both boxes are closed, with nobody to press OK
        EXPECT_EQ(shown, (std::vector<std::string>{"first", "second"}));
        EXPECT_TRUE(TerminatedAtStart());
        EXPECT_TRUE(window.isVisible()) << "the program closes the window once the start is over";
        EXPECT_TRUE(Globals().DatabaseWatchRunning());
        window.close();
        EXPECT_TRUE(Globals().TaskDatabase().IsShutDown());
        UninstallTerminationHandler();
        EXPECT_FALSE(TerminatedAtStart());
        SetTheMainWindow(nullptr);
    }
    FreeGlobals();
    platform::SetMessageBoxShower(nullptr);
}

}  // namespace
}  // namespace vantorel
