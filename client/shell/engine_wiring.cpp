#include "client/shell/engine_wiring.h"

#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "client/engine/flash_sell.h"
#include "client/engine/live_collaborators.h"
#include "client/engine/sms_notice.h"
#include "client/engine/strategy_step.h"
#include "client/engine/trading_worker.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/order_placement.h"
#include "client/exchanges/symbol_info.h"
#include "client/shell/main_window.h"
#include "client/shell/market_simulator.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"

namespace vantorel {
namespace {

std::unique_ptr<engine::TradingController> g_controller;
EngineConnection g_connection;

// The main window as the controller sees it. Without a main window (closing) the caption reads
// as "trading off" and nothing is shown.
class MainWindowPanel final : public engine::TradingPanel {
public:
    std::string Caption() const override {
        MainWindow* window = TheMainWindow();
        return window ? window->autoTradingButton()->text().toStdString() : engine::kAutoTradingCaption;
    }
    void SetCaption(const std::string& caption) override {
        if (MainWindow* window = TheMainWindow())
            window->autoTradingButton()->setText(QString::fromStdString(caption));
    }
    void SetHeartbeatPeriod(int ms) override {
        MainWindow* window = TheMainWindow();
        if (!window) return;
        if (ms > 0)
            window->heartbeat()->start(ms);
        else
            window->heartbeat()->stop();
    }
    void Tell(const std::string& text) override { platform::ShowMessageBox(text); }
};

bool TradingCaptionOn() { return MainWindowPanel().Caption() == engine::kStopTradingCaption; }

// One snapshot of what an operation trades with.
engine::PassSnapshot TakeSnapshot() {
    ProgramState& state = Globals();
    const SmsSettings sms = state.Sms();
    engine::PassSnapshot snapshot;
    snapshot.account = exchanges::LinkedAccount();
    snapshot.settings.OrderFeedbackDelay = state.OrderFeedbackDelay.load();
    snapshot.settings.SmsReminderOn = sms.SmsReminderOn;
    snapshot.settings.SmsPhone = sms.SmsPhone;
    return snapshot;
}

// The task's row and its place in TaskList, together.
bool StoreTask(const TaskRecord& task) {
    const TaskWriteOutcome outcome = ReplaceAndWriteTask(Globals(), task);
    if (outcome == TaskWriteOutcome::kRowNotWritten)
        std::fprintf(stderr, "task %d: row not written, the next pass writes it again\n", task.rwxx.rwid);
    return outcome == TaskWriteOutcome::kWritten;
}

// --- The live collaborators -----------------------------------------------------------------------

// The snapshot's account through the exchange clients' routers: every call of one operation goes
// to the account it started with, also when the user relinks meanwhile.
class AccountExchange final : public engine::StepExchange {
public:
    explicit AccountExchange(exchanges::ExchangeAccount account) : m_account(std::move(account)) {}
    std::string Market() const override { return m_account.exchange; }
    double QueryTickerPrice(const TradingPair& pair) override {
        return exchanges::QueryTickerPrice(m_account, pair);
    }
    std::optional<PositionQuantity> QueryCoinBalance(const TradingPair& pair) override {
        return exchanges::QueryCoinBalance(m_account, pair);
    }
    exchanges::OrderOutcome PlaceOrder(const std::string& order_type, const std::string& amount,
                                       const std::string& price, const TradingPair& pair) override {
        TaskRecord task;
        task.bz = pair;
        return exchanges::PlaceOrderOutcome(m_account, order_type, amount, price, task);
    }
    std::string QueryOrderState(const std::string& order_id, const TradingPair& pair) override {
        return exchanges::QueryOrderState(m_account, order_id, pair);
    }
    std::optional<int32_t> AmountDecimals(const std::string& order_type, const TradingPair& pair) override {
        const std::optional<exchanges::PairPrecision> precision =
            exchanges::FindPairPrecision(m_account.exchange, pair);
        if (!precision) return std::nullopt;  // the order loads them first
        // A Binance market buy names money, which has the price's decimals.
        if (m_account.exchange == kBinanceName && order_type == exchanges::kBuyMarket)
            return precision->priceDecimals;
        return precision->amountDecimals;
    }

private:
    exchanges::ExchangeAccount m_account;
};

// The SMS notices of every step go through one sender with its own thread, made at first use and
// dropped with the engine.
std::unique_ptr<engine::SmsNotifier> g_sms;

engine::SmsSender& Sms() {
    if (!g_sms) g_sms = std::make_unique<engine::SmsNotifier>();
    return *g_sms;
}

// The collaborators of steps and sales for one snapshot, made and used on the engine thread.
class EngineSession {
public:
    explicit EngineSession(const engine::PassSnapshot& snapshot)
        : m_snapshot(snapshot),
          m_exchange(g_connection.exchangeFor ? g_connection.exchangeFor(snapshot.account)
                                              : std::make_unique<AccountExchange>(snapshot.account)) {}
    const engine::PassSnapshot& snapshot() const { return m_snapshot; }
    engine::StepExchange& exchange() { return *m_exchange; }
    engine::StepServices StepServices() {
        return {*m_exchange,        m_ticks, m_stop, m_sound, Sms(), m_journal, exchanges::IndexQuotes(),
                m_snapshot.settings};
    }
    engine::FlashSellServices FlashSellServices() {
        return {*m_exchange, m_stop, m_journal, m_snapshot.settings.OrderFeedbackDelay};
    }

private:
    engine::PassSnapshot m_snapshot;
    std::unique_ptr<engine::StepExchange> m_exchange;
    engine::SteadyTicks m_ticks;
    engine::PlatformStop m_stop;
    engine::ProgramSound m_sound;
    engine::DatabaseJournal m_journal{Globals().TaskDatabase()};
};

// The worker's collaborators: one session per account, kept while passes trade on it.
engine::TradingLoopDeps LoopDeps() {
    auto session = std::make_shared<std::unique_ptr<EngineSession>>();
    auto session_for = [session](const engine::PassSnapshot& snapshot) -> EngineSession& {
        if (!*session || !((*session)->snapshot().account == snapshot.account) ||
            (*session)->snapshot().settings.OrderFeedbackDelay != snapshot.settings.OrderFeedbackDelay ||
            (*session)->snapshot().settings.SmsReminderOn != snapshot.settings.SmsReminderOn ||
            (*session)->snapshot().settings.SmsPhone != snapshot.settings.SmsPhone)
            *session = std::make_unique<EngineSession>(snapshot);
        return **session;
    };
    engine::TradingLoopDeps deps;
    deps.snapshot = TakeSnapshot;
    deps.price = [session_for](const TaskRecord& task, const engine::PassSnapshot& snapshot) {
        return session_for(snapshot).exchange().QueryTickerPrice(task.bz);
    };
    deps.step = [session_for](TaskRecord& task, const engine::PassSnapshot& snapshot) {
        return engine::RunRangeStrategyStep(task, session_for(snapshot).StepServices());
    };
    deps.store = StoreTask;
    deps.refreshGrid = [] { Globals().RequestGridRefresh(); };
    return deps;
}

void ToggleAutoTrading() {
    MainWindowPanel panel;
    if (g_controller) g_controller->ToggleAutoTrading(panel);
}

void CheckTradingThread() {
    MainWindowPanel panel;
    if (g_controller) g_controller->CheckTradingThread(panel);
}

// Refuses (with the box) when no exchange is linked; a sale would have nowhere to go.
bool ExchangeLinked(const engine::PassSnapshot& snapshot) {
    if (engine::IsTradingExchange(snapshot.account.exchange)) return true;
    MainWindowPanel().Tell(engine::kSetMarketFirstText);
    return false;
}

void FlashSellSelectedTask() {
    if (!g_controller) return;
    ProgramState& state = Globals();
    const engine::PassSnapshot snapshot = TakeSnapshot();
    if (!ExchangeLinked(snapshot)) return;
    const TaskRecord task = state.SelectedTask();
    state.AutoTradingOn = 0;
    engine::FlashSellOutcome outcome = engine::FlashSellOutcome::kNothingToSell;
    g_controller->RunExclusive("flash sell", [&] {
        EngineSession session(snapshot);
        outcome = engine::SellTaskHolding(task, session.FlashSellServices());
    });
    const bool on = TradingCaptionOn();
    state.AutoTradingOn = on ? 1 : 0;
    if (on) g_controller->StartTradingWorker();
    if (outcome == engine::FlashSellOutcome::kBalanceUnreadable)
        MainWindowPanel().Tell(engine::kFlashSellNoBalanceText);
}

void FlashSellAllTasks() {
    if (!g_controller) return;
    const engine::PassSnapshot snapshot = TakeSnapshot();
    if (!ExchangeLinked(snapshot)) return;
    std::vector<engine::FlashSellOutcome> outcomes;
    g_controller->RunExclusive("flash sell all", [&] {
        EngineSession session(snapshot);
        outcomes = engine::SellAllHoldings(Globals().TaskList(), session.FlashSellServices());
    });
    MainWindowPanel panel;
    panel.Tell(engine::kFlashSellAllDoneText);
    if (std::count(outcomes.begin(), outcomes.end(), engine::FlashSellOutcome::kBalanceUnreadable) > 0)
        panel.Tell(engine::kFlashSellNoBalanceText);
    if (TradingCaptionOn()) g_controller->StartTradingWorker();
}

}  // namespace

void ConnectEngine(EngineConnection connection) {
    DisconnectEngine();
    g_connection = std::move(connection);
    g_controller = std::make_unique<engine::TradingController>(Globals(), LoopDeps());
    ShellServices& s = Services();
    s.ToggleAutoTrading = ToggleAutoTrading;
    s.CheckTradingThread = CheckTradingThread;
    s.FlashSellSelectedTask = FlashSellSelectedTask;
    s.FlashSellAllTasks = FlashSellAllTasks;
    s.HandleFlashSellButton = FlashSellAllTasks;
    s.StopTradingWorker = [] {
        if (g_controller) g_controller->StopTradingWorker();
    };
    s.StartTradingWorker = [] {
        if (g_controller) g_controller->StartTradingWorker();
    };
}

void DisconnectEngine() {
    if (g_controller) g_controller->StopTradingWorker();
    g_controller.reset();
    g_sms.reset();  // lets a notice in flight end
    ShellServices& s = Services();
    for (auto* entry :
         {&s.ToggleAutoTrading, &s.CheckTradingThread, &s.FlashSellSelectedTask, &s.FlashSellAllTasks,
          &s.HandleFlashSellButton, &s.StopTradingWorker, &s.StartTradingWorker})
        *entry = nullptr;
}

engine::TradingController* TradingEngine() { return g_controller.get(); }

void OpenMarketSimulatorWindow(QWidget* parent) {
    MarketSimulatorPorts ports;
    // One snapshot per press, taken on the UI thread before the job.
    auto snapshot = std::make_shared<engine::PassSnapshot>();
    ports.simulation.step = [snapshot](TaskRecord& task) {
        EngineSession session(*snapshot);
        return engine::RunRangeStrategyStep(task, session.StepServices());
    };
    ports.simulation.store = StoreTask;
    ports.runJob = [snapshot](const std::function<void()>& job) {
        *snapshot = TakeSnapshot();
        if (!g_controller || !ExchangeLinked(*snapshot)) return false;
        return g_controller->RunExclusive("market simulator", job);
    };
    ports.refreshGrid = [] {
        if (MainWindow* window = TheMainWindow()) window->grid()->RefreshTaskGrid();
    };
    OpenMarketSimulator(parent, std::move(ports));
}

}  // namespace vantorel
