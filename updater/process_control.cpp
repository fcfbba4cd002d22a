#include "updater/process_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/ini_file.h"

namespace updater {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b, bool exact) {
    if (exact) return a == b;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// The file name of the process's executable; "" when it cannot be read (another user's process,
// a kernel thread, a process that just ended).
std::string ExecutableName(pid_t pid) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string path(target, static_cast<size_t>(n));
    // A program whose file was replaced meanwhile is still that program.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool OwnedByUs(pid_t pid) {
    struct stat info {};
    const std::string dir = "/proc/" + std::to_string(pid);
    return stat(dir.c_str(), &info) == 0 && info.st_uid == getuid();
}

using Clock = std::chrono::steady_clock;

// Waits until none of `pids` runs or `ms` have passed; true when none runs.
bool WaitGone(const std::vector<pid_t>& pids, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (std::none_of(pids.begin(), pids.end(), ProcessRunning)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

std::vector<pid_t> FindProcessIdsByName(const std::string& name, bool exact) {
    std::vector<pid_t> pids;
    if (name.empty()) return pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return pids;
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || value <= 0) continue;
        const auto pid = static_cast<pid_t>(value);
        if (pid == self || !OwnedByUs(pid) || !ProcessRunning(pid)) continue;
        if (SameName(ExecutableName(pid), name, exact)) pids.push_back(pid);
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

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

bool EndProcesses(const std::vector<pid_t>& pids, int graceMs, int killWaitMs) {
    if (pids.empty()) return true;
    for (pid_t pid : pids) kill(pid, SIGTERM);
    if (WaitGone(pids, graceMs)) return true;
    for (pid_t pid : pids) {
        if (ProcessRunning(pid)) kill(pid, SIGKILL);
    }
    return WaitGone(pids, killWaitMs);
}

std::string SingleInstanceLockPath() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    return folder + "/s2x4y66r9p-" + std::to_string(getuid()) + ".lock";
}

int AcquireSingleInstance(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
