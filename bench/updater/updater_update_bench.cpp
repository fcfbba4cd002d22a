// Two updates from the loopback fake update server, in one run: 50 files of 2 MB, and one file of
// 100 MB. Each is the updater's whole road (list query, downloads into the staging folder hashed as
// they arrive, MD5 checks, the all-or-nothing install with every new file on disk before the
// renames) against one curl process fetching the same files one after the other over one
// kept-alive connection; and the updater's peak memory. The servers run in a child process so
// their copies of the files do not count. Run it pinned: taskset -c 2 ./updater_update_bench.
// Prints the medians of 5 runs of each, the updater and curl taking turns, and the median of the
// ratios of each run to its curl run (the pair met the same load).
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/fakes/fake_update_server.h"
#include "updater/folder_update.h"
#include "updater/install_transaction.h"
#include "updater/update_protocol.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs of each scenario; the updater and curl take turns, so each pair meets the same load.
constexpr int kRuns = 5;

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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
        std::vector<double> ours, theirs;
        for (int run = 0; run < kRuns; ++run) {
            updater::UpdaterContext context;
            context.update_key = "0123456789abcdef0123456789abcdef";
            context.program_folder = dir + "/prog";
            context.own_file_name = "UpDate";
            fs::remove_all(context.program_folder);
            fs::create_directories(context.program_folder);
            NullView view;
            auto start = Clock::now();
            {
                context.download_folder = updater::OpenStaging(context.program_folder);
                updater::DownloadTasks downloads;
                const std::vector<updater::UpdateListRow> rows = updater::RequestUpdateList(context, view);
                if (static_cast<int>(rows.size()) != scenario.files ||
                    updater::RunFolderUpdate(context, view, rows, downloads) !=
                        updater::FolderUpdateResult::kInstalled) {
                    std::fprintf(stderr, "update failed\n");
                    return 1;
                }
                updater::CloseStaging(context.program_folder);
            }
            ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

            fs::remove_all(dir + "/curl");
            fs::create_directories(dir + "/curl");
            std::string command = "curl -s --fail --cacert '" + caFile + "'";
            for (size_t i = 0; i < urls.size(); ++i) {
                command += " -o '" + dir + "/curl/f" + std::to_string(i) + "' '" + urls[i] + "'";
            }
            start = Clock::now();
            if (std::system(command.c_str()) != 0) return 1;
            theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            std::fprintf(stderr, "  run %d: updater %.1f ms, curl %.1f ms\n", run + 1, ours.back(),
                         theirs.back());
        }
        std::vector<double> ratios;
        for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
        std::printf("%s (%.0f MB)\n", scenario.name, scenario.files * scenario.size / 1e6);
        std::printf("  updater (list, downloads, MD5 checks, install): %.1f ms (median of %d)\n",
                    Median(ours), kRuns);
        std::printf("  curl, the same files one after the other:       %.1f ms (median of %d)\n",
                    Median(theirs), kRuns);
        std::printf("  ratio of the medians:                           %.3fx\n",
                    Median(ours) / Median(theirs));
        std::printf("  median ratio of a run to its curl run:          %.3fx\n", Median(ratios));
    }
    std::printf("updater peak RSS:                                 %.1f MB\n", PeakRssKb() / 1024.0);
    std::fflush(stdout);
    close(toChild[1]);
    waitpid(server, nullptr, 0);
    fs::remove_all(dir);
    return 0;
}
