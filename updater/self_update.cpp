#include "updater/self_update.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/message_pump.h"
#include "updater/endpoints.h"
#include "updater/file_md5.h"
#include "updater/install_transaction.h"
#include "updater/updater_http_request.h"
#include "updater/updater_json_document.h"
#include "updater/updater_text.h"
#include "updater/updater_tuning.h"

extern char** environ;

namespace updater {
namespace {

constexpr int kTimedMessageMs = 5000;
constexpr const char* kDownloadName = "Update.exe";
constexpr const char* kKeptName = "updater-previous";

// Gives the window back what the self-update took when it stops before the restart.
struct WindowBack {
    UpdaterView& view;
    bool shrunk = false;
    ~WindowBack() {
        if (shrunk) view.RestoreFromBanner();
    }
};

struct GateHeld {
    InstallGate& gate;
    ~GateHeld() { gate.EndSelfUpdate(); }
};

}  // namespace

bool UpdaterStarts(const std::string& program, int limitMs) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string argument = kVersionArgument;
    char* argv[] = {const_cast<char*>(program.c_str()), argument.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    auto left = [&] {
        return static_cast<int>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         deadline - std::chrono::steady_clock::now())
                                                         .count()));
    };
    std::string output;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, left()) <= 0) break;
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0 || output.size() > 4096) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (left() == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        usleep(10000);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.starts_with("UpDate ");
}

bool QuerySelfUpdate(const UpdaterContext& context, UpdaterView& view, SelfUpdateInfo& info) {
    const std::string own = context.program_folder + "/" + context.own_file_name;
    const std::string md5 = FileMd5Hex(own);
    const std::string body = "key=&list=[" + BuildListItem("\\" + context.own_file_name, md5) + "]";
    int status = 0;
    const std::string answer = PostListQuery(body, status);
    if (!CheckUpdateResponse(answer, status, true, view)) return false;
    UpdaterJsonDocument document;
    if (!document.Parse(UrlDecode(answer, true))) {
        view.ShowUpdateMessage(kMessageParseFailed);
        return false;
    }
    // Only the entry that names the updater's own file, which must not be user data either.
    const int32_t count =
        document.GetType("list") == UpdaterJsonDocument::kArray ? document.GetCount("list") : 0;
    for (int32_t k = 0; k < count; ++k) {
        const std::string item = "list[" + std::to_string(k) + "]";
        const std::string pathName = document.GetText(item + ".pathName");
        if (pathName != context.own_file_name || !InstallTarget(context, pathName)) continue;
        info = {pathName, document.GetText(item + ".url"), document.GetText(item + ".md5")};
        // Nothing newer: the server names the file the updater already is.
        return !info.url.empty() && info.md5 != md5;
    }
    return false;
}

void ExecuteSelf(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv(kRestartedMarker, "1", 1);
    execv(program.c_str(), argv.data());
    unsetenv(kRestartedMarker);
}

void RunSelfUpdate(const UpdaterContext& context, UpdaterView& view, DownloadTasks& downloads,
                   InstallGate& gate, const SelfUpdateHooks& hooks) {
    SelfUpdateInfo info;
    if (!QuerySelfUpdate(context, view, info)) return;
    // Never in the middle of a folder update or before its question was answered.
    if (!gate.BeginSelfUpdate()) return;
    GateHeld held{gate};
    WindowBack back{view};
    view.ShrinkToBanner();
    back.shrunk = true;
    if (!view.AskConsent("更新程序自身有新版本，点击确定后开始更新！")) return;

    const int number = downloads.Start({context.download_folder, kDownloadName, info.url,
                                        [&view](int64_t, int64_t total, int64_t done, int64_t) {
                                            view.SetProgress(ComputeProgressPercent(total, done));
                                        },
                                        "token=pvdq", 999},
                                       true);
    if (platform::StopRequested() || downloads.Stopped()) return;
    const std::string source = context.download_folder + "/" + kDownloadName;
    if (!VerifyDownloadedFile(downloads, number, info.md5)) {
        view.ShowTimedMessage("文件下载有误，更新自身被取消！", false, kTimedMessageMs);
        return;
    }
    // The new updater must start before it takes the old one's place.
    if (chmod(source.c_str(), 0755) != 0 || !UpdaterStarts(source)) {
        view.ShowTimedMessage("新版本的更新程序无法运行，更新自身被取消！", true, kTimedMessageMs);
        return;
    }
    if (!view.AskConsent("更新完毕，点击确定后替换更新程序文件并重启！")) return;

    // The restart carries the key, and the title's text before " - " when more arguments came.
    std::vector<std::string> args = {context.update_key};
    const std::string extra = TextBeforeFirst(hooks.windowTitle, " - ");
    if (context.command_line_args.size() > 1 && !extra.empty()) args.push_back(extra);

    if (!std::filesystem::exists(source)) {
        view.ShowTimedMessage("替换自身失败，原因：用于替换的文件不存在！", true, kTimedMessageMs);
        return;
    }
    const std::string own = context.program_folder + "/" + context.own_file_name;
    const std::string kept = KeepCopy(context.program_folder, own, kKeptName);
    if (kept.empty() || InstallAll(context.program_folder, {{source, own}})) {
        view.ShowTimedMessage("替换自身失败，原因：程序文件无法写入！", true, kTimedMessageMs);
        return;
    }
    hooks.restart(own, args);
    // Still here: the new file did not execute. The old one goes back.
    PutBack(kept, own);
    view.ShowTimedMessage("替换自身失败，原因：新的更新程序无法启动，已恢复原来的更新程序！", true,
                          kTimedMessageMs);
}

std::string FetchReleaseNotes(const UpdaterContext& context) {
    int status = 0;
    bool tooLong = false;
    const std::string answer =
        UpdaterHttpRequestWinHttpCom(ReleaseNotesEndpointAddress() + "?key=" + context.update_key,
                                     {.headerText = kUpdaterUserAgentLine,
                                      .status = &status,
                                      .timeoutSeconds = GetTuning().request_timeout_seconds,
                                      .maxBodyBytes = GetTuning().max_answer_bytes,
                                      .tooLarge = &tooLong});
    if (tooLong) return kNotesTooLong;
    if (status != 0 && (status < 200 || status > 299)) return kNotesHttpError + std::to_string(status);
    if (answer.empty()) return "获取新版本内容超时";
    UpdaterJsonDocument document;
    document.Parse(answer);
    if (document.GetObject("state").ToText() == "0") return "无新版本更新内容";
    return document.GetText("msg");
}

}  // namespace updater
