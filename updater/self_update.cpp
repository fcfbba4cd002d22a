#include "updater/self_update.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
constexpr char kStartedByte = 'R';
constexpr const char* kDownloadName = "Update.exe";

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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    auto left = [&] {
        return static_cast<int>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         deadline - std::chrono::steady_clock::now())
                                                         .count()));
    };
    std::string output;
    for (;;) {
        // The window closing does not wait for a file that hangs.
        if (platform::StopRequested()) deadline = std::chrono::steady_clock::now();
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, std::min(left(), 100));
        if (ready == 0 && left() > 0) continue;
        if (ready <= 0) break;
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
    QueryFailure failure;
    const std::string answer = PostListQuery(body, status, &failure);
    // Silent: the list query asks the same server at the same time and says what went wrong.
    if (!CheckUpdateResponse(answer, status, true, view, failure)) return false;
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

std::string PreviousUpdaterPath(const std::string& programFolder) {
    return StagingFolder(programFolder) + "/" + kPreviousUpdaterName;
}

std::string PreviousUpdaterRecordPath(const std::string& programFolder) {
    return StagingFolder(programFolder) + "/" + kUpdaterFinishedRecordName;
}

void WritePreviousUpdaterRecord(const std::string& path, unsigned long long device, unsigned long long inode,
                                long long changedNs) {
    const std::string line =
        std::to_string(device) + " " + std::to_string(inode) + " " + std::to_string(changedNs) + "\n";
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written =
        write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
    close(fd);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return;
    }
    const int folder =
        open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

bool StartNewUpdater(const std::string& program, const std::vector<std::string>& args, int lockFd,
                     int limitMs) {
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return false;
    // The new updater's environment: this one's, with the three hand-over variables.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name != kRestartedMarker && name != kHandedLockVariable && name != kStartedChannelVariable)
            env.emplace_back(entry);
    }
    env.push_back(std::string(kRestartedMarker) + "=1");
    env.push_back(std::string(kStartedChannelVariable) + "=" + std::to_string(channel[1]));
    if (lockFd >= 0) env.push_back(std::string(kHandedLockVariable) + "=" + std::to_string(lockFd));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // A descriptor duplicated onto itself loses its close-on-exec flag in the new program only.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], channel[1]);
    if (lockFd >= 0) posix_spawn_file_actions_adddup2(&actions, lockFd, lockFd);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    if (spawned != 0) {
        close(channel[0]);
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool started = false;
    for (;;) {
        if (platform::StopRequested() || std::chrono::steady_clock::now() >= deadline) break;
        pollfd p{channel[0], POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char byte = 0;
        const ssize_t n = read(channel[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        started = n == 1 && byte == kStartedByte;
        break;  // its word, or its end (or the channel closed without a word)
    }
    if (!started) {
        // Ended and reaped before the channel closes: a new updater that never said it runs can
        // no longer remove "updater-previous".
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(channel[0]);
    return started;
}

namespace {

// The descriptor `variable` names, made close-on-exec so no later program inherits it; -1 when
// the variable is absent or names no open descriptor. The variable goes.
int TakeDescriptor(const char* variable) {
    const char* text = getenv(variable);
    int fd = -1;
    if (text != nullptr) {
        const std::string_view value(text);
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
        if (error != std::errc() || end != value.data() + value.size() || fd < 0 || fcntl(fd, F_GETFD) < 0)
            fd = -1;
    }
    unsetenv(variable);
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

}  // namespace

int TakeHandedLock(const std::string& programFolder) {
    const int fd = TakeDescriptor(kHandedLockVariable);
    if (fd < 0) return -1;
    // Only a descriptor of the program folder itself is its lock.
    struct stat held {};
    struct stat folder {};
    if (fstat(fd, &held) != 0 || stat(programFolder.c_str(), &folder) != 0 || held.st_dev != folder.st_dev ||
        held.st_ino != folder.st_ino) {
        close(fd);
        return -1;
    }
    return fd;
}

int TakeStartedChannel() { return TakeDescriptor(kStartedChannelVariable); }

void SayStarted(int channel) {
    if (channel < 0) return;
    const char byte = kStartedByte;
    while (write(channel, &byte, 1) < 0 && errno == EINTR) {
    }
}

PreviousUpdaterKeeper::PreviousUpdaterKeeper(std::string programFolder, int channel, int oldUpdaterWaitMs)
    : m_folder(std::move(programFolder)), m_channel(channel), m_waitMs(oldUpdaterWaitMs) {}

PreviousUpdaterKeeper::~PreviousUpdaterKeeper() {
    if (m_channel >= 0) close(m_channel);
}

void PreviousUpdaterKeeper::WindowUp() {
    m_windowUp = true;
    struct stat info {};
    m_previousFound = stat(PreviousUpdaterPath(m_folder).c_str(), &info) == 0;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_changed = info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec;
    SayStarted(m_channel);
}

void PreviousUpdaterKeeper::RunEnded(bool normally) {
    if (!m_windowUp || !normally || !m_previousFound) return;
    const std::string previous = PreviousUpdaterPath(m_folder);
    struct stat now {};
    if (stat(previous.c_str(), &now) != 0 || now.st_dev != m_device || now.st_ino != m_inode ||
        now.st_ctim.tv_sec * 1'000'000'000LL + now.st_ctim.tv_nsec != m_changed)
        return;
    // This updater works: should the old one outlive the wait below, the client's next launch
    // still knows not to put it back.
    const std::string record = PreviousUpdaterRecordPath(m_folder);
    WritePreviousUpdaterRecord(record, m_device, m_inode, m_changed);
    if (m_channel >= 0) {
        pollfd p{m_channel, POLLIN, 0};
        char byte = 0;
        int ready = 0;
        while ((ready = poll(&p, 1, m_waitMs)) < 0 && errno == EINTR) {
        }
        if (ready != 1 || read(m_channel, &byte, 1) != 0) return;
    }
    unlink(previous.c_str());
    unlink(record.c_str());
    // The staging folder goes with it when nothing else waits there.
    rmdir(StagingFolder(m_folder).c_str());
}

void RunSelfUpdate(const UpdaterContext& context, UpdaterView& view, DownloadTasks& downloads,
                   InstallGate& gate, const SelfUpdateHooks& hooks) {
    // Until a start has put back what an earlier install could not, nothing is replaced (the
    // window said so at its start).
    if (!PendingPutBacks(context.program_folder).empty()) return;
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
    // A record of an earlier chain must not vouch for the updater installed now.
    unlink(PreviousUpdaterRecordPath(context.program_folder).c_str());
    const std::string kept = KeepCopy(context.program_folder, own, kPreviousUpdaterName);
    if (kept.empty() || InstallAll(context.program_folder, {{source, own}})) {
        if (!kept.empty()) unlink(kept.c_str());
        view.ShowTimedMessage("替换自身失败，原因：程序文件无法写入！", true, kTimedMessageMs);
        return;
    }
    const bool started = hooks.handOver ? hooks.handOver(own, args)
                                        : StartNewUpdater(own, args, -1, GetTuning().handover_limit_ms);
    if (started) {
        // The new updater runs and holds the lock and the staging folder: this one goes at once.
        if (hooks.leave) {
            hooks.leave();
        } else {
            _exit(0);
        }
        return;
    }
    // It did not come up: the old one goes back, and the download folder the new one may have
    // cleared is made again.
    const bool putBack = PutBack(kept, own);
    std::error_code ignored;
    std::filesystem::create_directories(context.download_folder, ignored);
    view.ShowTimedMessage(putBack ? kOldUpdaterBackMessage : kOldUpdaterKeptMessage + kept, true,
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
