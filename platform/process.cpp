/*
 * Finds the program and data folders, starts programs detached through a double fork, and passes
 * desktop opens to a registered opener. Without an opener it records each address under a mutex
 * and reports success.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include "platform/settings.h"

extern char** environ;

namespace platform {
namespace {
std::mutex g_mutex;
DesktopOpener g_opener;
std::vector<std::string> g_opened;
}  // namespace

std::string ProgramDirectory() {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so only n bytes are used. "/opt/app/bin/client" gives
    // "/opt/app/bin", and a failure gives ".".
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string DataDirectory() {
    const std::string& dir = GetSettings().data_dir;
    if (dir.empty()) return ProgramDirectory();
    // "/data/" becomes "/data", while "/" alone stays as it is.
    if (dir.size() > 1 && dir.back() == '/') return dir.substr(0, dir.size() - 1);
    return dir;
}

bool StartDetached(const std::string& program, const std::vector<std::string>& args) {
    // argv points into program and args, and it is built before the fork, so the child only calls
    // setsid, posix_spawn and _exit.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Double fork so the started program is not our child and never becomes a zombie.
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        setsid();
        pid_t grandchild = 0;
        // posix_spawn does no PATH search, so program must be a path.
        const int rc = posix_spawn(&grandchild, program.c_str(), nullptr, nullptr, argv.data(), environ);
        // _exit skips atexit handlers and the flushing of stdio buffers copied from the parent.
        _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    // Reaps the short-lived child; the grandchild then has no waiting parent here. True means the
    // spawn succeeded, not that the program ran well.
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SetDesktopOpener(DesktopOpener opener) {
    std::lock_guard lock(g_mutex);
    g_opener = std::move(opener);
}

bool OpenWithDesktop(const std::string& url_or_path) {
    DesktopOpener opener;
    {
        std::lock_guard lock(g_mutex);
        opener = g_opener;
        if (!opener) {
            g_opened.push_back(url_or_path);
            return true;
        }
    }
    // The opener is called outside the lock, so it may take long or register another opener.
    return opener(url_or_path);
}

std::vector<std::string> RecordedDesktopOpens() {
    std::lock_guard lock(g_mutex);
    return g_opened;
}

void ClearRecordedDesktopOpens() {
    std::lock_guard lock(g_mutex);
    g_opened.clear();
}

}  // namespace platform
