// What the main window asks of the trading engine: its commands, the worker's stop and start around
// the deletions, and the engine's part of the start and of the close. The program gives the main
// window an EngineWiring (engine_wiring.h); tests of the window alone may give it a recorder.
//
// Every member runs on the UI thread, inside the main window's guard of trading commands where it
// is one (only one runs at a time).
#pragma once

#include <cstdint>

class QWidget;

namespace vantorel {

// Who closes the client: the user, who is there to read the close's boxes, or a termination signal
// (or a lost display), after which nobody may be there to click: what the close has to say then
// goes to stderr only and the close never waits.
enum class CloseCause { kUser, kSignal };

class TradingCommands {
public:
    virtual ~TradingCommands() = default;

    // "按钮_自动交易" (ToggleAutoTrading) and the heartbeat "时钟_心跳" (CheckTradingThread).
    virtual void ToggleAutoTrading() = 0;
    virtual void CheckTradingThread() = 0;
    // The flash sells of the task menu; "按钮_闪电卖出" sells every task's holding.
    virtual void FlashSellSelectedTask() = 0;
    virtual void FlashSellAllTasks() = 0;
    // Opens the market simulator modally over `parent` on SelectedTask.
    virtual void OpenMarketSimulator(QWidget* parent) = 0;
    // Asks the worker to stop and waits for it, the windows alive meanwhile; AutoTradingOn, the
    // caption and the heartbeat stay as they are (the deletions).
    virtual void StopTradingWorker() = 0;
    // Starts a new worker (after a deletion, while trading is on).
    virtual void StartTradingWorker() = 0;
    // A task's settings were saved: the pauses after its refused orders end.
    virtual void TaskSaved(int32_t rwid) = 0;
    // After data.db was opened at start: what keeps orders back (the orders the last run left in
    // flight, not settled) is told once and retried until it is done.
    virtual void DatabaseOpened() = 0;
    // At the close, once the worker has stopped and before data.db closes: the last try to write the
    // rows kept in memory; the user is told which rows are lost when they still cannot be written.
    virtual void WriteUnsavedAtClose(CloseCause cause) = 0;
    // At the close, after WriteUnsavedAtClose: names the orders still open at the exchange, and
    // those sent whose answer the close did not wait for.
    virtual void TellOrdersOpenAtClose(CloseCause) {}
    // A signal's close begins: the engine thread (the worker, or the job of the command that runs)
    // is asked to stop at its next safe point, without waiting, and no worker starts from now on.
    virtual void StopEngineForClose() {}
    // True while the engine thread runs.
    virtual bool EngineRunning() const { return false; }
};

}  // namespace vantorel
