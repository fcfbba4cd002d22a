// The doors from the shell to the exchange clients and the chart. (The trading engine is the main
// window's own: engine_wiring.h.)
//
// The shell calls these entry points; the program's start-up fills them with the real routines
// of each subsystem. An entry that no subsystem has filled does nothing (a price reads as none, a
// position as none held), so the shell never pretends to trade or to know a price.
//
// The two exchange reads send requests and may wait for the exchange's time-outs: windows call
// them off the UI thread (platform/background_work.h); any thread may.
#pragma once

#include <functional>

#include "client/exchanges/account_read.h"
#include "client/store/task_record.h"

class QWidget;

namespace vantorel {

struct ShellServices {
    // Exchange clients: the pair's last price on the linked exchange, or why there is none.
    std::function<exchanges::PriceRead(const TradingPair&)> QueryTickerPrice;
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

}  // namespace vantorel
