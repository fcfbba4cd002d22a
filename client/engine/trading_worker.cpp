#include "client/engine/trading_worker.h"

#include <utility>
#include <vector>

#include "platform/message_pump.h"

namespace engine {

bool IsTradingExchange(const std::string& exchange) {
    return exchange == vantorel::kHuobiName || exchange == vantorel::kBinanceName ||
           exchange == vantorel::kFcoinName || exchange == vantorel::kOkexName;
}

// --- The engine thread -----------------------------------------------------------------------

bool EngineThread::Start(std::string name, std::function<void()> body) {
    if (m_waiting || m_thread.Running()) return false;
    m_thread.Start(std::move(name), std::move(body));  // joins an ended thread first
    m_started = true;
    return true;
}

void EngineThread::WaitForEnd() {
    if (!platform::OnUiThread()) return;  // elsewhere the join below waits
    const bool outer = !m_waiting;
    m_waiting = true;
    platform::WaitProcessingUntil([this] { return !m_thread.Running(); });
    if (outer) m_waiting = false;
}

void EngineThread::Stop() {
    m_thread.RequestStop();
    WaitForEnd();
    m_thread.Stop();  // the body has returned: the join is at once
}

bool EngineThread::RunJob(std::string name, std::function<void()> job) {
    if (!Start(std::move(name), std::move(job))) return false;
    WaitForEnd();
    m_thread.Stop();
    return true;
}

int EngineThread::State() const {
    if (!m_started) return kThreadStateUnreadable;
    return m_thread.Running() ? kThreadRunning : kThreadEnded;
}

// --- The loop --------------------------------------------------------------------------------

namespace {

// Puts a step's result in its place: its row written at once when it decides, otherwise kept for
// the pass's end (its id to `kept`). A step cut by a stop whose records wrote nothing is dropped.
// False when the pass must end here.
bool PutBack(const TradingLoopDeps& deps, const StepResult& result, std::vector<int32_t>& kept) {
    if (MustStore(result)) {
        deps.store(result.task, result.ordersPlaced > 0);
    } else {
        if (platform::StopRequested() && !MustKeep(result)) return false;
        deps.keep(result.task);
        kept.push_back(result.task.rwxx.rwid);
    }
    // Nothing more trades on records that cannot be written.
    return !result.recordsFailed;
}

// The steps of one pass; the ids of the tasks kept without their row go to `kept`. False when it
// ended on a step whose records could not be written.
bool StepRunningTasks(vantorel::ProgramState& state, const TradingLoopDeps& deps,
                      std::vector<int32_t>& kept) {
    const PassSnapshot snapshot = deps.snapshot();
    if (!IsTradingExchange(snapshot.account.exchange)) return true;
    const size_t count = state.TaskCount();
    std::vector<int32_t> stepped;
    const auto going = [&] { return !platform::StopRequested() && state.AutoTradingOn.load() != 0; };
    for (size_t i = 0; i < count; ++i) {
        if (!going()) return true;
        std::optional<vantorel::TaskRecord> task = state.TaskAt(i);
        if (!task) break;  // the list shrank
        if (task->rwlx != vantorel::kRangeTradingType || !task->rwxx.rwzt) continue;
        const double price = deps.price(*task, snapshot);
        // A stop ends the price read; a price of 0 gives a step that changes nothing.
        if (platform::StopRequested()) return true;
        if (price == 0) continue;
        task->ssjg = price;
        stepped.push_back(task->rwxx.rwid);
        const StepResult result = deps.step(*task, snapshot);
        if (!PutBack(deps, result, kept)) return !result.recordsFailed;
    }
    if (!deps.follow || !going()) return true;
    for (const StepResult& result : deps.follow(snapshot, stepped))
        if (!PutBack(deps, result, kept)) return !result.recordsFailed;
    return true;
}

}  // namespace

bool RunTradingPass(vantorel::ProgramState& state, const TradingLoopDeps& deps) {
    std::vector<int32_t> kept;
    const bool recorded = StepRunningTasks(state, deps, kept);
    if (!kept.empty()) deps.writeRows(kept);
    return recorded;
}

void RunTradingLoop(vantorel::ProgramState& state, const TradingLoopDeps& deps) {
    // After records that could not be written no further pass runs, however long the UI thread
    // takes to halt trading: the next pass would step the other tasks on records that fail.
    bool records_failed = false;
    while (!platform::StopRequested()) {
        if (state.AutoTradingOn.load() == 0 || records_failed) {
            platform::WaitMilliseconds(kIdleLookMs);
            continue;
        }
        records_failed = !RunTradingPass(state, deps);
        deps.refreshGrid();
        platform::WaitMilliseconds(kPassPauseMs);
    }
}

// --- The controller --------------------------------------------------------------------------

TradingController::TradingController(vantorel::ProgramState& state, TradingLoopDeps deps)
    : m_state(state), m_deps(std::move(deps)) {}

TradingController::~TradingController() { m_thread.Stop(); }

void TradingController::TradingThreadProc() { RunTradingLoop(m_state, m_deps); }

bool TradingController::StartTradingWorker() {
    if (m_job_running) return false;
    return m_thread.Start("trading worker", [this] { TradingThreadProc(); });
}

void TradingController::StopTradingWorker() { m_thread.Stop(); }

void TradingController::ToggleAutoTrading(TradingPanel& panel) {
    if (m_busy || m_job_running || m_thread.Waiting()) return;
    m_busy = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{m_busy};

    if (panel.Caption() == kAutoTradingCaption) {
        // Only the start needs an exchange: a stop must work also after the account was cleared.
        if (!IsTradingExchange(m_state.CurrentExchange())) {
            panel.Tell(kSetMarketFirstText);
            return;
        }
        panel.Tell(kStartTradingNotice);
        panel.SetCaption(kStopTradingCaption);
        m_state.AutoTradingOn = 1;
        StopTradingWorker();  // a worker left by anything else goes first: one at most
        StartTradingWorker();
        m_state.AutoTradingStopped = 0;
        panel.SetHeartbeatPeriod(kHeartbeatPeriodMs);
        return;
    }
    panel.SetCaption(kAutoTradingCaption);
    m_state.AutoTradingOn = 0;
    StopTradingWorker();
    m_state.AutoTradingStopped = 1;
    panel.SetHeartbeatPeriod(0);
}

bool TradingController::HaltTrading(TradingPanel& panel) {
    m_state.AutoTradingOn = 0;
    const bool was_on = panel.Caption() == kStopTradingCaption;
    if (was_on) {
        panel.SetCaption(kAutoTradingCaption);
        m_state.AutoTradingStopped = 1;
        panel.SetHeartbeatPeriod(0);
    }
    if (!m_busy && !m_job_running && !m_thread.Waiting()) StopTradingWorker();
    return was_on;
}

void TradingController::CheckTradingThread(TradingPanel& panel) {
    // One box at a time; a command that holds the engine thread stopped the worker on purpose.
    if (m_heartbeat_box_open || Busy() || m_job_running) return;
    if (m_state.AutoTradingOn.load() != 1 || GetThreadState() == kThreadRunning) return;
    m_heartbeat_box_open = true;
    panel.Tell(kWorkerNotRunningText);
    m_heartbeat_box_open = false;
}

bool TradingController::RunExclusive(const std::string& name, const std::function<void()>& job) {
    if (m_job_running || m_thread.Waiting()) return false;
    m_job_running = true;
    StopTradingWorker();
    const bool ran = m_thread.RunJob(name, job);
    m_job_running = false;
    return ran;
}

}  // namespace engine
