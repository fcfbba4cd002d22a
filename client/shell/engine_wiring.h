// The trading engine behind the shell's services: one TradingController over the program state,
// its worker stepping tasks on the linked exchange, the flash sells and the market simulator as
// jobs of the one engine thread, and the main window as the controller's panel (caption of
// "按钮_自动交易", the heartbeat "时钟_心跳", the boxes).
//
// Each pass, flash sell and simulator step takes one snapshot of the linked account, the SMS
// settings and the order feedback delay: a relink or new SMS settings take effect at the next
// one, never inside a step.
//
// When the records of an order cannot be written (engine/live_order_records.h), trading stops as
// a user's stop leaves it and the user is told once what was not written and why; rows kept in
// memory are written every few seconds until they are, and meanwhile no command places an order
// (a box says why). A close that still leaves rows unwritten says so.
#pragma once

#include <functional>
#include <memory>

#include "client/engine/engine_session.h"

class QWidget;

namespace engine {
class TradingController;
}

namespace vantorel {

// Added to a records failure's box when it stopped automatic trading.
inline constexpr const char* kTradingHaltedText = "\n自动交易已停止！";

struct EngineConnection {
    // The exchange one pass, sale or simulator step trades on, for the account of its snapshot.
    // Empty: the live exchange clients.
    engine::ExchangeFactory exchangeFor;
};

// Fills the engine entries of Services() and makes the controller (a previous one is stopped and
// replaced). After InitGlobals, on the UI thread.
void ConnectEngine(EngineConnection connection = {});
// Stops the worker and drops the controller; the engine entries then do nothing.
void DisconnectEngine();
// The controller while connected, else nullptr.
engine::TradingController* TradingEngine();
// True while rows of orders wait in memory to be written to data.db.
bool RecordsUnsaved();

// Opens the market simulator modally over `parent` on SelectedTask (MainWindow's seam).
void OpenMarketSimulatorWindow(QWidget* parent);

}  // namespace vantorel
