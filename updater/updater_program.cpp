#include "updater/updater_program.h"

#include <stdio.h>
#include <stdlib.h>

#include <QApplication>

#include "platform/process.h"
#include "platform/qt/qt_platform.h"
#include "updater/process_control.h"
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

}  // namespace

int StartUpdater(int argc, char** argv) {
    // One updater at a time; the lock goes with the process.
    const int lock = AcquireSingleInstance(SingleInstanceLockPath());
    if (lock < 0) {
        fprintf(stderr, "UpDate: 对不起,该进程已打开!\n");
        return 0;
    }
    if (argc < 2) return 0;

    UpdaterContext context;
    context.update_key = argv[1];
    context.command_line_args.assign(argv + 1, argv + argc);
    context.program_folder = platform::ProgramDirectory();
    context.own_file_name = OwnFileName();
    context.data_folder = platform::DataDirectory();
    context.main_program_name = ReadMainProgramName(context.data_folder);

    // The client must be gone before any of its files is replaced.
    const Tuning& tuning = GetTuning();
    if (!EndProcesses(FindProcessIdsByName(context.main_program_name), tuning.terminate_grace_ms,
                      tuning.kill_wait_ms)) {
        fprintf(stderr, "UpDate: %s is still running\n", context.main_program_name.c_str());
    }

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
        options.selfUpdateHooks.releaseSingleInstance = [lock] { ReleaseSingleInstance(lock); };
        UpdaterWindow window(context, options);
        window.show();
        code = app.exec();
    }
    platform::UninstallQtPlatform();
    return code;
}

}  // namespace updater
