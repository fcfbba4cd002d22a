#include "client/shell/update_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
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

    [[noreturn]] void Run() const {
        setsid();
        pid_t updater = 0;
        if (posix_spawn(&updater, program, nullptr, nullptr, argv, environ) != 0) {
            Say(kNotStarted);
            PutBackPrevious();
            _exit(1);
        }
        Say(kStarted);
        const timespec step{0, 20 * 1000 * 1000};
        for (int waited = 0; waited < kUpdaterWatchMs; waited += 20) {
            int status = 0;
            const pid_t ended = waitpid(updater, &status, WNOHANG);
            if (ended == updater) {
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) PutBackPrevious();
                _exit(0);
            }
            if (ended < 0) _exit(0);
            nanosleep(&step, nullptr);
        }
        // It runs: the updater is on its own now.
        _exit(0);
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
    const Watch watch{program.c_str(), launch.program_folder.c_str(), previous.c_str(), argv, report[1]};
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
