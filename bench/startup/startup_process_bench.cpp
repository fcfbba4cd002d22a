// Start-up as a whole process: the client (StartProgram with 1,000 tasks in data.db) against its
// two floors, bare QTableWidget windows of 1,000 x 12 cells of digits and of the client's own 16
// columns and texts (floor_tables.h). Each run starts a new process and ends when the probe
// (shown_probe.h) reports the table painted with its 1,000 rows; the figure is from just before
// the process is started to that moment, so loading the program and its libraries counts. The
// three programs take turns, so all see the same machine state, and every row prints the client's
// figure, the floors' and the ratios.
//
// Rows: offscreen (QT_QPA_PLATFORM=offscreen) and xcb under an Xvfb server this benchmark starts
// (skipped when Xvfb is missing); then the same two with every program run once under callgrind,
// which counts the instructions of each process up to the probe's moment (skipped without
// valgrind): on a loaded machine the counts hold where the times do not.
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
#include <fstream>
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
    double shownMs = 0;     // process start to the painted table
    double appMs = 0;       // process start to QApplication being made
    double cpuMs = 0;       // processor time of the process up to that moment (it ends there)
    std::string content{};  // the probe's digest of the table, when asked for
};

struct Program {
    fs::path path;
    std::vector<std::string> args{};
};

