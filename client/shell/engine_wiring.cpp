#include "client/shell/engine_wiring.h"

#include <QPushButton>
#include <QTimer>
#include <mutex>
#include <optional>

#include "client/engine/engine_session.h"
#include "client/engine/flash_sell.h"
#include "client/engine/live_order_records.h"
#include "client/engine/sms_notice.h"
#include "client/engine/strategy_step.h"
#include "client/engine/trading_worker.h"
#include "client/shell/main_window.h"
#include "client/shell/market_simulator.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/ui_post.h"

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

// --- The live collaborators -----------------------------------------------------------------------

// The SMS notices of every step go through one sender with its own thread, made at first use and
// dropped with the engine.
std::unique_ptr<engine::SmsNotifier> g_sms;

engine::SmsSender& Sms() {
    if (!g_sms) g_sms = std::make_unique<engine::SmsNotifier>();
    return *g_sms;
}

// The records of every order; they outlive the controller's worker.
std::unique_ptr<engine::LiveOrderRecords> g_records;
// The pauses after refused orders, for the worker and the simulator alike; a new run starts
// without any.
std::unique_ptr<engine::OrderBackoff> g_backoff;

engine::EngineEnvironment Environment() {
    return {Globals(), Sms(), *g_records, g_connection.exchangeFor, g_backoff.get()};
}

// --- Records that cannot be written ------------------------------------------------------------

// Set by the records' failure handler on the thread that failed; taken on the UI thread.
std::mutex g_failure_mutex;
std::optional<engine::RecordsFailure> g_failure;
// Writes the kept rows every few seconds while there are any.
std::unique_ptr<QTimer> g_unsaved_timer;
// The close told of rows it could not write (the close's thread stop may run twice).
bool g_unsaved_told_at_close = false;

// Writes the rows the records keep, unless the engine thread runs (its step's result may not be
// in TaskList yet). True when none is left.
bool WriteUnsavedRecords() {
    if (!g_records) return true;
    if (g_controller && g_controller->thread().Running()) return !g_records->HasUnsaved();
    const bool written = g_records->WriteUnsaved();
    if (written && g_unsaved_timer) g_unsaved_timer->stop();
    return written;
}

void KeepWritingUnsavedRecords() {
    if (!g_unsaved_timer) {
        g_unsaved_timer = std::make_unique<QTimer>();
        QObject::connect(g_unsaved_timer.get(), &QTimer::timeout, [] { WriteUnsavedRecords(); });
    }
    if (!g_unsaved_timer->isActive()) g_unsaved_timer->start(kDatabaseWatchSeconds * 1000);
}

// On the UI thread, once per failure the records reported: trading stops as a user's stop leaves
// it, the user is told what was not written and why, and the kept rows are written as soon as
// they can be.
void ApplyRecordsFailure() {
    std::optional<engine::RecordsFailure> failure;
    {
        std::lock_guard lock(g_failure_mutex);
        failure.swap(g_failure);
    }
    if (!failure) return;
    MainWindowPanel panel;
    const bool halted = g_controller && g_controller->HaltTrading(panel);
    if (!failure->unsaved.empty()) KeepWritingUnsavedRecords();
    panel.Tell(engine::RecordsFailureText(*failure) + (halted ? kTradingHaltedText : ""));
}

void OnRecordsFailure(const engine::RecordsFailure& failure) {
    // No further step of a pass in hand trades; the UI thread does the rest.
    Globals().AutoTradingOn = 0;
    {
        std::lock_guard lock(g_failure_mutex);
        if (!g_failure) g_failure = failure;
    }
    platform::PostToUi(ApplyRecordsFailure);
}

// Before a command places an order: rows that wait are written first; when they still cannot
// be, the command is refused with a box.
bool RecordsAllowOrders() {
    if (WriteUnsavedRecords()) return true;
    MainWindowPanel().Tell(engine::kUnsavedRefusalText + engine::UnsavedRowsText(g_records->Unsaved()));
    return false;
}

