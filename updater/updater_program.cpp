#include "updater/updater_program.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

#include "platform/process.h"
#include "platform/qt/qt_platform.h"
#include "updater/install_transaction.h"
#include "updater/process_control.h"
#include "updater/self_update.h"
#include "updater/updater_tuning.h"
#include "updater/updater_window.h"

namespace updater {
namespace {

std::string OwnFileName() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "UpDate";
    const std::string full(path, static_cast<size_t>(n));
    return full.substr(full.rfind('/') + 1);
}

int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Async-signal-safe: one write; a full pipe already holds a byte to wake the loop.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
    errno = saved;
}

// SIGTERM, SIGINT and SIGHUP end the updater whatever box is open: the notifier reads what the
// handler wrote (or it would fire again and again inside every nested loop), the window closes
// everything, and every event loop, nested or not, is left.
class TerminationSignals {
public:
    explicit TerminationSignals(UpdaterWindow& window) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) return;
        m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[1], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char bytes[64];
            while (::read(g_signalPipe[1], bytes, sizeof bytes) > 0) {
            }
            window.Terminate();
            QCoreApplication::exit(0);
        });
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
    }
    ~TerminationSignals() {
        for (int sig : kSignals) ::signal(sig, SIG_DFL);
        m_notifier.reset();
        for (int& fd : g_signalPipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace

int StartUpdater(int argc, char** argv) {
    // The self-update tries a new updater once this way before it takes the old one's place.
    if (argc == 2 && strcmp(argv[1], kVersionArgument) == 0) {
        printf("%s\n", kVersionLine);
        return 0;
    }
    const std::string programFolder = platform::ProgramDirectory();
    // One updater per program folder; the lock goes with the process. After a self-update the
    // old updater hands over its own.
    int lock = TakeHandedLock(programFolder);
    const int startedChannel = TakeStartedChannel();
    if (lock < 0) lock = AcquireSingleInstance(programFolder);
    if (lock < 0) {
        fprintf(stderr, "UpDate: 对不起,该进程已打开!\n");
        return 0;
    }
    if (argc < 2) return 0;

    UpdaterContext context;
    context.update_key = argv[1];
    context.command_line_args.assign(argv + 1, argv + argc);
    context.program_folder = programFolder;
    context.own_file_name = OwnFileName();
    context.data_folder = platform::DataDirectory();
    context.main_program_name = ReadMainProgramName(context.data_folder);

    // What earlier versions left behind a kill.
    RemoveLegacyDownloadFolders(context.own_file_name);
    RemoveLegacyTemporaries(context.program_folder);

    // A restarted updater does not look for a newer self again; the client it starts later
    // inherits nothing of this.
    const bool restarted = getenv(kRestartedMarker) != nullptr;
    unsetenv(kRestartedMarker);

    QApplication app(argc, argv);
    platform::InstallQtPlatform();
    int code = 0;
    {
        PreviousUpdaterKeeper proof(programFolder, startedChannel);
        bool normally = false;
        {
            UpdaterWindowOptions options;
            options.selfUpdate = !restarted;
            options.selfUpdateHooks.handOver = [lock](const std::string& program,
                                                      const std::vector<std::string>& args) {
                return StartNewUpdater(program, args, lock, GetTuning().handover_limit_ms);
            };
            UpdaterWindow window(context, options);
            TerminationSignals termination(window);
            window.show();
            // The event loop runs and the window is shown: this updater works.
            QTimer::singleShot(0, &window, [&proof] { proof.WindowUp(); });
            code = app.exec();
            normally = !window.Terminating();
        }
        // Its threads are joined: no self-update of this run is under way any more.
        proof.RunEnded(normally);
    }
    platform::UninstallQtPlatform();
    ReleaseSingleInstance(lock);
    return code;
}

}  // namespace updater
