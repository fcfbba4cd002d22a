// SIGTERM closes the client as a window close does: the worker stops and is joined before the
// database closes, and a modal window of a trading command goes first.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>

#include "client/engine/trading_worker.h"
#include "client/shell/engine_wiring.h"
#include "client/shell/main_window.h"
#include "client/shell/market_simulator.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/shell/termination.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "tests/engine/step_fixture.h"
#include "tests/shell/live_ui.h"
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
        return PositionQuantity{};
    }
    exchanges::OrderOutcome PlaceOrder(const std::string&, const std::string&, const std::string&,
                                       const TradingPair&) override {
        return enginetest::Refused("no");
    }
    std::string QueryOrderState(const std::string&, const TradingPair&) override { return ""; }
    std::optional<int32_t> AmountDecimals(const std::string&, const TradingPair&) override { return 4; }

    static inline std::atomic<bool> readAfterClose{false};
    static inline std::atomic<int> reads{0};
};

class TerminationTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MutableSettings().data_dir = m_folder.path();
        Database db;
        ASSERT_TRUE(OpenAndPrepare(db, m_folder.file("data.db")));
        TaskRecord task = enginetest::BaseTask();
        task.rwxx.rwid = 100001;
        ASSERT_TRUE(InsertTaskRow(db, task));
        db.Shutdown();

        InitGlobals();
        Globals().SetAccount({kBinanceName, "K", "S"});
        window = std::make_unique<MainWindow>();
        SetTheMainWindow(window.get());
        engine = &ConnectEngine(*window, {[](const exchanges::ExchangeAccount&) {
            return std::make_unique<WatchingExchange>();
        }});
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

    test_support::TempFolder m_folder{"vantorel-sigterm"};
    test_support::LiveUi m_live;
    std::unique_ptr<MainWindow> window;
    EngineWiring* engine = nullptr;
};

TEST_F(TerminationTest, SigtermStopsTheWorkerBeforeTheDatabaseCloses) {
    window->findChild<QPushButton*>(Q("按钮_自动交易"))->click();
    ASSERT_TRUE(engine->controller().WorkerRunning());
    const int before = WatchingExchange::reads;
    ASSERT_TRUE(ProcessUntil([&] { return WatchingExchange::reads > before; })) << "the worker trades";

    ::raise(SIGTERM);
    ASSERT_TRUE(ProcessUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(engine->controller().WorkerRunning());
    EXPECT_TRUE(Globals().TaskDatabase().IsShutDown());
    EXPECT_FALSE(Globals().DatabaseWatchRunning());
    EXPECT_FALSE(WatchingExchange::readAfterClose) << "no read after the database closed";
}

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

}  // namespace
}  // namespace vantorel
