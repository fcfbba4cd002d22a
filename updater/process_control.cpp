#include "updater/process_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "platform/ini_file.h"
#include "platform/message_pump.h"
#include "platform/stop_shield.h"

namespace updater {
namespace {

using namespace std::chrono_literals;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNameFolded(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// The path of the process's executable ("" when it cannot be read: another user's process, a
// kernel thread, a process that just ended). A program whose file was replaced meanwhile is still
// that program: the kernel's " (deleted)" mark is dropped.
std::string ExecutablePath(pid_t pid) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string path(target, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

bool OwnedByUs(pid_t pid) {
    struct stat info {};
    const std::string dir = "/proc/" + std::to_string(pid);
    return stat(dir.c_str(), &info) == 0 && info.st_uid == getuid();
}

// The client file of one program folder: the folder's canonical path, the client's file name in
// it (see the header) and that file's identity.
struct ClientFile {
    std::string folder;
    std::vector<std::string> names;  // Name itself, and the one case-folded match when taken
    std::vector<std::pair<dev_t, ino_t>> ids;

    ClientFile(const std::string& programFolder, const std::string& clientName) {
        char resolved[PATH_MAX];
        if (realpath(programFolder.c_str(), resolved) != nullptr) folder = resolved;
        if (folder.empty() || clientName.empty()) return;
        // Name always counts (also when its file is gone: a client whose file was deleted runs on).
        names.push_back(clientName);
        bool exact = false;
        std::vector<std::string> folded;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* entry = readdir(dir)) {
                if (!SameNameFolded(entry->d_name, clientName) || !IsRegularFile(entry->d_name)) continue;
                if (clientName == entry->d_name) {
                    exact = true;
                } else {
                    folded.emplace_back(entry->d_name);
                }
            }
            closedir(dir);
        }
        // Letter case is forgiven only where it cannot pick the wrong program.
        if (!exact && folded.size() == 1) names.push_back(folded.front());
        for (const std::string& name : names) {
            struct stat info {};
            if (stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
                ids.emplace_back(info.st_dev, info.st_ino);
        }
    }

    bool IsRegularFile(const char* name) const {
        struct stat info {};
        return stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }

    bool Runs(pid_t pid) const {
        if (names.empty()) return false;
        const std::string exe = ExecutablePath(pid);
        const size_t slash = exe.rfind('/');
        if (slash != std::string::npos && exe.substr(0, slash) == folder &&
            std::find(names.begin(), names.end(), exe.substr(slash + 1)) != names.end()) {
            return true;
        }
        // The same file reached through another path (a hard link, a link to the folder).
        struct stat info {};
        if (stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &info) != 0) return false;
        return std::find(ids.begin(), ids.end(), std::make_pair(info.st_dev, info.st_ino)) != ids.end();
    }
};

// True while the process exists and has not ended (a zombie has ended).
bool ProcessRunning(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // "pid (comm) S ...": the state follows the last ')' (comm may hold blanks and parentheses).
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

// The client's watch over the updater: a copy of the client's process that runs none of its code
// and names itself so (its comm).
bool IsUpdaterWatch(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    return std::getline(comm, name) && name == kUpdaterWatchName;
}

// Every process id of the calling user but this one, ascending.
std::vector<pid_t> OwnProcesses() {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return pids;
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || value <= 0) continue;
        const auto pid = static_cast<pid_t>(value);
        if (pid != self && OwnedByUs(pid) && ProcessRunning(pid)) pids.push_back(pid);
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// One client being ended: through its process descriptor, or (none to be had) by its id, checked
// again before each signal.
struct Target {
    pid_t pid = 0;
    int fd = -1;
};

// A process descriptor becomes readable when its process has ended. Without one: the id no longer
// runs the client (ended, a zombie, or taken over by another program).
bool Ended(const Target& target, const ClientFile& client) {
    if (target.fd >= 0) {
        pollfd p{target.fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    return !ProcessRunning(target.pid) || !OwnedByUs(target.pid) || !client.Runs(target.pid);
}

// Sends `sig`; false when it could not be sent to a client that still runs.
bool Signal(const Target& target, int sig, const ClientFile& client, const ClientStopOptions& options) {
    if (target.fd >= 0) {
        return syscall(SYS_pidfd_send_signal, target.fd, sig, nullptr, 0) == 0 || errno == ESRCH;
    }
    if (Ended(target, client)) return true;
    return options.sendSignal(target.pid, sig) == 0 || errno == ESRCH;
}

// Drops the ended ones; true when none is left.
bool DropEnded(std::vector<Target>& targets, const ClientFile& client) {
    std::erase_if(targets, [&](const Target& target) {
        if (!Ended(target, client)) return false;
        if (target.fd >= 0) close(target.fd);
        return true;
    });
    return targets.empty();
}

// Waits up to `limit` for one of them to end (those without a descriptor are looked at every 50 ms).
void WaitAny(const std::vector<Target>& targets, std::chrono::milliseconds limit) {
    std::vector<pollfd> polls;
    bool byId = false;
    for (const Target& target : targets) {
        if (target.fd >= 0) {
            polls.push_back({target.fd, POLLIN, 0});
        } else {
            byId = true;
        }
    }
    if (byId) limit = std::min(limit, std::chrono::milliseconds(50));
    poll(polls.data(), polls.size(), static_cast<int>(std::max(0ms, limit).count()));
}

}  // namespace

std::vector<pid_t> FindProcessIdsByName(const std::string& programFolder, const std::string& name) {
    const ClientFile client(programFolder, name);
    std::vector<pid_t> pids;
    for (pid_t pid : OwnProcesses()) {
        if (client.Runs(pid) && !IsUpdaterWatch(pid)) pids.push_back(pid);
    }
    return pids;
}

bool OtherProcessNamed(const std::string& name) {
    for (pid_t pid : OwnProcesses()) {
        const std::string exe = ExecutablePath(pid);
        if (!exe.empty() && exe.substr(exe.rfind('/') + 1) == name) return true;
    }
    return false;
}

ClientStopOptions DefaultClientStopOptions() {
    ClientStopOptions options;
    // The client's close waits for an order's section at most its stop shield's limit; then it
    // joins its threads and closes the database, which takes moments.
    options.bound = platform::kDefaultStopShieldLimit + 10s;
    options.killWait = 5s;
    return options;
}

int OpenProcessDescriptor(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

ClientStopResult EndClientProcesses(const std::vector<pid_t>& pids, const std::string& programFolder,
                                    const std::string& name, const ClientStopOptions& options,
                                    UpdaterView& view) {
    // A descriptor first, then the check: once it is open the id cannot pass to another process.
    const ClientFile client(programFolder, name);
    std::vector<Target> targets;
    for (pid_t pid : pids) {
        const int fd = options.openDescriptor(pid);
        if (fd < 0 && errno == ESRCH) continue;  // gone
        // No descriptor for another reason: the client may well run, and is checked by its id.
        const Target target{pid, fd};
        if (OwnedByUs(pid) && client.Runs(pid) && !Ended(target, client)) {
            targets.push_back(target);
        } else if (fd >= 0) {
            close(fd);
        }
    }
    if (targets.empty()) return ClientStopResult::kNone;
    struct Closer {
        std::vector<Target>& targets;
        ~Closer() {
            for (const Target& target : targets) {
                if (target.fd >= 0) close(target.fd);
            }
        }
    } closer{targets};

    bool signalled = true;
    for (const Target& target : targets) signalled = Signal(target, SIGTERM, client, options) && signalled;
    if (!signalled) return ClientStopResult::kStillRunning;
    view.ShowClientFinishing(true);
    auto deadline = options.now() + options.bound;
    for (;;) {
        if (DropEnded(targets, client)) {
            view.ShowClientFinishing(false);
            return ClientStopResult::kEnded;
        }
        if (platform::StopRequested()) return ClientStopResult::kCancelled;
        if (options.now() >= deadline) {
            // An order's answer may still be on its way: Enter must not kill.
            if (view.AskYesNo(kKillClientQuestion, Preselected::kNo)) {
                for (const Target& target : targets) Signal(target, SIGKILL, client, options);
                const auto killDeadline = SteadyClock::now() + options.killWait;
                while (!DropEnded(targets, client) && SteadyClock::now() < killDeadline)
                    WaitAny(targets, 50ms);
                view.ShowClientFinishing(false);
                return targets.empty() ? ClientStopResult::kKilled : ClientStopResult::kStillRunning;
            }
            if (platform::StopRequested()) return ClientStopResult::kCancelled;
            deadline = options.now() + options.bound;
        }
        WaitAny(targets, 100ms);
    }
}

int AcquireSingleInstance(const std::string& programFolder) {
    const int fd = open(programFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void ReleaseSingleInstance(int fd) {
    if (fd >= 0) close(fd);
}

std::string ReadMainProgramName(const std::string& dataFolder) {
    return platform::ReadIniValue(dataFolder + "/Config.ini", "SoftName", "Name").value_or("");
}

}  // namespace updater
