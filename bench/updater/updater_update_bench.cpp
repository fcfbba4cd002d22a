// An update of 50 files (100 MB) from the loopback fake update server: the updater's whole road
// (list query, downloads into the private folder, MD5 checks, installs by rename) against one curl
// process fetching the same files one after the other over one kept-alive connection, and the
// updater's peak memory. The server runs in a child process so its copies of the files do not
// count. Run it pinned: taskset -c 2 ./updater_update_bench. Prints the median of 3 runs each.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/fakes/fake_update_server.h"
#include "updater/folder_update.h"
#include "updater/update_protocol.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 50;
constexpr size_t kFileSize = 2 * 1000 * 1000;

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
    bool AskYesNo(const std::string&) override { return false; }
    bool AskConsent(const std::string&) override { return false; }
    void ShowTimedMessage(const std::string&, bool, int) override {}
    void ShrinkToBanner() override {}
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

// The server in a child: writes "<list url>\n<url 1>\n...\n" to `out`, serves until `in` closes.
pid_t StartServer(const std::string& caFile, int out, int in, int parentsEnds[2]) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The parent's ends, or the child would never see its input close.
    close(parentsEnds[0]);
    close(parentsEnds[1]);
    fakes::FakeUpdateServer server;
    std::mt19937_64 random(7);
    std::string content(kFileSize, '\0');
    std::string text = server.list_url() + "\n";
    for (int i = 0; i < kFiles; ++i) {
        for (size_t k = 0; k + 8 <= content.size(); k += 8) {
            const uint64_t word = random();
            content.replace(k, 8, reinterpret_cast<const char*>(&word), 8);
        }
        const std::string name = "lib/file" + std::to_string(i) + ".bin";
        server.AddFile(name, content);
        text += server.FileUrl(name) + "\n";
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
    const pid_t server = StartServer(caFile, toParent[1], toChild[0], parentsEnds);
    close(toParent[1]);
    close(toChild[0]);
    std::string text;
    char buffer[4096];
    while (text.find("end\n") == std::string::npos) {
        const ssize_t n = read(toParent[0], buffer, sizeof buffer);
        if (n <= 0) return 1;
        text.append(buffer, static_cast<size_t>(n));
    }
    std::vector<std::string> urls;
    for (size_t from = 0, at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
        urls.push_back(text.substr(from, at - from));
    }
    urls.pop_back();  // "end"
    const std::string listUrl = urls.front();
    urls.erase(urls.begin());

    platform::MutableSettings().ca_file = caFile;
    platform::MutableSettings().update_list_url = listUrl;

    std::vector<double> ours, theirs;
    for (int run = 0; run < 3; ++run) {
        updater::UpdaterContext context;
        context.update_key = "0123456789abcdef0123456789abcdef";
        context.program_folder = dir + "/prog";
        context.own_file_name = "UpDate";
        context.download_folder = dir + "/downloads";
        fs::remove_all(context.program_folder);
        fs::remove_all(context.download_folder);
        fs::create_directories(context.program_folder);
        fs::create_directories(context.download_folder);
        NullView view;
        std::mutex lock;
        auto start = Clock::now();
        {
            updater::DownloadTasks downloads;
            const std::vector<updater::UpdateListRow> rows = updater::RequestUpdateList(context, view);
            if (rows.size() != kFiles || updater::RunFolderUpdate(context, view, rows, downloads, lock) !=
                                             updater::FolderUpdateResult::kInstalled) {
                std::fprintf(stderr, "update failed\n");
                return 1;
            }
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
    }
    std::printf("files %d, %.0f MB\n", kFiles, kFiles * kFileSize / 1e6);
    std::printf("updater (list, downloads, MD5 checks, installs): %.1f ms (median of 3)\n", Median(ours));
    std::printf("curl, the same files one after the other:        %.1f ms (median of 3)\n", Median(theirs));
    std::printf("ratio:                                           %.3fx\n", Median(ours) / Median(theirs));
    std::printf("updater peak RSS:                                %.1f MB\n", PeakRssKb() / 1024.0);
    std::fflush(stdout);
    close(toChild[1]);
    waitpid(server, nullptr, 0);
    fs::remove_all(dir);
    return 0;
}
