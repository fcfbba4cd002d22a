// Start-up as a whole process: the client (StartProgram with 1,000 tasks in data.db) against its
// floor, a bare QTableWidget window of 1,000 x 12 text cells. Each run starts a new process and
// ends when the probe (shown_probe.h) reports the table painted with its 1,000 rows; the figure is
// from just before the process is started to that moment, so loading the program and its
// libraries counts. The two programs alternate, so both see the same machine state, and every row
// prints the client's figure, the floor's and their ratio.
//
// Rows: offscreen (QT_QPA_PLATFORM=offscreen) and xcb under an Xvfb server this benchmark starts
// (skipped when Xvfb is missing).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/startup/probe_clock.h"
#include "bench/startup/task_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Beside this benchmark in the build tree.
fs::path ProgramPath(const char* name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

struct Run {
    double shownMs = 0;  // process start to the painted table
    double appMs = 0;    // process start to QApplication being made
    double cpuMs = 0;    // processor time of the process up to that moment (it ends there)
};

// Starts `program` with `env` added, reads the probe's two lines, waits for the process to end.
std::optional<Run> RunOnce(const fs::path& program, const std::vector<std::string>& env) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
    for (const std::string& add : env) {
        const std::string name = add.substr(0, add.find('=') + 1);
        std::erase_if(entries, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        entries.push_back(add);
    }
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    const int64_t start = startup_probe::MonotonicNs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    long long app = 0;
    long long shown = 0;
    if (std::sscanf(text.c_str(), "app %lld\nshown %lld", &app, &shown) != 2) return std::nullopt;
    return Run{(shown - start) / 1e6, (app - start) / 1e6, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

// An Xvfb server on a free display, for the runs under X.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd",   fd,          "-screen",
                                         "0",    "1280x1024x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c = 0;
        while (m_pid != 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~Xvfb() {
        if (m_pid != 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

constexpr int kRuns = 15;

void Measure(benchmark::State& state, const std::vector<std::string>& platformEnv) {
    const fs::path data = startup_bench::MakeDataFolder(startup_probe::kShownRows, "startup-process");
    std::vector<std::string> env = platformEnv;
    env.push_back("VANTOREL_DATA_DIR=" + data.string());
    // Each run ends at the probe's moment, so its processor time is that of the start-up alone.
    env.push_back("STARTUP_PROBE_EXIT_AT_SHOWN=1");
    // Nothing may leave the machine: no account is linked, and the hosts point nowhere.
    for (const char* host : {"VANTOREL_HUOBI_HOST", "VANTOREL_BINANCE_HOST", "VANTOREL_BINANCE_WEB_HOST",
                             "VANTOREL_FCOIN_HOST", "VANTOREL_OKEX_HOST", "VANTOREL_SMS_HOST"})
        env.push_back(std::string(host) + "=127.0.0.1:9");
    const fs::path client = ProgramPath("startup_client_process");
    const fs::path floor = ProgramPath("startup_bare_table");
    std::vector<double> clientMs, floorMs, clientAppMs, floorAppMs, clientCpuMs, floorCpuMs;
    for (auto _ : state) {
        // One unmeasured pair first: the programs' files into the page cache.
        if (!RunOnce(floor, env) || !RunOnce(client, env)) {
            state.SkipWithError("a start-up program failed");
            break;
        }
        for (int i = 0; i < kRuns; ++i) {
            const auto f = RunOnce(floor, env);
            const auto c = RunOnce(client, env);
            if (!f || !c) {
                state.SkipWithError("a start-up program failed");
                break;
            }
            floorMs.push_back(f->shownMs);
            floorAppMs.push_back(f->appMs);
            clientMs.push_back(c->shownMs);
            clientAppMs.push_back(c->appMs);
            floorCpuMs.push_back(f->cpuMs);
            clientCpuMs.push_back(c->cpuMs);
        }
        if (clientMs.empty()) break;
        state.SetIterationTime(Median(clientMs) / 1e3);
    }
    fs::remove_all(data);
    if (clientMs.empty()) return;
    state.counters["floor_ms"] = Median(floorMs);
    state.counters["ratio"] = Median(clientMs) / Median(floorMs);
    state.counters["client_min_ms"] = Min(clientMs);
    state.counters["floor_min_ms"] = Min(floorMs);
    state.counters["ratio_min"] = Min(clientMs) / Min(floorMs);
    // Up to QApplication: loading the program and its libraries, static set-up.
    state.counters["client_app_ms"] = Median(clientAppMs);
    state.counters["floor_app_ms"] = Median(floorAppMs);
    // Processor time, less swayed by other work on the machine than the elapsed time.
    state.counters["client_cpu_ms"] = Median(clientCpuMs);
    state.counters["floor_cpu_ms"] = Median(floorCpuMs);
    state.counters["cpu_ratio"] = Median(clientCpuMs) / Median(floorCpuMs);
}

void BM_ProcessStartupOffscreen(benchmark::State& state) { Measure(state, {"QT_QPA_PLATFORM=offscreen"}); }
BENCHMARK(BM_ProcessStartupOffscreen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ProcessStartupXvfb(benchmark::State& state) {
    Xvfb server;
    if (server.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        for (auto _ : state) {
        }
        return;
    }
    Measure(state, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.display()});
}
BENCHMARK(BM_ProcessStartupXvfb)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
