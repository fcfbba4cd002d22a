#include "client/shell/update_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/settings.h"

extern char** environ;

namespace vantorel {
namespace {

// What the watching process says, one byte each: whether the updater started, then whether the
// old updater was put back.
constexpr char kStarted = 'S';
constexpr char kNotStarted = 'F';
constexpr char kPutBack = 'R';
constexpr char kNotPutBack = 'N';

// The watching process, forked from the client: only calls that are safe after a fork of a
// program with threads (every path and argument is made before the fork).
struct Watch {
    const char* program;
    const char* folder;
    const char* previous;
    const char* comm;  // the updater's file name as /proc/<pid>/comm shows it (15 bytes at most)
    char* const* argv;
    int report;

    void Say(char byte) const { [[maybe_unused]] const ssize_t n = send(report, &byte, 1, MSG_NOSIGNAL); }

    // The updater that did not run makes way for the one before it, when a self-update kept one.
    void PutBackPrevious() const {
        if (rename(previous, program) != 0) {
            if (errno != ENOENT) Say(kNotPutBack);
            return;
        }
        const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
        Say(kPutBack);
    }

    // What the client set up is none of the watch's business: its signal handlers (a signal ends
    // the watch), its descriptors (its lock would outlive it here) and its name (the updater ends
    // the client's processes, but never its watch).
    void LeaveTheClientBehind() const {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaction(sig, &plain, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (report > 3) close_range(3, static_cast<unsigned>(report - 1), 0);
        if (close_range(static_cast<unsigned>(report + 1), ~0U, 0) != 0) {
            // A kernel without close_range: one by one, as far as the limit reaches.
            rlimit limit{};
            const rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
            for (rlim_t fd = 3; fd < last && fd < 65536; ++fd) {
                if (static_cast<int>(fd) != report) close(static_cast<int>(fd));
            }
        }
        prctl(PR_SET_NAME, kUpdaterWatchName, 0, 0, 0);
    }

    // True when `pid`, ended and not yet reaped, ran the updater's program file.
    bool RanUpdater(pid_t pid) const {
        char path[32] = "/proc/";
        char digits[16];
        int n = 0;
        for (auto v = static_cast<unsigned>(pid); n == 0 || v != 0; v /= 10)
            digits[n++] = static_cast<char>('0' + v % 10);
        size_t at = 6;
        while (n > 0) path[at++] = digits[--n];
        memcpy(path + at, "/comm", 6);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        char name[32];
        const ssize_t got = read(fd, name, sizeof name);
        close(fd);
        const size_t length = strlen(comm);
        return got == static_cast<ssize_t>(length + 1) && memcmp(name, comm, length) == 0 &&
               name[length] == '\n';
    }

    static int64_t NowMs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    // The updater it starts is watched for kUpdaterWatchMs; while it runs the watch stays, as the
    // reaper of what it leaves behind, so that the updater a self-update hands over to becomes the
    // watch's child when the old one ends, and is watched for kUpdaterWatchMs from then on.
    [[noreturn]] void Run() const {
        setsid();
        LeaveTheClientBehind();
        prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        pid_t updater = 0;
        if (posix_spawn(&updater, program, nullptr, nullptr, argv, environ) != 0) {
            Say(kNotStarted);
            PutBackPrevious();
            _exit(1);
        }
        Say(kStarted);
        const timespec step{0, 20 * 1000 * 1000};
        int64_t deadline = NowMs() + kUpdaterWatchMs;
        bool firstEnded = false;
        for (;;) {
            const bool watching = NowMs() < deadline;
            // Past its watch time an ended updater (or the one it handed over to) is on its own.
            if (!watching && firstEnded) _exit(0);
            siginfo_t info{};
            // Within the watch time look every 20 ms; after it, wait for the updater's end.
            if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT | (watching ? WNOHANG : 0)) != 0) {
                if (errno == EINTR) continue;
                _exit(0);  // nothing left to watch
            }
            if (info.si_pid == 0) {
                nanosleep(&step, nullptr);
                continue;
            }
            const pid_t ended = info.si_pid;
            const bool handedOver = ended != updater && RanUpdater(ended);
            int status = 0;
            waitpid(ended, &status, 0);
            if (ended != updater && !handedOver) continue;  // a program it started (the client)
            const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
            // The watch time of one handed over to begins when the first one ends; one that ends
            // before that is seen is within it.
            const bool inTime = (handedOver && !firstEnded) || NowMs() < deadline;
            if (failed && inTime) PutBackPrevious();
            if (failed || handedOver) _exit(0);
            // It ended well; the updater it may have handed over to gets its own watch time.
            firstEnded = true;
            deadline = NowMs() + kUpdaterWatchMs;
        }
    }
};

void Tell(char word, const std::string& previous) {
    if (word == kPutBack) platform::ShowMessageBox(kUpdaterRestoredMessage);
    if (word == kNotPutBack) platform::ShowMessageBox(kUpdaterNotRestoredMessage + previous);
}

char ReadWord(int fd) {
    char byte = 0;
    for (;;) {
        const ssize_t n = read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1 ? byte : 0;
    }
}

// The watching process's last word comes later: through the UI thread's events (or, without an
// application, a thread of its own); the process is reaped once it has spoken or ended.
void HearLater(int fd, pid_t watcher, const std::string& previous) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        std::thread([fd, watcher, previous] {
            const char word = ReadWord(fd);
            close(fd);
            waitpid(watcher, nullptr, 0);
            Tell(word, previous);
        }).detach();
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, watcher, previous] {
        char byte = 0;
        const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        notifier->setEnabled(false);
        close(fd);
        waitpid(watcher, nullptr, 0);  // it ends right after its last word
        Tell(n == 1 ? byte : 0, previous);
        notifier->deleteLater();
    });
}

}  // namespace

UpdaterLaunch DefaultUpdaterLaunch() {
    return {platform::DataDirectory(), platform::ProgramDirectory(), platform::GetSettings().update_key};
}

bool LaunchUpdater(const UpdaterLaunch& launch) {
    platform::WriteIniValue(launch.config_folder + "/" + kUpdaterConfigFile, "SoftName", "Name",
                            kClientProgramName);
    const std::string program = launch.program_folder + "/" + kUpdaterProgramName;
    const std::string previous =
        launch.program_folder + "/" + kUpdaterStagingFolder + "/" + kPreviousUpdaterName;
    std::string key = launch.update_key;
    char* const argv[] = {const_cast<char*>(program.c_str()), key.data(), nullptr};
    int report[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report) != 0) return false;
    const std::string comm = std::string(kUpdaterProgramName).substr(0, 15);
    const Watch watch{program.c_str(), launch.program_folder.c_str(), previous.c_str(), comm.c_str(), argv,
                      report[1]};
    const pid_t watcher = fork();
    if (watcher == 0) {
        close(report[0]);
        watch.Run();
    }
    close(report[1]);
    if (watcher < 0) {
        close(report[0]);
        return false;
    }
    if (ReadWord(report[0]) != kStarted) {
        // Its last word follows at once.
        const char word = ReadWord(report[0]);
        close(report[0]);
        waitpid(watcher, nullptr, 0);
        Tell(word, previous);
        return false;
    }
    HearLater(report[0], watcher, previous);
    return true;
}

bool LaunchUpdater() {
    const UpdaterLaunch launch = DefaultUpdaterLaunch();
    if (LaunchUpdater(launch)) return true;
    // Without this the click would do nothing visible: a missing or broken updater is no secret.
    platform::ShowMessageBox(kUpdaterStartFailedMessage + launch.program_folder + "/" + kUpdaterProgramName);
    return false;
}

}  // namespace vantorel
