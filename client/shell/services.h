// The doors from the shell to the exchange clients and the chart. (The trading engine is the main
// window's own: engine_wiring.h.)
//
// The shell calls these entry points; the program's start-up fills them with the real routines
// of each subsystem. An entry that no subsystem has filled does nothing (a query answers 0, a
// position reads as none held), so the shell never pretends to trade or to know a price.
#pragma once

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
