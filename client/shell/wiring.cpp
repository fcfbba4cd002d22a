// Connects the subsystems to the shell's services. Each subsystem fills its own entries here;
// an entry that stays empty makes the shell do nothing for it. (The trading engine is the main
// window's: the program gives it an EngineWiring.)
#include <QPointer>
#include <memory>

#include "client/charts/kline_chart_window.h"
#include "client/exchanges/exchange_monitors.h"
#include "client/exchanges/exchange_queries.h"
#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "platform/managed_thread.h"
#include "platform/ui_post.h"

namespace vantorel {
namespace {

// The one pair of exchange monitors. Their texts reach the main window through the UI thread.
exchanges::ExchangeMonitors& Monitors() {
    static exchanges::ExchangeMonitors monitors;
    return monitors;
}

exchanges::MonitorCallbacks MonitorSinks() {
    exchanges::MonitorCallbacks sinks;
    sinks.balanceLabel = [](const std::string& text) {
        platform::PostToUi([text] {
            if (MainWindow* window = TheMainWindow())
                window->SetAvailableAssets(QString::fromStdString(text));
        });
    };
    sinks.balanceTip = [](const std::string& tip) {
        platform::PostToUi([tip] {
            if (MainWindow* window = TheMainWindow())
                window->SetAvailableAssetsTip(QString::fromStdString(tip));
        });
    };
    sinks.indexPanels = [](const exchanges::IndexPanelTexts& panels) {
        platform::PostToUi([panels] {
            MainWindow* window = TheMainWindow();
            if (!window) return;
            for (size_t i = 0; i < panels.size(); ++i)
                window->SetStatusPanel(static_cast<int>(i), QString::fromStdString(panels[i]));
        });
    };
    return sinks;
}

}  // namespace

void ConnectSubsystems() {
    ShellServices& s = Services();
    s.QueryTickerPrice = [](const TradingPair& pair) {
        return exchanges::ReadTickerPrice(exchanges::LinkedAccount(), pair);
    };
    s.QueryCoinBalance = [](const TaskRecord& task) {
        return exchanges::QueryCoinBalance(exchanges::LinkedAccount(), task.bz);
    };
    Monitors().SetCallbacks(MonitorSinks());
    // The monitors are stopped and joined under their owner's lock, so the joining runs beside
    // the UI thread, which keeps the windows alive meanwhile (a relink, the close).
    s.RestartMonitors = [] { platform::RunProcessingEvents([] { Monitors().Start(); }); };
    s.StopMonitors = [] { platform::RunProcessingEvents([] { Monitors().Stop(); }); };
    s.OpenKlineWindow = [](QWidget* parent) { charts::OpenKlineWindow(parent); };
}

}  // namespace vantorel
