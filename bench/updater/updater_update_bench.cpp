// Two updates from the loopback fake update server, in one run: 50 files of 2 MB, and one file of
// 100 MB. Each is the updater's whole road (list query, downloads into the staging folder hashed on
// a thread of their own as they arrive, MD5 checks, the all-or-nothing install with every new file
// on disk before the renames) against one curl process fetching the same files one after the other
// over one kept-alive connection, and against that curl followed by md5sum of the files; and the
// updater's peak memory. The servers run in a child process so their copies of the files do not
// count. Run it on two CPUs: taskset -c 0,1 ./updater_update_bench. Prints the medians of 7 runs of
// each (the three taking turns, so each run meets the same load), the updater's phases, and the
// median of the ratios of each updater run to the curl runs that followed it.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/fakes/fake_update_server.h"
#include "updater/folder_update.h"
#include "updater/install_transaction.h"
#include "updater/update_protocol.h"
#include "updater/updater_tuning.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs of each scenario; the updater and curl take turns, so each pair meets the same load.
constexpr int kRuns = 7;

struct Scenario {
    const char* name;
    int files;
    size_t size;
};
constexpr Scenario kScenarios[] = {{"50 files of 2 MB", 50, 2 * 1000 * 1000},
                                   {"1 file of 100 MB", 1, 100 * 1000 * 1000}};

class NullView : public updater::UpdaterView {
public:
    void ShowUpdateMessage(const std::string& text) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    void AddListRow(const updater::UpdateListRow&) override {}
    void SetUpdateButtonEnabled(bool) override {}
    void SetProgress(int) override {}
    void SetUpdateButtonCaption(const std::string&) override {}
    void SetRowIcon(int, updater::RowIcon) override {}
    bool AskYesNo(const std::string&, updater::Preselected) override { return false; }
    bool AskConsent(const std::string&) override { return false; }
    void ShowTimedMessage(const std::string&, bool, int) override {}
    void ShrinkToBanner() override {}
    void RestoreFromBanner() override {}
    void ShowClientFinishing(bool) override {}
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Processor time (user and system) in milliseconds: of this process, of its waited-for children
// (curl, md5sum), of the server process.
double CpuMs(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}
double ProcessCpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);
    }
    return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// The servers in a child, one per scenario: writes, per scenario, "<list url>\n<url 1>\n...\n" and
// "next\n", then "end\n" to `out`; serves until `in` closes.
pid_t StartServers(const std::string& caFile, int out, int in, int parentsEnds[2]) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The parent's ends, or the child would never see its input close.
    close(parentsEnds[0]);
    close(parentsEnds[1]);
    std::vector<std::unique_ptr<fakes::FakeUpdateServer>> servers;
    std::mt19937_64 random(7);
    std::string text;
    for (const Scenario& scenario : kScenarios) {
        auto& server = *servers.emplace_back(std::make_unique<fakes::FakeUpdateServer>());
        text += server.list_url() + "\n";
        std::string content(scenario.size, '\0');
        for (int i = 0; i < scenario.files; ++i) {
            for (size_t k = 0; k + 8 <= content.size(); k += 8) {
                const uint64_t word = random();
                content.replace(k, 8, reinterpret_cast<const char*>(&word), 8);
            }
            const std::string name = "lib/file" + std::to_string(i) + ".bin";
            server.AddFile(name, content);
            text += server.FileUrl(name) + "\n";
        }
        text += "next\n";
    }
    fs::copy_file(fakes::TestPki::Get().ca_file(), caFile, fs::copy_options::overwrite_existing);
    text += "end\n";
    if (write(out, text.data(), text.size()) < 0) _exit(1);
    char byte;
    while (read(in, &byte, 1) > 0) {
    }
    _exit(0);
}

}  // namespace

