#include "client/shell/update_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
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

// An updater the watch watches, and when its watch time ends.
struct Watched {
    pid_t pid;
    int64_t deadline;
};
constexpr int kMaxWatched = 8;

int Find(const Watched* watched, int count, pid_t pid) {
    for (int k = 0; k < count; ++k) {
        if (watched[k].pid == pid) return k;
    }
    return -1;
}

// Writes the decimal digits of `value` at path[at] and returns the index after them.
size_t AppendNumber(char* path, size_t at, pid_t value) {
    char digits[16];
    int n = 0;
    for (auto v = static_cast<unsigned>(value); n == 0 || v != 0; v /= 10)
        digits[n++] = static_cast<char>('0' + v % 10);
    while (n > 0) path[at++] = digits[--n];
    return at;
}

// The watching process, forked from the client: only calls that are safe after a fork of a
// program with threads (every path and argument is made before the fork).
struct Watch {
    const char* program;
    const char* folder;
    const char* previous;
    const char* note;  // kUpdaterRestoredNoteName in the staging folder
    const char* comm;  // the updater's file name as /proc/<pid>/comm shows it (15 bytes at most)
    char* const* argv;
    int report;
    int64_t watchMs;

    void Say(char byte) const { [[maybe_unused]] const ssize_t n = send(report, &byte, 1, MSG_NOSIGNAL); }

    // The updater that did not run makes way for the one before it, when a self-update kept one.
    // A note says so at the client's next start (the updater ended this client); the client
    // that hears the word removes it.
    void PutBackPrevious() const {
        if (rename(previous, program) != 0) {
            if (errno == ENOENT) return;
            LeaveNote(kNotPutBack);
            Say(kNotPutBack);
            return;
        }
        const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
        LeaveNote(kPutBack);
        Say(kPutBack);
    }
    void LeaveNote(char word) const {
        const int fd = open(note, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        if (write(fd, &word, 1) == 1) fsync(fd);
        close(fd);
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

    // True when `pid` (running, or ended and not yet reaped) runs the updater's program file.
    bool RanUpdater(pid_t pid) const {
        char path[32] = "/proc/";
        const size_t at = AppendNumber(path, 6, pid);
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

    // The children of this process that run the updater's program and are not yet watched are
    // watched from now on (as many as kMaxWatched holds): those the ended updater handed over to,
    // which became the watch's children when it ended. True when one was.
    bool AdoptHandedOver(Watched* watched, int& count, int64_t now) const {
        char path[64] = "/proc/self/task/";
        size_t at = 16;
        at = AppendNumber(path, at, getpid());
        memcpy(path + at, "/children", 10);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        char list[1024];
        const ssize_t got = read(fd, list, sizeof list - 1);
        close(fd);
        if (got <= 0) return false;
        bool adopted = false;
        pid_t pid = 0;
        for (ssize_t k = 0; k <= got; ++k) {
            const char c = k < got ? list[k] : ' ';
            if (c >= '0' && c <= '9') {
                pid = pid * 10 + (c - '0');
                continue;
            }
            if (pid > 0 && Find(watched, count, pid) < 0 && count < kMaxWatched && RanUpdater(pid)) {
                watched[count++] = {pid, now + watchMs};
                adopted = true;
            }
            pid = 0;
        }
        return adopted;
    }

    // The updater it starts is watched for kUpdaterWatchMs from its start, one it hands over to
    // for kUpdaterWatchMs from the hand-over (when the one that started it ends and the watch
    // adopts it). While the updater it started runs, or one is within its time, the watch stays,
    // as the reaper of what they leave behind (the client an update starts among them).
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
        Watched watched[kMaxWatched];
        int count = 0;
        watched[count++] = {updater, NowMs() + watchMs};
        bool startedRuns = true;
        int64_t handOver = 0;  // when the updater it started ended
        for (;;) {
            const int64_t now = NowMs();
            bool inTime = false;
            for (int k = 0; k < count; ++k) inTime = inTime || now < watched[k].deadline;
            // Past every watch time, with the updater it started gone, the rest is on its own.
            if (!inTime && !startedRuns) _exit(0);
            siginfo_t info{};
            // Within a watch time look every 20 ms; after it, wait for an end.
            if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT | (inTime ? WNOHANG : 0)) != 0) {
                if (errno == EINTR) continue;
                _exit(0);  // nothing left to watch
            }
            if (info.si_pid == 0) {
                nanosleep(&step, nullptr);
                continue;
            }
            const pid_t ended = info.si_pid;
            const int index = Find(watched, count, ended);
            // One handed over to that ended before the watch adopted it: its time began with the
            // hand-over.
            const bool isUpdater = index >= 0 || (!startedRuns && RanUpdater(ended));
            const int64_t deadline = index >= 0 ? watched[index].deadline : handOver + watchMs;
            int status = 0;
            waitpid(ended, &status, 0);
            if (!isUpdater) continue;  // a program an updater started (the client)
            if (index >= 0) watched[index] = watched[--count];
            const int64_t end = NowMs();
            if (ended == updater) {
                startedRuns = false;
                handOver = end;
            }
            AdoptHandedOver(watched, count, end);
            const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
            // Only when no updater runs on: one that failed after it handed over did its part.
            if (failed && count == 0) {
                if (end < deadline) PutBackPrevious();
                _exit(0);
            }
        }
    }
};

std::string StagingPath(const std::string& programFolder, const char* name) {
    return programFolder + "/" + kUpdaterStagingFolder + "/" + name;
}

void ShowAndPrint(const std::string& text) {
    std::fprintf(stderr, "vantorel: %s\n", text.c_str());
    platform::ShowMessageBox(text);
}

