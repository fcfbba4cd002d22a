// The pair of background monitors the main window shows: the balance monitor (label
// "透明标签_可用资产") and the index ticker monitor (the five panels of "状态条1").
//
// One object owns both threads. Start runs them (a running pair is stopped and joined first, so a
// new account link never adds a second pair); Stop, and the destructor, ask both to stop and join
// them; they end at their next request or inside their wait. The callbacks run on the monitor
// threads: the shell's callbacks post the texts to the UI thread and return at once. No Qt here.
#pragma once

#include <mutex>

#include "client/exchanges/balance_monitor.h"
#include "client/exchanges/index_tickers.h"
#include "platform/managed_thread.h"

namespace exchanges {

struct MonitorCallbacks {
    // The label text "可用资产：" + amount + " USDT", once per balance pass.
    BalanceLabelSink balanceLabel;
    // The label's tooltip (the last failed request), once per balance pass.
    BalanceLabelSink balanceTip;
    // The five panel texts of the index tickers, once per refresh.
    IndexPanelSink indexPanels;
};

class ExchangeMonitors {
public:
    ExchangeMonitors() = default;
    explicit ExchangeMonitors(MonitorCallbacks callbacks);
    // Stops and joins both monitors.
    ~ExchangeMonitors();
    ExchangeMonitors(const ExchangeMonitors&) = delete;
    ExchangeMonitors& operator=(const ExchangeMonitors&) = delete;

    // Used by the next Start; a running pair keeps the callbacks it started with.
    void SetCallbacks(MonitorCallbacks callbacks);
    // Starts both monitors; a running pair is stopped and joined first.
    void Start();
    // Asks both to stop, then joins them. Safe when nothing runs.
    void Stop();
    // True while either monitor's loop has not returned.
    bool Running() const;

private:
    void StopLocked();

    mutable std::mutex m_mutex;
    MonitorCallbacks m_callbacks;
    platform::ManagedThread m_balance;
    platform::ManagedThread m_index;
};

}  // namespace exchanges
