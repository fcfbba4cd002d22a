// Automatic trading: the one engine thread, its start and stop, the heartbeat's check and the loop
// that steps every running range-trading task pass after pass.
//
// At most one engine thread exists at any time. It runs either the trading loop or one job of a
// trading command (a flash sell, a simulator step); a start while it lives is refused. A stop is
// cooperative: the loop ends at its next safe point (before a price read, inside a wait), never
// between placing an order and writing its journal row and its task row. The UI thread waits for
// a stop with its windows alive.
//
// The loop never asks the user anything and never touches a widget: the grid refresh is a request
// the shell merges, and what the heartbeat must say goes through TradingPanel on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/engine/step_services.h"
#include "client/engine/strategy_step.h"
#include "client/exchanges/exchange_account.h"
#include "client/store/program_state.h"
#include "client/store/task_record.h"
#include "platform/managed_thread.h"

namespace engine {

inline constexpr const char* kAutoTradingCaption = "自动交易";
inline constexpr const char* kStopTradingCaption = "停止交易";
inline constexpr const char* kSetMarketFirstText = "请设置交易市场！";
inline constexpr const char* kStartTradingNotice =
    "即将开始自动交易，请不要做任何操作，如果需要操作时，请停止自动交易，防止出现异常！";
inline constexpr const char* kWorkerNotRunningText = "任务并未运行，或出现异常！";

// The heartbeat's period while trading is on (0: off).
inline constexpr int kHeartbeatPeriodMs = 30000;
// The pause after every pass, whatever the number of tasks: an exchange bans keys that send
// request after request.
inline constexpr int64_t kPassPauseMs = 3000;
// How often an idle worker (AutoTradingOn 0) looks at the flag again.
inline constexpr int64_t kIdleLookMs = 500;

// GetThreadState's answers.
inline constexpr int kThreadStateUnreadable = 0;
inline constexpr int kThreadEnded = 1;
inline constexpr int kThreadRunning = 2;

// True for the four exchange names a task can trade on.
bool IsTradingExchange(const std::string& exchange);

// The one engine thread. UI thread only, except Running() and State(), which any thread may ask.
class EngineThread {
public:
    EngineThread() = default;
    ~EngineThread() { Stop(); }
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // Starts `body` unless the thread lives or a stop is under way: false then, and nothing starts.
    bool Start(std::string name, std::function<void()> body);
    // Asks the thread to stop and waits until it has ended (windows stay alive on the UI thread),
    // then joins it. Safe when nothing runs; a second call during the wait joins the same wait.
    void Stop();
    // Asks the thread to stop at its next safe point and returns at once.
    void RequestStop() { m_thread.RequestStop(); }
    // Runs `job` on the engine thread and waits for its end with the windows alive. False (and
    // `job` does not run) while the thread lives.
    bool RunJob(std::string name, std::function<void()> job);
    // kThreadRunning while the thread's body runs, kThreadEnded after it ended, and
    // kThreadStateUnreadable when no thread was ever started.
    int State() const;
    bool Running() const { return m_thread.Running(); }
    // True while Stop() or RunJob() waits on the UI thread.
    bool Waiting() const { return m_waiting; }

private:
    // Waits with the windows alive until the thread's body has returned.
    void WaitForEnd();