// Starts `program` with `env` added, reads the probe's lines, waits for the process to end.
std::optional<Run> RunOnce(const Program& program, const std::vector<std::string>& env) {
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
    std::string path = program.path.string();
    std::vector<std::string> args = program.args;
    std::vector<char*> argv = {path.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int64_t start = startup_probe::MonotonicNs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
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
    std::string content;
    if (text.rfind("content ", 0) == 0) {
        const size_t end = text.find('\n');
        content = text.substr(8, end - 8);
        text.erase(0, end + 1);
    }
    long long app = 0;
    long long shown = 0;
    if (std::sscanf(text.c_str(), "app %lld\nshown %lld", &app, &shown) != 2) return std::nullopt;
    return Run{(shown - start) / 1e6, (app - start) / 1e6, ms(usage.ru_utime) + ms(usage.ru_stime), content};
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

// The figures of one program over the runs.
struct Series {
    std::vector<double> shownMs, appMs, cpuMs;
    void Add(const Run& run) {
        shownMs.push_back(run.shownMs);
        appMs.push_back(run.appMs);
        cpuMs.push_back(run.cpuMs);
    }
};

// The environment of every run: the platform's, the data folder, the probe's end, no network.
std::vector<std::string> RunEnvironment(const std::vector<std::string>& platformEnv, const fs::path& data) {
    std::vector<std::string> env = platformEnv;
    env.push_back("VANTOREL_DATA_DIR=" + data.string());
    // Each run ends at the probe's moment, so its processor time is that of the start-up alone.
    env.push_back("STARTUP_PROBE_EXIT_AT_SHOWN=1");
    // Nothing may leave the machine: no account is linked, and the hosts point nowhere.
    for (const char* host : {"VANTOREL_HUOBI_HOST", "VANTOREL_BINANCE_HOST", "VANTOREL_BINANCE_WEB_HOST",
                             "VANTOREL_FCOIN_HOST", "VANTOREL_OKEX_HOST", "VANTOREL_SMS_HOST"})
        env.push_back(std::string(host) + "=127.0.0.1:9");
    return env;
}

void Measure(benchmark::State& state, const std::vector<std::string>& platformEnv) {
    const fs::path data = startup_bench::MakeDataFolder(startup_probe::kShownRows, "startup-process");
    const std::vector<std::string> env = RunEnvironment(platformEnv, data);
    std::vector<std::string> checkEnv = env;
    checkEnv.push_back("STARTUP_PROBE_CONTENT=1");
    const Program client{ProgramPath("startup_client_process")};
    const Program digits{ProgramPath("startup_bare_table")};
    const Program same{ProgramPath("startup_bare_table"), {"--same-content"}};
    Series c, d, s;
    for (auto _ : state) {
        // One unmeasured round first: the programs' files into the page cache, and the proof that
        // the same-content floor shows what the client shows.
        const auto d0 = RunOnce(digits, env);
        const auto s0 = RunOnce(same, checkEnv);
        const auto c0 = RunOnce(client, checkEnv);
        if (!d0 || !s0 || !c0) {
            state.SkipWithError("a start-up program failed");
            break;
        }
        if (s0->content.empty() || s0->content != c0->content) {
            state.SkipWithError("the same-content floor does not show what the client shows");
            break;
        }
        for (int i = 0; i < kRuns; ++i) {
            const auto digitsRun = RunOnce(digits, env);
            const auto sameRun = RunOnce(same, env);
            const auto clientRun = RunOnce(client, env);
            if (!digitsRun || !sameRun || !clientRun) {
                state.SkipWithError("a start-up program failed");
                break;
            }
            d.Add(*digitsRun);
            s.Add(*sameRun);
            c.Add(*clientRun);
        }
        if (c.shownMs.empty()) break;
        state.SetIterationTime(Median(c.shownMs) / 1e3);
    }
    fs::remove_all(data);
    if (c.shownMs.empty()) return;
    state.counters["digits_ms"] = Median(d.shownMs);
    state.counters["same_ms"] = Median(s.shownMs);
    state.counters["ratio_digits"] = Median(c.shownMs) / Median(d.shownMs);
    state.counters["ratio_same"] = Median(c.shownMs) / Median(s.shownMs);
    state.counters["client_min_ms"] = Min(c.shownMs);
    state.counters["same_min_ms"] = Min(s.shownMs);
    state.counters["ratio_same_min"] = Min(c.shownMs) / Min(s.shownMs);
    // Up to QApplication: loading the program and its libraries, static set-up.
    state.counters["client_app_ms"] = Median(c.appMs);
    state.counters["same_app_ms"] = Median(s.appMs);
    // Processor time, less swayed by other work on the machine than the elapsed time.
    state.counters["client_cpu_ms"] = Median(c.cpuMs);
    state.counters["same_cpu_ms"] = Median(s.cpuMs);
    state.counters["cpu_ratio_digits"] = Median(c.cpuMs) / Median(d.cpuMs);
    state.counters["cpu_ratio_same"] = Median(c.cpuMs) / Median(s.cpuMs);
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

// The instructions of one run of `program` under callgrind (every thread, from the process's start
// to the probe's moment, where it ends); nullopt when the run failed.
std::optional<double> Instructions(const Program& program, const std::vector<std::string>& env,
                                   const fs::path& folder, const char* name) {
    const fs::path out = folder / (std::string(name) + ".callgrind");
    Program counted{"/usr/bin/valgrind",
                    {"--tool=callgrind", "--callgrind-out-file=" + out.string(), program.path.string()}};
    counted.args.insert(counted.args.end(), program.args.begin(), program.args.end());
    if (!RunOnce(counted, env)) return std::nullopt;
    std::ifstream file(out);
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("summary:", 0) == 0) return std::stod(line.substr(8));
    return std::nullopt;
}

// Each program once under callgrind, in turn: the client, the same-content floor (which reads the
// same data.db), the digits floor. The row's counters are the counts and their ratios.
void CountInstructions(benchmark::State& state, const std::vector<std::string>& platformEnv) {
    if (!fs::exists("/usr/bin/valgrind")) {
        state.SkipWithError("valgrind is not installed");
        for (auto _ : state) {
        }
        return;
    }
    const fs::path data = startup_bench::MakeDataFolder(startup_probe::kShownRows, "startup-instructions");
    const std::vector<std::string> env = RunEnvironment(platformEnv, data);
    std::optional<double> client, same, digits;
    for (auto _ : state) {
        client = Instructions({ProgramPath("startup_client_process")}, env, data, "client");
        same = Instructions({ProgramPath("startup_bare_table"), {"--same-content"}}, env, data, "same");
        digits = Instructions({ProgramPath("startup_bare_table")}, env, data, "digits");
        if (!client || !same || !digits) {
            state.SkipWithError("a start-up program failed under callgrind");
            break;
        }
        state.SetIterationTime(1);
    }
    fs::remove_all(data);
    if (!client || !same || !digits) return;
    state.counters["client_instructions"] = *client;
    state.counters["same_instructions"] = *same;
    state.counters["digits_instructions"] = *digits;
    state.counters["ratio_same"] = *client / *same;
    state.counters["ratio_digits"] = *client / *digits;
}

void BM_ProcessStartupInstructionsOffscreen(benchmark::State& state) {
    CountInstructions(state, {"QT_QPA_PLATFORM=offscreen"});
}
BENCHMARK(BM_ProcessStartupInstructionsOffscreen)->UseManualTime()->Iterations(1);

void BM_ProcessStartupInstructionsXvfb(benchmark::State& state) {
    Xvfb server;
    if (server.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        for (auto _ : state) {
        }
        return;
    }
    CountInstructions(state, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.display()});
}
BENCHMARK(BM_ProcessStartupInstructionsXvfb)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
