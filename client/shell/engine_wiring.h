// The trading engine behind the shell's services: one TradingController over the program state,
// its worker stepping tasks on the linked exchange, the flash sells and the market simulator as
// jobs of the one engine thread, and the main window as the controller's panel (caption of
// "按钮_自动交易", the heartbeat "时钟_心跳", the boxes).
//
// Each pass, flash sell and simulator step takes one snapshot of the linked account, the SMS
// settings and the order feedback delay: a relink or new SMS settings take effect at the next
// one, never inside a step.
#pragma once

#include <functional>
#include <memory>

#include "client/engine/step_services.h"
#include "client/exchanges/exchange_account.h"

class QWidget;

namespace engine {
class TradingController;
}

namespace vantorel {

struct EngineConnection {
    // The exchange one pass, sale or simulator step trades on, for the account of its snapshot.
    // Empty: the live exchange clients.
    std::function<std::unique_ptr<engine::StepExchange>(const exchanges::ExchangeAccount&)> exchangeFor;
};

// Fills the engine entries of Services() and makes the controller (a previous one is stopped and
// replaced). After InitGlobals, on the UI thread.
void ConnectEngine(EngineConnection connection = {});
// Stops the worker and drops the controller; the engine entries then do nothing.
void DisconnectEngine();
// The controller while connected, else nullptr.
engine::TradingController* TradingEngine();

// Opens the market simulator modally over `parent` on SelectedTask (MainWindow's seam).
void OpenMarketSimulatorWindow(QWidget* parent);

}  // namespace vantorel
