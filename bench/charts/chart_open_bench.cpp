// From the click on "浏览K线图" to the first candles drawn, cold (WebEngine not yet started) and
// warm, and the client's memory around opening the chart: once, then ten more times; and the cold
// figure beside its floor, a bare web view showing the same page with the same candles.
//
// The client is the real main window over a data.db with one btc_usdt task, linked to the fake
// Binance on loopback (145 of its 200 candles are drawn). "Drawn" is the chart's own "rendered"
// event for the first frame that holds the candles, reported from the page through its console;
// its "finished" event (the opening animation over) is given too.
//
// Without arguments the bench runs itself: first `--pairs` (5) pairs of fresh processes, one
// client cold opening and one floor, alternating, then one `--client` run. `--client`: the client's
// cold and warm openings and memory; `--client-cold`: its cold opening alone; `--floor`: the floor.
// The floor does what any program must for the same picture when asked for it: make the shared
// OpenGL context, load Qt WebEngine (chart_floor_view, a library linking it), start it in a
// QWebEngineView, load the same page from a file and hand it the same option (built beforehand,
// without a fetch). Run it under xvfb-run (QT_QPA_PLATFORM=xcb) so the page really paints.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLibrary>
#include <QMenu>
#include <QOpenGLContext>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/charts/chart_library.h"
#include "client/charts/chart_options.h"
#include "client/charts/chart_page.h"
#include "client/charts/kline_chart_window.h"
#include "client/charts/web_engine_start.h"
#include "client/exchanges/candles.h"
#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/number_text.h"
#include "platform/qt/program_part.h"
#include "platform/qt/qt_platform.h"
#include "platform/settings.h"
#include "tests/fake_exchanges/fake_exchanges.h"

// QtGui's setter of the application-wide shared OpenGL context (see client/charts/chart_web_view.cpp).
void qt_gl_set_global_share_context(QOpenGLContext* context);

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

// Page scripts that report the chart's first frame holding candles, and the end of its animation.
#define VANTOREL_HAS_CANDLES                                                                               \
    "var o = tu1_chart.getOption(); if (!(o.series && o.series.length === 3 && o.series[0].data.length > " \
    "0)) return;"
constexpr const char* kFirstFrameScript =
    "var vantorelFirst = true; tu1_chart.on('rendered', function () {" VANTOREL_HAS_CANDLES
    " if (vantorelFirst) { vantorelFirst = false; console.log('vantorel-first-frame'); } })";
constexpr const char* kFinishedScript =
    "tu1_chart.on('finished', function () {" VANTOREL_HAS_CANDLES " console.log('vantorel-finished'); })";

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
        view.RunScript(kFirstFrameScript);
        view.RunScript(kFinishedScript);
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

// The candles the client draws of Candles(), as the fake Binance sends them: the newest 145.
exchanges::KlineList DrawnCandles() {
    exchanges::KlineList candles;
    const std::vector<fakes::FakeCandle> served = Candles();
    for (size_t i = served.size() - 145; i < served.size(); ++i) {
        const fakes::FakeCandle& c = served[i];
        candles.push_back({exchanges::FormatKlineTime(std::to_string(c.time_seconds * 1000)),
                           platform::ParseLeadingNumber(c.open), platform::ParseLeadingNumber(c.close),
                           platform::ParseLeadingNumber(c.low), platform::ParseLeadingNumber(c.high)});
    }
    return candles;
}

