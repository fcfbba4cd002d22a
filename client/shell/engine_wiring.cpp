#include "client/shell/engine_wiring.h"

#include <QPushButton>
#include <cstdio>

#include "client/engine/flash_sell.h"
#include "client/engine/strategy_step.h"
#include "client/shell/main_window.h"
#include "client/shell/market_simulator.h"
#include "client/shell/task_grid.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/ui_post.h"

namespace vantorel {

// The main window as the controller sees it.
class EngineWiring::Panel final : public engine::TradingPanel {
public:
    explicit Panel(MainWindow& window) : m_window(window) {}
    std::string Caption() const override { return m_window.autoTradingButton()->text().toStdString(); }
    void SetCaption(const std::string& caption) override {
        m_window.autoTradingButton()->setText(QString::fromStdString(caption));
    }
    void SetHeartbeatPeriod(int ms) override {
        if (ms > 0) {
            m_window.heartbeat()->start(ms);
        } else {
            m_window.heartbeat()->stop();
        }
    }
    void Tell(const std::string& text) override { platform::ShowMessageBox(text); }

private:
    MainWindow& m_window;
};

EngineWiring::EngineWiring(MainWindow& window, ProgramState& state, EngineConnection connection)
    : m_window(window),
      m_state(state),
      m_connection(std::move(connection)),
      m_records(state),
      m_pauses(state.TaskDatabase()),
      m_backoff(&m_pauses),
      m_alive(std::make_shared<EngineWiring*>(this)),
      m_panel(std::make_unique<Panel>(window)) {
    m_records.SetFailureHandler([this](const engine::RecordsFailure& failure) { OnRecordsFailure(failure); });
    QObject::connect(&m_unsaved_timer, &QTimer::timeout, [this] { WriteKeptRows(); });
    if (m_connection.folderLockHeld) {
        QObject::connect(&m_lock_timer, &QTimer::timeout, [this] { CheckFolderLock(); });
        m_lock_timer.start(kFolderLockCheckMs);
    }
    m_controller = std::make_unique<engine::TradingController>(state, engine::LiveLoopDeps(Environment()));
}

EngineWiring::~EngineWiring() {
    m_controller->StopTradingWorker();
    m_alive.reset();
}

engine::EngineEnvironment EngineWiring::Environment() {
    return {m_state, m_sms, m_records, m_connection.exchangeFor, &m_backoff};
}

bool EngineWiring::TradingCaptionOn() const { return m_panel->Caption() == engine::kStopTradingCaption; }

void EngineWiring::Tell(const std::string& text) { m_panel->Tell(text); }

// --- What keeps orders back ---------------------------------------------------------------------

void EngineWiring::OnRecordsFailure(const engine::RecordsFailure& failure) {
    // The pass in hand ends by itself after a step whose records failed; the halt (AutoTradingOn
    // with it) is the UI thread's.
    {
        std::lock_guard lock(m_failure_mutex);
        if (!m_failure) m_failure = failure;
    }
    platform::PostToUi([alive = std::weak_ptr<EngineWiring*>(m_alive)] {
        if (const auto self = alive.lock()) (*self)->ApplyRecordsFailure();
    });
}

void EngineWiring::ApplyRecordsFailure() {
    std::optional<engine::RecordsFailure> failure;
    {
        std::lock_guard lock(m_failure_mutex);
        failure.swap(m_failure);
    }
    if (!failure) return;
    const bool halted = m_controller->HaltTrading(*m_panel);
    if (!failure->unsaved.empty()) KeepWriting();
    Tell(engine::RecordsFailureText(*failure) + (halted ? kTradingHaltedText : ""));
}

bool EngineWiring::WriteKeptRows() {
    // Nothing trades while the load waits: no order leaves before the tasks are read.
    if (m_state.LoadPending && RetryTaskDatabaseLoad(m_state) && RecoveryPending())
        Tell(std::string(kRecoveryFailedText) + "（" + engine::WriteFailureText(m_state.RecoveryFailure.load()) +
             "）" + kRecoveryRetryText);
    if (m_controller->thread().Running())
        return !m_state.LoadPending && !RecoveryPending() && !m_records.HasUnsaved();
    if (RecoveryPending()) {
        WriteFailure why = WriteFailure::kNone;
        if (const std::optional<size_t> settled = RecoverInterruptedOrders(m_state.TaskDatabase(), &why)) {
            m_state.RecoveryFailure = WriteFailure::kNone;
            std::fprintf(stderr, "vantorel: %zu orders the last run left in flight are settled\n", *settled);
        }
    }
    m_records.WriteUnsaved();
    const bool done = !m_state.LoadPending && !RecoveryPending() && !m_records.HasUnsaved();
    if (done) m_unsaved_timer.stop();
    return done;
}

void EngineWiring::KeepWriting() {
    if (!m_unsaved_timer.isActive()) m_unsaved_timer.start(kDatabaseWatchSeconds * 1000);
}

void EngineWiring::CheckFolderLock() {
    if (m_lock_lost || !m_connection.folderLockHeld || m_connection.folderLockHeld()) return;
    // Another client may lock the files now in place and trade the same tasks.
    m_lock_lost = true;
    m_lock_timer.stop();
    std::fprintf(stderr, "vantorel: the data folder's lock files were removed or replaced: trading stops\n");
    // The log keeps the folder's name data.db-wal, which a start would replay onto whatever data.db
    // is there then: its rows go into the file this client holds first.
    const std::string where = KeepRowsWithHeldFile();
    const bool halted = m_controller->HaltTrading(*m_panel);
    Tell(std::string(kFolderLockLostText) + (where.empty() ? "" : "\n" + where) +
         (halted ? kTradingHaltedText : ""));
}

std::string EngineWiring::KeepRowsWithHeldFile() {
    if (!m_connection.keepRowsWithHeldFile) return {};
    const std::string where = m_connection.keepRowsWithHeldFile();
    if (!where.empty()) std::fprintf(stderr, "vantorel: %s\n", where.c_str());
    return where;
}

bool EngineWiring::OrdersAllowed() {
    const bool lost_before = m_lock_lost;  // a loss found now is told by its own box
    CheckFolderLock();
    if (m_lock_lost) {
        if (lost_before) Tell(kFolderLockLostText);
        return false;
    }
    if (WriteKeptRows()) return true;
    if (m_state.LoadPending) {
        Tell(kLoadPendingRefusalText);
    } else if (RecoveryPending()) {
        Tell(kRecoveryPendingRefusalText);
    } else {
        Tell(engine::kUnsavedRefusalText + engine::UnsavedRowsText(m_records.Unsaved()));
    }
    return false;
}

void EngineWiring::DatabaseOpened() {
    if (m_state.LoadPending) KeepWriting();
    const WriteFailure why = m_state.RecoveryFailure.load();
    if (why == WriteFailure::kNone) return;
    KeepWriting();
    Tell(std::string(kRecoveryFailedText) + "（" + engine::WriteFailureText(why) + "）" + kRecoveryRetryText);
}

void EngineWiring::WriteUnsavedAtClose(CloseCause cause) {
    // The last chance, with every thread stopped: what still cannot be written is lost, and the
    // user hears of it once (in a box only when the user closed). The orders of the last run stay in
    // flight in data.db for the next start.
    if (m_told_at_close) return;
    m_unsaved_timer.stop();
    const bool written = m_records.WriteUnsaved();
    // SQLite's close leaves the log of a file that moved as it is: the rows written since the halt
    // go into the held file here.
    if (m_lock_lost) KeepRowsWithHeldFile();
    if (written) return;
    m_told_at_close = true;
    // Rows of orders ask the user to check them at the exchange; task rows alone only say they are lost.
    const char* lost = m_records.HasUnsaved() ? engine::kUnsavedAtCloseText : kTaskRowsLostAtCloseText;
    const std::string text = lost + engine::UnsavedRowsText(m_records.Unsaved());
    std::fprintf(stderr, "vantorel: %s\n", text.c_str());
    if (cause == CloseCause::kUser) Tell(text);
}

// --- The commands -------------------------------------------------------------------------------

void EngineWiring::ToggleAutoTrading() {
    // Only a start places orders; a stop always works.
    if (m_panel->Caption() == engine::kAutoTradingCaption && !OrdersAllowed()) return;
    const bool stopping = m_panel->Caption() == engine::kStopTradingCaption;
    m_controller->ToggleAutoTrading(*m_panel);
    if (!stopping || m_panel->Caption() != engine::kAutoTradingCaption) return;
    const std::string open = engine::OrdersStillOpenText(engine::kOrdersOpenAtStopText, m_records.OrdersInFlight());
    if (!open.empty()) Tell(open);
}

void EngineWiring::TellOrdersOpenAtClose(CloseCause cause) {
    // Rows the close could not write were named already, with the note to check their orders.
    if (m_told_at_close) return;
    std::string open =
        engine::OrdersStillOpenText(engine::kOrdersOpenAtCloseText, m_records.OrdersInFlight());
    // Orders whose answer the close did not wait for (a signal's close leaves an engine that waits
    // for an exchange's late answer): on record as sent, settled by the next start.
    const std::string unanswered =
        engine::OrdersUnansweredText(engine::kOrdersUnansweredAtCloseText, m_records.OrdersOnTheirWay());
    if (!unanswered.empty()) open += (open.empty() ? "" : "\n") + unanswered;
    if (open.empty()) return;
    std::fprintf(stderr, "vantorel: %s\n", open.c_str());
    // A signal's close (the updater's stop, a logout, Ctrl-C) must end: a box would wait for a
    // click nobody may be there to give.
    if (cause == CloseCause::kUser) Tell(open);
}

void EngineWiring::StopEngineForClose() {
    m_closing = true;
    m_controller->thread().RequestStop();
}

bool EngineWiring::EngineRunning() const { return m_controller->thread().Running(); }

void EngineWiring::StartWorkerIfTrading() {
    if (TradingCaptionOn() && !m_closing) m_controller->StartTradingWorker();
}

void EngineWiring::CheckTradingThread() { m_controller->CheckTradingThread(*m_panel); }

bool EngineWiring::ExchangeLinked(const engine::PassSnapshot& snapshot) {
    if (engine::IsTradingExchange(snapshot.account.exchange)) return true;
    Tell(engine::kSetMarketFirstText);
    return false;
}

engine::FlashSellServices EngineWiring::FlashSellServicesOf(engine::EngineSession& session) {
    engine::FlashSellServices services = session.FlashSellServices();
    // Posted from the engine thread; the last post of a sale is "", after every other.
    services.progress = [alive = std::weak_ptr<EngineWiring*>(m_alive)](const std::string& text) {
        platform::PostToUi([alive, text] {
            if (const auto self = alive.lock())
                (*self)->m_window.SetCommandStatus(QString::fromStdString(text));
        });
    };
    return services;
}

void EngineWiring::FlashSellSelectedTask() {
    const engine::PassSnapshot snapshot = engine::TakeSnapshot(m_state);
    if (!ExchangeLinked(snapshot) || !OrdersAllowed()) return;
    const TaskRecord task = m_state.SelectedTask();
    engine::FlashSale sale{engine::FlashSellOutcome::kNothingToSell, {}};
    // The worker is stopped for the job (and started again below when trading is on), so nothing
    // else steps while the sale runs; AutoTradingOn is not touched.
    m_controller->RunExclusive("flash sell", [&] {
        engine::EngineSession session(Environment(), engine::FlashSellSnapshot(snapshot));
        sale = engine::SellTaskHolding(task, FlashSellServicesOf(session));
    });
    m_window.SetCommandStatus({});
    ApplyRecordsFailure();  // before trading may go on
    StartWorkerIfTrading();
    if (const std::string text = engine::FlashSellOneText(sale); !text.empty()) Tell(text);
}

void EngineWiring::FlashSellAllTasks() {
    const engine::PassSnapshot snapshot = engine::TakeSnapshot(m_state);
    if (!ExchangeLinked(snapshot) || !OrdersAllowed()) return;
    std::vector<engine::FlashSale> sales;
    std::vector<std::string> earlier;
    m_controller->RunExclusive("flash sell all", [&] {
        earlier = engine::FlashSalesInFlight(m_records);
        engine::EngineSession session(Environment(), engine::FlashSellSnapshot(snapshot));
        sales = engine::SellAllHoldings(m_state.TaskList(), FlashSellServicesOf(session));
    });
    m_window.SetCommandStatus({});
    ApplyRecordsFailure();  // before trading may go on
    Tell(engine::FlashSellAllText(sales, earlier));
    StartWorkerIfTrading();
}

void EngineWiring::OpenMarketSimulator(QWidget* parent) {
    MarketSimulatorPorts ports;
    // One snapshot per press, taken on the UI thread before the job.
    auto snapshot = std::make_shared<engine::PassSnapshot>();
    ports.simulation.step = [this, snapshot](TaskRecord& task) {
        engine::EngineSession session(Environment(), *snapshot);
        return engine::RunRangeStrategyStep(task, session.StepServices());
    };
    ports.simulation.store = [this](const TaskRecord& task, bool ordered) {
        return m_records.StoreTask(task, ordered);
    };
    ports.runJob = [this, snapshot](const std::function<void()>& job) {
        *snapshot = engine::TakeSnapshot(m_state);
        if (!ExchangeLinked(*snapshot) || !OrdersAllowed()) return false;
        const bool ran = m_controller->RunExclusive("market simulator", job);
        ApplyRecordsFailure();
        return ran;
    };
    ports.refreshGrid = [this] { m_window.grid()->RefreshTaskGrid(); };
    vantorel::OpenMarketSimulator(parent, std::move(ports));
}

void EngineWiring::StopTradingWorker() { m_controller->StopTradingWorker(); }

void EngineWiring::StartTradingWorker() {
    if (!m_closing) m_controller->StartTradingWorker();
}

void EngineWiring::TaskSaved(int32_t rwid) { m_backoff.Reset(rwid); }

void ConnectFolderLock(EngineConnection& connection, DataFolderLock& lock, HeldFile& held) {
    connection.folderLockHeld = [&lock] {
        return lock.state() != DataFolderLock::State::kHeld || lock.StillHeld();
    };
    connection.keepRowsWithHeldFile = [&lock, &held] {
        return KeepRowsWithHeldFile(lock, Globals().TaskDatabase(), held);
    };
}

EngineWiring& ConnectEngine(MainWindow& window, EngineConnection connection) {
    auto engine = std::make_unique<EngineWiring>(window, Globals(), std::move(connection));
    EngineWiring& connected = *engine;
    window.SetTradingCommands(std::move(engine));
    return connected;
}

}  // namespace vantorel
