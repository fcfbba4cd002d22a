// Start-up to the main window shown with 1,000 tasks in data.db, and the peak memory of it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/shell/task_grid.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;

fs::path MakeDataFolder(int tasks) {
    const fs::path dir = fs::temp_directory_path() / ("vantorel-startup-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    vantorel::Database db;
    vantorel::OpenAndPrepare(db, (dir / "data.db").string());
    db.Transaction([&](vantorel::Database& d) {
        for (int i = 0; i < tasks; ++i) {
            vantorel::TaskRecord t;
            t.bz = {"eth", "usdt"};
            t.rwlx = vantorel::kRangeTradingType;
            t.rwxx.rwid = 1000000 + i;
            t.rwxx.bz_tj = "eth_usdt";
            t.rwxx.beizhu = "等待买入";
            t.qjsx = {3000.5, 0};
            t.qjxx = {1500.25, 0};
            if (!vantorel::InsertTaskRow(d, t)) return false;
        }
        return true;
    });
    db.Shutdown();
    return dir;
}

long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void BM_StartupWithThousandTasks(benchmark::State& state) {
    const fs::path dir = MakeDataFolder(1000);
    platform::MutableSettings().data_dir = dir.string();
    for (auto _ : state) {
        vantorel::InitGlobals();
        {
            vantorel::MainWindow window;
            window.show();
            window.InitMainWindow();
            while (window.grid()->rowCount() < 1000) QApplication::processEvents();
            QApplication::processEvents();
            vantorel::StopAllThreads();
        }
        vantorel::FreeGlobals();
    }
    state.counters["peak_rss_kb"] = static_cast<double>(PeakResidentKb());
    fs::remove_all(dir);
}
BENCHMARK(BM_StartupWithThousandTasks)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