    platform::ManagedThread m_thread;
    bool m_started = false;
    bool m_waiting = false;
};

// One snapshot of what a pass trades with: the account every request of the pass goes to, and the
// SMS settings and order feedback delay its steps use. A relink or a new phone number takes effect
// at the next pass, never in the middle of a step.
struct PassSnapshot {
    exchanges::ExchangeAccount account;
    StepSettings settings;
};

// True when a step's row is written at once, also under a stop: the step changed what the strategy
// decides on since the row was last on record (a crash must not lose a crossed flag or a count).
inline bool MustStore(const StepResult& result) { return result.rowDecides; }
// True when a step's result must reach TaskList also under a stop: its records wrote an order, an
// ending or a stop record, and the task must agree with its journal.
inline bool MustKeep(const StepResult& result) { return result.ordersPlaced > 0 || result.journalRows > 0; }

// What the loop needs of the rest of the program. Every member is called on the worker thread.
struct TradingLoopDeps {
    // The snapshot for one pass.
    std::function<PassSnapshot()> snapshot;
    // The current price of the task's pair; 0 when it could not be read.
    std::function<double(const vantorel::TaskRecord&, const PassSnapshot&)> price;
    // One strategy step of `task`, whose ssjg holds the price (RunRangeStrategyStep).
    std::function<StepResult(vantorel::TaskRecord& task, const PassSnapshot&)> step;
    // After a step whose row decides (MustStore): writes the task's row and puts it in TaskList in
    // one go; false when the row could not be written (TaskList still holds the step's result).
    // `ordered`: the step placed an order, and a row that cannot be written is kept until it can
    // (LiveOrderRecords::StoreTask); otherwise the next pass writes it again.
    std::function<bool(const vantorel::TaskRecord&, bool ordered)> store;
    // After any other step (a new price, a new high or low, a holding read again, an order whose
    // records wrote the row already): puts the result in TaskList only. Its row is written by
    // writeRows at the end of the pass.
    std::function<void(const vantorel::TaskRecord&)> keep;
    // Writes the rows of the tasks kept in this pass, each as TaskList holds it, in one commit
    // that need not wait for the disk: a durable commit per task would cost more than the pass's
    // requests, and such a row holds only what was seen (a crash loses a price and a holding that
    // the next pass reads again, or a high or low that the next order's durable commit would have
    // carried). Also when the pass ends early. Failures are logged; the next pass writes the rows
    // again.
    std::function<void(const std::vector<int32_t>& rwids)> writeRows;
    // After the steps of a pass: the orders in flight of the tasks this pass did not step (not
    // running, without a price, deleted) asked about once each, and the endings written; one
    // result per task of TaskList whose orders ended. Optional.
    std::function<std::vector<StepResult>(const PassSnapshot&, const std::vector<int32_t>& stepped)> follow;
    // Asks for one grid refresh; must not block.
    std::function<void()> refreshGrid;
};

// One pass over TaskList: every running "区间交易" task is priced, stepped (which asks first about
// its orders in flight), written and put back in its place; then the orders in flight of the
// tasks not stepped are asked about. Ends early, after the task in hand, when a stop is asked,
// AutoTradingOn drops to 0 or a step's records could not be written. A step whose row decides is
// stored at once, also under a stop; the rows of the other steps are written together at the end.
// False when the pass ended on a step whose records could not be written.
bool RunTradingPass(vantorel::ProgramState& state, const TradingLoopDeps& deps);

// RunTradingLoop: passes until the thread is asked to stop, each followed by a grid refresh and a
// kPassPauseMs wait; idles (waiting, never spinning) while AutoTradingOn is 0, and for the rest of
// its run once a pass ended on records that could not be written (the UI thread halts trading).
void RunTradingLoop(vantorel::ProgramState& state, const TradingLoopDeps& deps);

// What the controller needs of the main window. UI thread only.
class TradingPanel {
public:
    virtual ~TradingPanel() = default;
    // The caption of "按钮_自动交易".
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // The period of "时钟_心跳" in ms; 0 stops it.
    virtual void SetHeartbeatPeriod(int ms) = 0;
    // A modal box with an OK button; returns when the user closed it.
    virtual void Tell(const std::string& text) = 0;
};

// The automatic-trading commands over the one engine thread. UI thread only.
class TradingController {
public:
    TradingController(vantorel::ProgramState& state, TradingLoopDeps deps);
    ~TradingController();
    TradingController(const TradingController&) = delete;
    TradingController& operator=(const TradingController&) = delete;

    // ToggleAutoTrading: with no exchange linked tells kSetMarketFirstText and changes nothing.
    // Caption "自动交易": tells kStartTradingNotice, then caption "停止交易", AutoTradingOn 1, a
    // new worker, AutoTradingStopped 0, heartbeat every kHeartbeatPeriodMs. Otherwise: caption
    // "自动交易", AutoTradingOn 0, the worker stopped (waiting with windows alive),
    // AutoTradingStopped 1, heartbeat off.
    void ToggleAutoTrading(TradingPanel& panel);
    // Stops automatic trading as a user's stop leaves it (caption "自动交易", AutoTradingOn 0,
    // AutoTradingStopped 1, heartbeat off) without a word, because trading cannot go on (its
    // records cannot be written). The worker is stopped here unless a command holds the engine
    // thread or waits for it (that command ends it, and finds trading off). True when trading
    // was on.
    bool HaltTrading(TradingPanel& panel);
    // CheckTradingThread: while AutoTradingOn is 1 and the worker does not run, tells
    // kWorkerNotRunningText. One box at a time; nothing while a job holds the engine thread.
    void CheckTradingThread(TradingPanel& panel);
    // GetThreadState of the engine thread.
    int GetThreadState() const { return m_thread.State(); }

    // A new worker (TradingThreadProc); false when the engine thread lives or is being stopped.
    bool StartTradingWorker();
    // Asks the worker to stop and waits for it with the windows alive. AutoTradingOn, the caption
    // and the heartbeat stay as they are.
    void StopTradingWorker();
    // Runs `job` on the engine thread while no worker runs: a running worker is stopped first
    // (the caller starts it again when trading is on). Waits for the job with the windows alive.
    // False, and `job` does not run, while another stop or job is under way.
    bool RunExclusive(const std::string& name, const std::function<void()>& job);

    // True while the trading loop runs (not a job).
    bool WorkerRunning() const { return !m_job_running && m_thread.Running(); }
    bool Busy() const { return m_busy || m_thread.Waiting(); }
    EngineThread& thread() { return m_thread; }

private:
    // TradingThreadProc: the worker's body.
    void TradingThreadProc();

    vantorel::ProgramState& m_state;
    TradingLoopDeps m_deps;
    EngineThread m_thread;
    bool m_busy = false;
    bool m_heartbeat_box_open = false;
    bool m_job_running = false;
};

}  // namespace engine
