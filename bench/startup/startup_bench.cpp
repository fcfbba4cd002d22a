// Start-up to the main window shown with 1,000 tasks in data.db, and the peak memory of it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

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

// The floor in the same process: a bare QTableWidget window of 1,000 x 12 text cells, shown and
// painted, then freed. Runs first; the client's row divides by its figure.
double g_bareTableMs = 0;

void BM_BareTableInProcess(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double best = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            QTableWidget table(1000, 12);
            table.setGeometry(50, 50, 1176, 431);
            for (int r = 0; r < 1000; ++r)
                for (int c = 0; c < 12; ++c)
                    table.setItem(r, c, new QTableWidgetItem(QString::number(r * 12 + c)));
            table.show();
            QApplication::processEvents();
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        best = best == 0 ? ms : std::min(best, ms);
    }
    g_bareTableMs = best;
}
BENCHMARK(BM_BareTableInProcess)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    if (g_bareTableMs > 0) state.counters["ratio_to_floor"] = best / g_bareTableMs;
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