// The floor: from the "click" to the first frame with the candles in a bare view of the same page.
int RunFloor() {
    // As root Chromium's sandbox cannot run; the client switches it off as well.
    if (geteuid() == 0) qputenv(charts::kDisableSandboxVariable, "1");
    const fs::path page =
        fs::temp_directory_path() / ("vantorel-chart-floor-" + std::to_string(getpid()) + ".html");
    {
        std::ofstream out(page, std::ios::binary);
        out << charts::BuildKlineChartPage(872, 344, charts::ChartLibraryScript());
    }
    const std::string draw = std::string(kFirstFrameScript) + ";" + charts::HideWelcomeBannerScript() +
                             ";tu1_chart.clear();tu1_chart.setOption(" +
                             charts::BuildKlineChartOption(DrawnCandles(), {"btc", "usdt"}) +
                             ");tu1_chart.hideLoading();";
    QElapsedTimer clock;
    clock.start();
    auto* context = new QOpenGLContext(qApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    QLibrary floor(VANTOREL_FLOOR_VIEW);
    using Show = double (*)(const char*, const char*, const QElapsedTimer*);
    const auto show = reinterpret_cast<Show>(floor.resolve("VantorelFloorFirstFrame"));
    if (show == nullptr) {
        std::fprintf(stderr, "%s\n", floor.errorString().toLocal8Bit().constData());
        return 1;
    }
    const double first_frame_ms = show(page.c_str(), draw.c_str(), &clock);
    fs::remove(page);
    std::printf("cold_first_candles_ms %.1f\n", first_frame_ms);
    return first_frame_ms < 0 ? 1 : 0;
}

// The client's cold opening, and with `warm` ten warm ones and its memory around them.
int RunClient(bool warm) {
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
    double cold_ms = -1;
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
        cold_ms = cold.first_frame_ms;
        std::printf("cold_first_candles_ms %.1f\n", cold.first_frame_ms);
        if (warm) {
            for (int i = 0; i < 20; ++i) QApplication::processEvents();
            const long after_one_kb = SelfRssKb();
            const long helpers_kb = HelperRssKb();
            std::vector<OpenTimes> warm_times;
            constexpr int kWarm = 10;
            for (int i = 0; i < kWarm; ++i) {
                warm_times.push_back(OpenChartOnce(window));
                for (int k = 0; k < 20; ++k) QApplication::processEvents();
            }
            const auto stats = [&](double OpenTimes::*field) {
                double sum = 0, low = 1e9, high = 0;
                for (const OpenTimes& t : warm_times) {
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
        }
        vantorel::StopAllThreads();
    }
    vantorel::FreeGlobals();
    scope.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fs::remove_all(dir);
    return cold_ms < 0 ? 1 : 0;
}

// This program run again with `mode`; its cold figure, or -1.
double ColdRun(const QString& mode) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {mode});
    if (!child.waitForFinished(120000)) return -1;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("cold_first_candles_ms ")) return line.mid(22).toDouble();
    return -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Pairs of cold openings in fresh processes, client and floor alternating, then the client's
// warm openings and memory.
int RunPairs(int pairs) {
    std::vector<double> clients, floors, ratios;
    std::printf("pair  client cold  floor cold  ratio\n");
    for (int i = 0; i < pairs; ++i) {
        // Which goes first alternates too, so a drift of the machine's speed favours neither.
        const bool client_first = i % 2 == 0;
        const double a = ColdRun(client_first ? "--client-cold" : "--floor");
        const double b = ColdRun(client_first ? "--floor" : "--client-cold");
        const double client = client_first ? a : b, floor = client_first ? b : a;
        if (client < 0 || floor < 0) {
            std::fprintf(stderr, "pair %d failed\n", i + 1);
            return 1;
        }
        clients.push_back(client);
        floors.push_back(floor);
        ratios.push_back(client / floor);
        std::printf("%4d  %8.0f ms  %7.0f ms  %5.2fx\n", i + 1, client, floor, client / floor);
        std::fflush(stdout);
    }
    std::printf("median client %.0f ms, floor %.0f ms; median ratio %.2fx (%d pairs)\n\n", Median(clients),
                Median(floors), Median(ratios), pairs);
    std::fflush(stdout);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--client"});
    child.waitForFinished(300000);
    return child.exitCode();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string mode = argc > 1 ? argv[1] : "";
    int pairs = 5;
    if (mode == "--pairs" && argc > 2) pairs = std::max(1, std::atoi(argv[2]));
    QApplication app(argc, argv);
    if (mode == "--floor") return RunFloor();
    platform::InstallQtPlatform();
    platform::SetProgramPartsFolder(VANTOREL_PARTS_DIR);
    int result = 0;
    if (mode == "--client" || mode == "--client-cold")
        result = RunClient(mode == "--client");
    else
        result = RunPairs(pairs);
    platform::UninstallQtPlatform();
    return result;
}