void ToggleAutoTrading() {
    MainWindowPanel panel;
    if (!g_controller) return;
    // Only a start places orders; a stop always works.
    if (panel.Caption() == engine::kAutoTradingCaption && !RecordsAllowOrders()) return;
    g_controller->ToggleAutoTrading(panel);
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
    const engine::PassSnapshot snapshot = engine::TakeSnapshot(state);
    if (!ExchangeLinked(snapshot) || !RecordsAllowOrders()) return;
    const TaskRecord task = state.SelectedTask();
    state.AutoTradingOn = 0;
    engine::FlashSellOutcome outcome = engine::FlashSellOutcome::kNothingToSell;
    g_controller->RunExclusive("flash sell", [&] {
        engine::EngineSession session(Environment(), snapshot);
        outcome = engine::SellTaskHolding(task, session.FlashSellServices());
    });
    ApplyRecordsFailure();  // before trading may go on
    const bool on = TradingCaptionOn();
    state.AutoTradingOn = on ? 1 : 0;
    if (on) g_controller->StartTradingWorker();
    if (outcome == engine::FlashSellOutcome::kBalanceUnreadable)
        MainWindowPanel().Tell(engine::kFlashSellNoBalanceText);
}

void FlashSellAllTasks() {
    if (!g_controller) return;
    const engine::PassSnapshot snapshot = engine::TakeSnapshot(Globals());
    if (!ExchangeLinked(snapshot) || !RecordsAllowOrders()) return;
    std::vector<engine::FlashSellOutcome> outcomes;
    g_controller->RunExclusive("flash sell all", [&] {
        engine::EngineSession session(Environment(), snapshot);
        outcomes = engine::SellAllHoldings(Globals().TaskList(), session.FlashSellServices());
    });
    ApplyRecordsFailure();  // before trading may go on
    MainWindowPanel().Tell(engine::FlashSellAllText(outcomes));
    if (TradingCaptionOn()) g_controller->StartTradingWorker();
}

}  // namespace

void ConnectEngine(EngineConnection connection) {
    DisconnectEngine();
    g_connection = std::move(connection);
    g_records = std::make_unique<engine::LiveOrderRecords>(Globals());
    g_records->SetFailureHandler(OnRecordsFailure);
    g_backoff = std::make_unique<engine::OrderBackoff>();
    g_unsaved_told_at_close = false;
    g_controller =
        std::make_unique<engine::TradingController>(Globals(), engine::LiveLoopDeps(Environment()));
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
    s.TaskSaved = [](int32_t rwid) {
        if (g_backoff) g_backoff->Reset(rwid);
    };
    s.WriteUnsavedRecords = [] {
        // The last chance, with every thread stopped: what still cannot be written is lost, and
        // the user hears of it once.
        if (!g_records || g_unsaved_told_at_close || WriteUnsavedRecords()) return;
        g_unsaved_told_at_close = true;
        MainWindowPanel().Tell(engine::kUnsavedAtCloseText + engine::UnsavedRowsText(g_records->Unsaved()));
    };
}

void DisconnectEngine() {
    if (g_controller) g_controller->StopTradingWorker();
    g_controller.reset();
    g_unsaved_timer.reset();
    {
        std::lock_guard lock(g_failure_mutex);
        g_failure.reset();
    }
    g_records.reset();
    g_backoff.reset();
    g_sms.reset();  // lets a notice in flight end
    ShellServices& s = Services();
    for (auto* entry :
         {&s.ToggleAutoTrading, &s.CheckTradingThread, &s.FlashSellSelectedTask, &s.FlashSellAllTasks,
          &s.HandleFlashSellButton, &s.StopTradingWorker, &s.StartTradingWorker, &s.WriteUnsavedRecords})
        *entry = nullptr;
    s.TaskSaved = nullptr;
}

engine::TradingController* TradingEngine() { return g_controller.get(); }

bool RecordsUnsaved() { return g_records && g_records->HasUnsaved(); }

void OpenMarketSimulatorWindow(QWidget* parent) {
    MarketSimulatorPorts ports;
    // One snapshot per press, taken on the UI thread before the job.
    auto snapshot = std::make_shared<engine::PassSnapshot>();
    ports.simulation.step = [snapshot](TaskRecord& task) {
        engine::EngineSession session(Environment(), *snapshot);
        return engine::RunRangeStrategyStep(task, session.StepServices());
    };
    ports.simulation.store = [](const TaskRecord& task, bool ordered) {
        return g_records && g_records->StoreTask(task, ordered);
    };
    ports.runJob = [snapshot](const std::function<void()>& job) {
        *snapshot = engine::TakeSnapshot(Globals());
        if (!g_controller || !ExchangeLinked(*snapshot) || !RecordsAllowOrders()) return false;
        const bool ran = g_controller->RunExclusive("market simulator", job);
        ApplyRecordsFailure();
        return ran;
    };
    ports.refreshGrid = [] {
        if (MainWindow* window = TheMainWindow()) window->grid()->RefreshTaskGrid();
    };
    OpenMarketSimulator(parent, std::move(ports));
}

}  // namespace vantorel
