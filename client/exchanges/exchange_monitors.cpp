/*
 * Runs the balance monitor and the index ticker monitor as two platform::ManagedThread workers
 * behind one mutex. Start, Stop, Running and SetCallbacks all take that mutex, and Start and Stop
 * both go through StopLocked, so a Start racing a Stop can never leave a third thread running.
 */
#include "client/exchanges/exchange_monitors.h"

namespace exchanges {

ExchangeMonitors::ExchangeMonitors(MonitorCallbacks callbacks) : m_callbacks(std::move(callbacks)) {}

ExchangeMonitors::~ExchangeMonitors() { Stop(); }

void ExchangeMonitors::SetCallbacks(MonitorCallbacks callbacks) {
    std::lock_guard lock(m_mutex);
    m_callbacks = std::move(callbacks);
}

void ExchangeMonitors::Start() {
    std::lock_guard lock(m_mutex);
    StopLocked();
    // The sinks are copied into the lambdas at start, so a later SetCallbacks changes nothing in a
    // running thread.
    m_balance.Start("balance monitor", [label = m_callbacks.balanceLabel, tip = m_callbacks.balanceTip] {
        BalanceThreadProc(label, tip);
    });
    m_index.Start("index ticker monitor",
                  [panels = m_callbacks.indexPanels] { IndexTickerThreadProc(panels); });
}

void ExchangeMonitors::Stop() {
    std::lock_guard lock(m_mutex);
    StopLocked();
}

bool ExchangeMonitors::Running() const {
    std::lock_guard lock(m_mutex);
    return m_balance.Running() || m_index.Running();
}

void ExchangeMonitors::StopLocked() {
    // Both are asked first, so they wind down together rather than one after the other.
    m_balance.RequestStop();
    m_index.RequestStop();
    m_balance.Stop();
    m_index.Stop();
}

}  // namespace exchanges