// What the watch's word tells the user ("" for none).
std::string WordText(char word, const std::string& programFolder) {
    if (word == kPutBack) return kUpdaterRestoredMessage;
    if (word == kNotPutBack)
        return kUpdaterNotRestoredMessage + StagingPath(programFolder, kPreviousUpdaterName);
    return {};
}

// The watch's word, told to the user; the note it left for a later start is then told too.
void Tell(char word, const std::string& programFolder) {
    const std::string text = WordText(word, programFolder);
    if (text.empty()) return;
    unlink(StagingPath(programFolder, kUpdaterRestoredNoteName).c_str());
    ShowAndPrint(text);
}

// The "<device> <inode> <status change time in ns>" of the record names `info`.
bool RecordNames(const std::string& record, const struct stat& info) {
    std::ifstream in(record);
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long changed = 0;
    return static_cast<bool>(in >> device >> inode >> changed) && device == info.st_dev &&
           inode == info.st_ino && changed == info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec;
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
void HearLater(int fd, pid_t watcher, const std::string& programFolder) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        std::thread([fd, watcher, programFolder] {
            const char word = ReadWord(fd);
            close(fd);
            waitpid(watcher, nullptr, 0);
            Tell(word, programFolder);
        }).detach();
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, watcher, programFolder] {
        char byte = 0;
        const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        notifier->setEnabled(false);
        close(fd);
        waitpid(watcher, nullptr, 0);  // it ends right after its last word
        Tell(n == 1 ? byte : 0, programFolder);
        notifier->deleteLater();
    });
}

// What PutBackUnprovenUpdater did, for the user ("" for nothing).
std::string PutBackText(PreviousUpdaterCheck check, const std::string& programFolder) {
    if (check == PreviousUpdaterCheck::kPutBack) return kUpdaterRestoredAtLaunchMessage;
    if (check == PreviousUpdaterCheck::kNotPutBack)
        return kUpdaterNotRestoredMessage + StagingPath(programFolder, kPreviousUpdaterName);
    return {};
}

void TellPutBack(PreviousUpdaterCheck check, const std::string& programFolder) {
    const std::string text = PutBackText(check, programFolder);
    if (!text.empty()) ShowAndPrint(text);
}

}  // namespace

UpdaterLaunch DefaultUpdaterLaunch() {
    return {platform::DataDirectory(), platform::ProgramDirectory(), platform::GetSettings().update_key};
}

PreviousUpdaterCheck PutBackUnprovenUpdater(const std::string& programFolder) {
    const std::string previous = StagingPath(programFolder, kPreviousUpdaterName);
    struct stat kept {};
    if (lstat(previous.c_str(), &kept) != 0) return PreviousUpdaterCheck::kNothing;
    // The updater that replaced it finished a run: its next run removes the old one.
    if (S_ISREG(kept.st_mode) && RecordNames(StagingPath(programFolder, kUpdaterFinishedRecordName), kept))
        return PreviousUpdaterCheck::kNothing;
    // An updater runs (it holds the folder's lock): a new one may be proving itself right now.
    const int lock = open(programFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0) return PreviousUpdaterCheck::kNothing;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        return PreviousUpdaterCheck::kNothing;
    }
    const std::string program = programFolder + "/" + kUpdaterProgramName;
    const bool putBack = rename(previous.c_str(), program.c_str()) == 0;
    if (putBack) fsync(lock);
    close(lock);
    return putBack ? PreviousUpdaterCheck::kPutBack : PreviousUpdaterCheck::kNotPutBack;
}

void TellUpdaterStateAtStart(const std::string& programFolder) {
    std::string text;
    const std::string note = StagingPath(programFolder, kUpdaterRestoredNoteName);
    const int fd = open(note.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const char word = ReadWord(fd);
        close(fd);
        unlink(note.c_str());
        text = WordText(word == kNotPutBack ? kNotPutBack : kPutBack, programFolder);
    }
    const std::string now = PutBackText(PutBackUnprovenUpdater(programFolder), programFolder);
    if (!now.empty()) text += (text.empty() ? "" : "\n") + now;
    // One box: a signal that closes it ends the client, and no second one may open after.
    if (!text.empty()) ShowAndPrint(text);
}

bool LaunchUpdater(const UpdaterLaunch& launch) {
    // A new updater that failed after its watch (or with no client to watch it) is not started
    // again: the old one comes back first.
    TellPutBack(PutBackUnprovenUpdater(launch.program_folder), launch.program_folder);
    platform::WriteIniValue(launch.config_folder + "/" + kUpdaterConfigFile, "SoftName", "Name",
                            kClientProgramName);
    const std::string program = launch.program_folder + "/" + kUpdaterProgramName;
    const std::string previous = StagingPath(launch.program_folder, kPreviousUpdaterName);
    const std::string note = StagingPath(launch.program_folder, kUpdaterRestoredNoteName);
    std::string key = launch.update_key;
    char* const argv[] = {const_cast<char*>(program.c_str()), key.data(), nullptr};
    int report[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report) != 0) return false;
    const std::string comm = std::string(kUpdaterProgramName).substr(0, 15);
    Watch watch{};
    watch.program = program.c_str();
    watch.folder = launch.program_folder.c_str();
    watch.previous = previous.c_str();
    watch.note = note.c_str();
    watch.comm = comm.c_str();
    watch.argv = argv;
    watch.report = report[1];
    watch.watchMs = launch.watch_ms;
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
        Tell(word, launch.program_folder);
        return false;
    }
    HearLater(report[0], watcher, launch.program_folder);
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
