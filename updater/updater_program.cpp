#include "updater/updater_program.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <memory>

#include "platform/process.h"
#include "platform/qt/qt_platform.h"
#include "updater/install_transaction.h"
#include "updater/process_control.h"
#include "updater/self_update.h"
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

int g_sigterm[2] = {-1, -1};

void OnSigterm(int) {
    const char byte = 1;
    // Async-signal-safe: one write, its result of no use here.
    [[maybe_unused]] const ssize_t written = ::write(g_sigterm[0], &byte, 1);
}

// SIGTERM closes the window as the user does: a download is cut, the staging folder removed.
void CloseOnSigterm(QWidget& window, std::unique_ptr<QSocketNotifier>& notifier) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_sigterm) != 0) return;
    ::fcntl(g_sigterm[0], F_SETFL, O_NONBLOCK);
    notifier = std::make_unique<QSocketNotifier>(g_sigterm[1], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] { window.close(); });
    struct sigaction action {};
    action.sa_handler = OnSigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int StartUpdater(int argc, char** argv) {
    // The self-update starts a new updater once this way before it takes the old one's place.
    if (argc == 2 && strcmp(argv[1], kVersionArgument) == 0) {
        printf("%s\n", kVersionLine);
        return 0;
    }
    const std::string programFolder = platform::ProgramDirectory();
    // One updater per program folder; the lock goes with the process.
    const int lock = AcquireSingleInstance(programFolder);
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
        UpdaterWindowOptions options;
        options.selfUpdate = !restarted;
        UpdaterWindow window(context, options);
        std::unique_ptr<QSocketNotifier> sigterm;
        CloseOnSigterm(window, sigterm);
        window.show();
        code = app.exec();
        ::signal(SIGTERM, SIG_DFL);
    }
    ::close(g_sigterm[0]);
    ::close(g_sigterm[1]);
    platform::UninstallQtPlatform();
    ReleaseSingleInstance(lock);
    return code;
}

}  // namespace updater
