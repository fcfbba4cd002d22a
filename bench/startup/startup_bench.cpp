// Start-up to the main window shown with 1,000 tasks in data.db, and the peak memory of it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "bench/startup/floor_tables.h"
#include "bench/startup/task_folder.h"
#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/shell/task_grid.h"
#include "client/store/program_state.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;

long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The floors in the same process: bare QTableWidget windows (floor_tables.h), shown and painted,
// then freed; the same-content one reads its tasks from a data.db like the client's. They run
// first; the client's row divides by their figures.
double g_digitsTableMs = 0;
double g_sameContentTableMs = 0;

void BM_BareTableInProcess(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const bool sameContent = state.range(0) == 1;
    const fs::path dir = startup_bench::MakeDataFolder(1000, "startup-floor");
    double best = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            QTableWidget table;
            startup_floor::PlaceLikeTheMainWindow(table);
            if (sameContent)
                startup_floor::FillSameContent(table, startup_floor::ReadTasks((dir / "data.db").string()));
            else
                startup_floor::FillDigits(table);
            table.show();
            QApplication::processEvents();
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        best = best == 0 ? ms : std::min(best, ms);
    }
    (sameContent ? g_sameContentTableMs : g_digitsTableMs) = best;
    fs::remove_all(dir);
}
// Argument 0: 1,000 x 12 cells of digits; 1: the client's columns and texts.
BENCHMARK(BM_BareTableInProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartupWithThousandTasks(benchmark::State& state) {
    const fs::path dir = startup_bench::MakeDataFolder(1000, "startup-bench");
    platform::MutableSettings().data_dir = dir.string();
    double best = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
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
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = best == 0 ? ms : std::min(best, ms);
    }
    // Best against best: the machine may be shared.
    if (g_digitsTableMs > 0) state.counters["ratio_to_digits"] = best / g_digitsTableMs;
    if (g_sameContentTableMs > 0) state.counters["ratio_to_same_content"] = best / g_sameContentTableMs;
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
