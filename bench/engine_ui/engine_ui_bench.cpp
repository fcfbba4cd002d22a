// The UI thread's responsiveness while the trading worker trades: 50 running tasks against the
// fake Huobi on loopback, every price and balance request answered after 2 s.
//
// A probe thread posts an event to the UI thread every 5 ms; the UI thread notes how long each
// waited before it ran. The run covers the start ("自动交易"), one whole pass and the grid refresh
// after it, part of the second pass, and the stop ("停止交易"), which waits for the worker inside a
// 2-second request with the window alive. Printed: p50, p99 and max of the waits, over the whole
// run and over the stop alone.
//
//   engine_ui_bench [--tasks 50] [--delay-ms 2000] [--after-pass-ms 10000]
#include <QApplication>
#include <QMetaObject>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "client/engine/trading_worker.h"
#include "client/shell/engine_wiring.h"
#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/shell/task_grid.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/qt/qt_platform.h"
#include "platform/settings.h"
#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/support/temp_data_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int tasks = 50;
    int delay_ms = 2000;
    int after_pass_ms = 10000;
};

Options ReadOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--tasks")) options.tasks = value;
        if (!std::strcmp(argv[i], "--delay-ms")) options.delay_ms = value;
        if (!std::strcmp(argv[i], "--after-pass-ms")) options.after_pass_ms = value;
    }
    return options;
}

// Waits of posted events, in microseconds; written on the UI thread only.
struct Waits {
    std::vector<int64_t> all;
    std::vector<int64_t> stop;
    bool in_stop = false;
};

void Print(const char* what, std::vector<int64_t> waits) {
    if (waits.empty()) {
        std::printf("%-8s no events\n", what);
        return;
    }
    std::sort(waits.begin(), waits.end());
    auto at = [&](double q) {
        return waits[std::min(waits.size() - 1, static_cast<size_t>(q * waits.size()))];
    };
    std::printf("%-8s events %6zu  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", what, waits.size(),
                at(0.50) / 1000.0, at(0.99) / 1000.0, waits.back() / 1000.0);
}

// Runs the event loop until `done` or `limit`.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ReadOptions(argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using namespace vantorel;

    // Five pairs, ten tasks each by default; every price sits between the task's triggers.
    const char* coins[] = {"btc", "eth", "ltc", "etc", "bch"};
    fakes::FakeHuobi huobi;
    fakes::FakeExchangeScope scope;
    scope.Use(huobi);
    huobi.AddKey("AK", "SK");
    std::vector<fakes::FakeBalance> balances = {{"usdt", "100000"}};
    for (const char* coin : coins) {
        huobi.AddSymbol({coin, "usdt", 2, 4});
        fakes::FakeTicker ticker;
        ticker.last = "100";
        huobi.SetTicker(std::string(coin) + "usdt", ticker);
        balances.push_back({coin, "1"});
    }
    huobi.SetBalances(balances);
    const int requests = options.tasks * 2 * 2 + 10;  // two passes of price and balance reads
    for (int i = 0; i < requests; ++i) {
        huobi.QueueFault("H1", fakes::FaultStep::Delay(options.delay_ms));
        huobi.QueueFault("H5", fakes::FaultStep::Delay(options.delay_ms));
    }

    test_support::TempFolder folder("vantorel-engine-ui-bench");
    platform::MutableSettings().data_dir = folder.path();
    {
        Database db;
        OpenAndPrepare(db, folder.file("data.db"));
        for (int i = 0; i < options.tasks; ++i) {
            TaskRecord t;
            const char* coin = coins[i % 5];
            t.bz = {coin, "usdt"};
            t.rwlx = kRangeTradingType;
            t.rwxx.rwid = 300000 + i;
            t.rwxx.rwzt = 1;
            t.rwxx.bz_tj = std::string(coin) + "_usdt";
            t.qjsx = {200, 0};
            t.qjxx = {50, 0};
            t.sccjj = t.ssjg = t.zgwj = t.zdwj = 100;
            t.cjxdmr = t.cjszmc = 10;
            t.mcmr = t.mcmc = 1;
            t.mrcs = 3;
            t.mrxdjglx = t.mcxdjglx = "市价";
            t.mrfs = 1;
            InsertTaskRow(db, t);
        }
        db.Shutdown();
    }

    platform::InstallQtPlatform();
    platform::SetMessageBoxShower(nullptr);  // boxes are recorded, so the start notice does not wait
    InitGlobals();
    ConnectSubsystems();
    Waits waits;
    {
        MainWindow window;
        SetTheMainWindow(&window);
        EngineWiring& engine = ConnectEngine(window);
        window.show();
        window.InitMainWindow();
        RunUntil([&] { return window.grid()->rowCount() == options.tasks; }, std::chrono::seconds(30));
        Globals().SetAccount({kHuobiName, "AK", "SK"});

        std::atomic<bool> probing{true};
        std::thread probe([&] {
            while (probing) {
                const auto posted = Clock::now();
                QMetaObject::invokeMethod(
                    qApp,
                    [&waits, posted] {
                        const int64_t us =
                            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - posted)
                                .count();
                        waits.all.push_back(us);
                        if (waits.in_stop) waits.stop.push_back(us);
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });

        QPushButton* button = window.autoTradingButton();
        const auto start = Clock::now();
        button->click();
        // One whole pass: the price and the balance of every task; then the grid refresh.
        const size_t per_pass = static_cast<size_t>(options.tasks);
        const bool passed = RunUntil([&] { return huobi.request_count("H5") >= per_pass; },
                                     std::chrono::milliseconds(options.tasks * 3 * options.delay_ms + 30000));
        const auto pass_end = Clock::now();
        RunUntil([] { return false; }, std::chrono::milliseconds(options.after_pass_ms));
        waits.in_stop = true;
        const auto stop_start = Clock::now();
        button->click();  // waits for the worker inside a slow request, the window alive
        const auto stop_end = Clock::now();
        waits.in_stop = false;
        RunUntil([] { return false; }, std::chrono::milliseconds(200));
        probing = false;
        probe.join();
        QApplication::processEvents();

        auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
        std::printf("tasks %d, every price and balance answered after %d ms\n", options.tasks,
                    options.delay_ms);
        std::printf("first pass %s in %lld ms; run %lld ms; stop waited %lld ms for the worker\n",
                    passed ? "done" : "NOT done", static_cast<long long>(ms(pass_end - start)),
                    static_cast<long long>(ms(stop_end - start)),
                    static_cast<long long>(ms(stop_end - stop_start)));
        std::printf("requests: %zu price, %zu balance; worker running after stop: %s\n",
                    huobi.request_count("H1"), huobi.request_count("H5"),
                    engine.controller().WorkerRunning() ? "yes" : "no");
        Print("whole", waits.all);
        Print("stop", waits.stop);
        window.close();
        SetTheMainWindow(nullptr);
    }
    FreeGlobals();
    platform::UninstallQtPlatform();
    return 0;
}