int main() {
    std::string dir = (fs::temp_directory_path() / "vantorel-update-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return 1;
    const std::string caFile = dir + "/ca.pem";
    int toParent[2], toChild[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0) return 1;
    int parentsEnds[2] = {toParent[0], toChild[1]};
    const pid_t server = StartServers(caFile, toParent[1], toChild[0], parentsEnds);
    close(toParent[1]);
    close(toChild[0]);
    std::string text;
    char buffer[4096];
    while (!text.ends_with("end\n")) {
        const ssize_t n = read(toParent[0], buffer, sizeof buffer);
        if (n <= 0) return 1;
        text.append(buffer, static_cast<size_t>(n));
    }
    // Per scenario: the list address, then the download addresses.
    std::vector<std::vector<std::string>> lines(1);
    for (size_t from = 0, at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
        const std::string line = text.substr(from, at - from);
        if (line == "end") break;
        if (line == "next") {
            lines.emplace_back();
        } else {
            lines.back().push_back(line);
        }
    }
    platform::MutableSettings().ca_file = caFile;

    for (size_t s = 0; s < std::size(kScenarios); ++s) {
        const Scenario& scenario = kScenarios[s];
        const std::string listUrl = lines[s].front();
        const std::vector<std::string> urls(lines[s].begin() + 1, lines[s].end());
        platform::MutableSettings().update_list_url = listUrl;
        std::vector<double> ours, curl, curlMd5, listPhase, downloadPhase, installPhase;
        // Processor time of each side, per run: the updater's process, curl's (and md5sum's), the
        // server's while each ran.
        std::vector<double> oursCpu, curlCpu, curlMd5Cpu, serverOursCpu, serverCurlCpu, serverCurlMd5Cpu;
        for (int run = 0; run < kRuns; ++run) {
            updater::UpdaterContext context;
            context.update_key = "0123456789abcdef0123456789abcdef";
            context.program_folder = dir + "/prog";
            context.own_file_name = "UpDate";
            fs::remove_all(context.program_folder);
            fs::create_directories(context.program_folder);
            NullView view;
            // The phases: the install begins with its first step.
            Clock::time_point listed, installing;
            updater::MutableTuning().install_step = [&](updater::InstallStep step, size_t index) {
                if (step == updater::InstallStep::kPrepare && index == 0) installing = Clock::now();
                return true;
            };
            double cpu = CpuMs(RUSAGE_SELF);
            double serverCpu = ProcessCpuMs(server);
            auto start = Clock::now();
            {
                context.download_folder = updater::OpenStaging(context.program_folder);
                updater::DownloadTasks downloads;
                const std::vector<updater::UpdateListRow> rows = updater::RequestUpdateList(context, view);
                listed = Clock::now();
                if (static_cast<int>(rows.size()) != scenario.files ||
                    updater::RunFolderUpdate(context, view, rows, downloads) !=
                        updater::FolderUpdateResult::kInstalled) {
                    std::fprintf(stderr, "update failed\n");
                    return 1;
                }
                updater::CloseStaging(context.program_folder);
            }
            const auto end = Clock::now();
            ours.push_back(Ms(end - start));
            oursCpu.push_back(CpuMs(RUSAGE_SELF) - cpu);
            serverOursCpu.push_back(ProcessCpuMs(server) - serverCpu);
            listPhase.push_back(Ms(listed - start));
            downloadPhase.push_back(Ms(installing - listed));
            installPhase.push_back(Ms(end - installing));

            // curl alone, then curl followed by md5sum of the same files.
            for (const bool md5 : {false, true}) {
                fs::remove_all(dir + "/curl");
                fs::create_directories(dir + "/curl");
                std::string command = "curl -s --fail --cacert '" + caFile + "'";
                for (size_t i = 0; i < urls.size(); ++i) {
                    command += " -o '" + dir + "/curl/f" + std::to_string(i) + "' '" + urls[i] + "'";
                }
                if (md5) command += " && md5sum '" + dir + "/curl/'* > /dev/null";
                cpu = CpuMs(RUSAGE_CHILDREN);
                serverCpu = ProcessCpuMs(server);
                start = Clock::now();
                if (std::system(command.c_str()) != 0) return 1;
                (md5 ? curlMd5 : curl).push_back(Ms(Clock::now() - start));
                (md5 ? curlMd5Cpu : curlCpu).push_back(CpuMs(RUSAGE_CHILDREN) - cpu);
                (md5 ? serverCurlMd5Cpu : serverCurlCpu).push_back(ProcessCpuMs(server) - serverCpu);
            }
            std::fprintf(stderr,
                         "  run %d: updater %.1f ms (list %.1f, downloads %.1f, install %.1f), curl %.1f ms, "
                         "curl + md5sum %.1f ms\n",
                         run + 1, ours.back(), listPhase.back(), downloadPhase.back(), installPhase.back(),
                         curl.back(), curlMd5.back());
        }
        updater::MutableTuning().install_step = {};
        std::vector<double> ratios, ratiosMd5;
        for (size_t i = 0; i < ours.size(); ++i) {
            ratios.push_back(ours[i] / curl[i]);
            ratiosMd5.push_back(ours[i] / curlMd5[i]);
        }
        std::printf("%s (%.0f MB)\n", scenario.name, scenario.files * scenario.size / 1e6);
        std::printf("  updater (list, downloads, MD5 checks, install): %.1f ms (median of %d)\n",
                    Median(ours), kRuns);
        std::printf("    its phases: list %.1f ms, downloads and checks %.1f ms, install %.1f ms (medians)\n",
                    Median(listPhase), Median(downloadPhase), Median(installPhase));
        std::printf("  curl, the same files one after the other:       %.1f ms (median of %d)\n",
                    Median(curl), kRuns);
        std::printf("  curl, then md5sum of the files:                 %.1f ms (median of %d)\n",
                    Median(curlMd5), kRuns);
        std::printf(
            "  processor time (medians), client + server: updater %.0f + %.0f ms, curl %.0f + %.0f ms, "
            "curl + md5sum %.0f + %.0f ms\n",
            Median(oursCpu), Median(serverOursCpu), Median(curlCpu), Median(serverCurlCpu),
            Median(curlMd5Cpu), Median(serverCurlMd5Cpu));
        std::printf(
            "  against curl: ratio of the medians %.3fx, median ratio of a run to its curl run %.3fx\n",
            Median(ours) / Median(curl), Median(ratios));
        std::printf("  against curl + md5sum: ratio of the medians %.3fx, median paired ratio %.3fx\n",
                    Median(ours) / Median(curlMd5), Median(ratiosMd5));
    }
    std::printf("updater peak RSS:                                 %.1f MB\n", PeakRssKb() / 1024.0);
    std::fflush(stdout);
    close(toChild[1]);
    waitpid(server, nullptr, 0);
    fs::remove_all(dir);
    return 0;
}
