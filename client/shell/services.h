// The doors from the shell to the exchange clients, the trading engine and the chart.
//
// The shell calls these entry points; the program's start-up fills them with the real routines
// of each subsystem. An entry that no subsystem has filled does nothing (a query answers 0, a
// position reads as none held), so the shell never pretends to trade or to know a price.
#pragma once

#include <cstdint>
#include <functional>

#include "client/exchanges/account_read.h"
#include "client/store/task_record.h"

class QWidget;

namespace vantorel {

struct ShellServices {
    // Exchange clients.
    std::function<double(const TradingPair&)> QueryTickerPrice;
    // The linked account's position of the task's coin, or why it could not be read.
    std::function<exchanges::BalanceRead(const TaskRecord&)> QueryCoinBalance;
    // Starts the index-ticker and balance monitors as one pair; a running pair is stopped first.
    std::function<void()> RestartMonitors;
    // Stops and joins both monitors (the windows alive meanwhile).
    std::function<void()> StopMonitors;

    // Trading engine (main-window commands and the worker's stop and restart).
    std::function<void()> ToggleAutoTrading;
    std::function<void()> CheckTradingThread;
    std::function<void()> FlashSellSelectedTask;
    std::function<void()> FlashSellAllTasks;
    std::function<void()> HandleFlashSellButton;
    // Asks the worker to stop and waits for it, the windows alive meanwhile
    // (platform::ManagedThread::StopAndWait). Called on the UI thread by the deletions, the flash
    // sells, the close; every trading command is refused while it waits.
    std::function<void()> StopTradingWorker;
    // Starts a new worker.
    std::function<void()> StartTradingWorker;
    // A task's settings were saved: the pauses after its refused orders end.
    std::function<void(int32_t rwid)> TaskSaved;
    // At the close, once the worker has stopped: writes the order rows kept in memory, and tells
    // the user which ones are lost when they still cannot be written.
    std::function<void()> WriteUnsavedRecords;

    // K-line chart: opens the chart window modally over `parent`.
    std::function<void(QWidget* parent)> OpenKlineWindow;
};

// The program's services (filled at start, before the main window exists).
ShellServices& Services();

// Calls an entry when it is filled.
inline void CallService(const std::function<void()>& entry) {
    if (entry) entry();
}
double QueryTickerPriceService(const TradingPair& pair);
exchanges::BalanceRead QueryCoinBalanceService(const TaskRecord& task);

}  // namespace vantorel
