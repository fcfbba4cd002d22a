// From the click on "浏览K线图" to the first candles drawn, cold (WebEngine not yet started) and
// warm, and the client's memory around opening the chart: once, then ten more times.
//
// The client is the real main window over a data.db with one btc_usdt task, linked to the fake
// Binance on loopback (145 of its 200 candles are drawn). "Drawn" is the chart's own "rendered"
// event for the first frame that holds the candles, reported from the page through its console;
// its "finished" event (the opening animation over) is given too.
// Run it under xvfb-run (QT_QPA_PLATFORM=xcb) so the page really paints; as root also set
// QTWEBENGINE_DISABLE_SANDBOX=1.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/charts/kline_chart_window.h"
#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/qt/program_part.h"
#include "platform/qt/qt_platform.h"
#include "platform/settings.h"
#include "tests/fake_exchanges/fake_exchanges.h"

namespace {

namespace fs = std::filesystem;

long StatusKb(const std::string& pid, const char* field) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// Resident memory of this process, and of its WebEngine helper processes.
long SelfRssKb() { return StatusKb("self", "VmRSS:"); }
long HelperRssKb() {
    long total = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state, parent;
        if (!(stat >> pid >> name >> state >> parent)) continue;
        if (parent == self && name.find("QtWebEngine") != std::string::npos) total += StatusKb(pid, "VmRSS:");
    }
    return total;
}

struct OpenTimes {
    double first_frame_ms = -1;  // the first frame with the candles ("rendered")
    double finished_ms = -1;     // their opening animation over ("finished")
};

// Chooses "浏览K线图" and times the chart's own events after the option with the candles is set;
// the chart window is closed again before this returns.
OpenTimes OpenChartOnce(vantorel::MainWindow& window) {
    OpenTimes times;
    QAction* entry = window.taskMenu()->findChild<QAction*>(QString::fromUtf8("浏览K线图"));
    if (entry == nullptr) return times;
    QElapsedTimer clock;
    // Runs inside the chart window's modal loop, before its page can have loaded: the scripts wait
    // for the page and run ahead of the chart's own option.
    QTimer::singleShot(0, [&] {
        auto* chart = qobject_cast<charts::KlineChartWindow*>(QApplication::activeModalWidget());
        if (chart == nullptr) return;
        charts::ChartWebView& view = chart->KlineWebView();
        view.OnConsole([&, chart](int, const std::string& message, const std::string&, int) {
            const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            if (message == "vantorel-first-frame" && times.first_frame_ms < 0) times.first_frame_ms = now;
            if (message != "vantorel-finished" || times.finished_ms >= 0) return;
            times.finished_ms = now;
            QTimer::singleShot(0, chart, &QDialog::reject);
        });
        const std::string has_candles =
            "var o = tu1_chart.getOption(); if (!(o.series && o.series.length === 3 && "
            "o.series[0].data.length > 0)) return;";
        view.RunScript(
            "var vantorelFirst = true; tu1_chart.on('rendered', function () {" + has_candles +
            " if (vantorelFirst) { vantorelFirst = false; console.log('vantorel-first-frame'); } })");
        view.RunScript("tu1_chart.on('finished', function () {" + has_candles +
                       " console.log('vantorel-finished'); })");
    });
    clock.start();
    entry->trigger();  // returns when the chart window has closed
    return times;
}

std::vector<fakes::FakeCandle> Candles() {
    std::vector<fakes::FakeCandle> list;
    for (int i = 0; i < 200; ++i) {
        const std::string base = std::to_string(6500 + (i % 20) - 10 + i / 10);
        list.push_back({1528337700 + 900 * i, base + ".1", base + ".9", base + ".0", base + ".5", "1"});
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::InstallQtPlatform();
    platform::SetProgramPartsFolder(VANTOREL_PARTS_DIR);

    fakes::FakeBinance binance;
    binance.AddKey("K", "S");
    binance.SetCandles("BTCUSDT", Candles());
    auto scope = std::make_unique<fakes::FakeExchangeScope>(0);
    scope->Use(binance);

    const fs::path dir = fs::temp_directory_path() / ("vantorel-chart-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        vantorel::Database db;
        vantorel::OpenAndPrepare(db, (dir / "data.db").string());
        vantorel::TaskRecord t;
        t.bz = {"btc", "usdt"};
        t.rwlx = vantorel::kRangeTradingType;
        t.rwxx.rwid = 100001;
        t.rwxx.bz_tj = "btc_usdt";
        vantorel::InsertTaskRow(db, t);
        db.Shutdown();
    }
    platform::MutableSettings().data_dir = dir.string();

    vantorel::InitGlobals();
    vantorel::ConnectSubsystems();
    // The monitors would add their own traffic to the measurement.
    vantorel::Services().RestartMonitors = nullptr;
    {
        vantorel::MainWindow window;
        window.show();
        window.InitMainWindow();
        while (window.grid()->rowCount() < 1) QApplication::processEvents();
        vantorel::Globals().SetAccount({vantorel::kBinanceName, "K", "S"});
        window.grid()->setCurrentCell(0, 1);
        window.grid()->SelectCurrentTask();
        for (int i = 0; i < 20; ++i) QApplication::processEvents();

        const long before_kb = SelfRssKb();
        const OpenTimes cold = OpenChartOnce(window);
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        const long after_one_kb = SelfRssKb();
        const long helpers_kb = HelperRssKb();
        std::vector<OpenTimes> warm;
        constexpr int kWarm = 10;
        for (int i = 0; i < kWarm; ++i) {
            warm.push_back(OpenChartOnce(window));
            for (int k = 0; k < 20; ++k) QApplication::processEvents();
        }
        const auto stats = [&](double OpenTimes::*field) {
            double sum = 0, low = 1e9, high = 0;
            for (const OpenTimes& t : warm) {
                sum += t.*field;
                low = std::min(low, t.*field);
                high = std::max(high, t.*field);
            }
            std::printf("%.0f ms mean, %.0f-%.0f ms (%d opens)\n", sum / kWarm, low, high, kWarm);
        };
        const long after_eleven_kb = SelfRssKb();

        std::printf("platform                  %s\n", qgetenv("QT_QPA_PLATFORM").constData());
        std::printf("first candles, cold       %.0f ms (animation over: %.0f ms)\n", cold.first_frame_ms,
                    cold.finished_ms);
        std::printf("first candles, warm       ");
        stats(&OpenTimes::first_frame_ms);
        std::printf("animation over, warm      ");
        stats(&OpenTimes::finished_ms);
        std::printf("client RSS before         %.1f MB\n", before_kb / 1024.0);
        std::printf("client RSS after 1 open   %.1f MB (+%.1f MB)\n", after_one_kb / 1024.0,
                    (after_one_kb - before_kb) / 1024.0);
        std::printf("client RSS after 11 opens %.1f MB (+%.1f MB over the last ten)\n",
                    after_eleven_kb / 1024.0, (after_eleven_kb - after_one_kb) / 1024.0);
        std::printf("WebEngine helpers RSS     %.1f MB (after the first open)\n", helpers_kb / 1024.0);
        vantorel::StopAllThreads();
    }
    vantorel::FreeGlobals();
    scope.reset();
    platform::UninstallQtPlatform();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fs::remove_all(dir);
    return 0;
}
