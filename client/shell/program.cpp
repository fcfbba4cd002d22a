#include "client/shell/program.h"

#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "client/charts/web_engine_start.h"
#include "client/shell/engine_wiring.h"
#include "client/shell/main_window.h"
#include "client/shell/services.h"
#include "client/shell/termination.h"
#include "client/store/data_folder_lock.h"
#include "client/store/program_state.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/qt/keychain_secret_store.h"
#include "platform/qt/qt_platform.h"
#include "platform/secret_store.h"

namespace vantorel {
namespace {

std::unique_ptr<ProgramState> g_state;
std::unique_ptr<platform::KeychainSecretStore> g_keychain;
QPointer<MainWindow> g_main_window;

}  // namespace

void InitGlobals() {
    g_state = std::make_unique<ProgramState>();
    SetGlobals(g_state.get());
}

void StopAllThreads() {
    if (!g_state) return;
    // The worker must stop before the monitors and the watch: it may be writing a task row.
    CallService(Services().StopTradingWorker);
    // The rows of orders kept in memory, before the database closes: every step's result is in
    // TaskList now.
    CallService(Services().WriteUnsavedRecords);
    CallService(Services().StopMonitors);
    // The watch must stop before the database closes, or it would open it again.
    g_state->Shutdown();
}

void FreeGlobals() {
    StopAllThreads();
    // The engine holds the state: it goes first.
    DisconnectEngine();
    SetGlobals(nullptr);
    g_state.reset();
}

MainWindow* TheMainWindow() { return g_main_window.data(); }

void SetTheMainWindow(MainWindow* window) { g_main_window = window; }

int StartProgram(int argc, char** argv) {
    // Taken before anything else: a second client on this folder ends before it opens data.db,
    // starts a thread or sends a request. Held until the process ends.
    const std::string data_folder = platform::DataDirectory();
    const DataFolderLock folder_lock(data_folder);
    // Qt::AA_ShareOpenGLContexts is left off although Qt WebEngine (the chart's web view part)
    // asks for it before the application exists: it makes every start create an OpenGL context,
    // some 200 ms under X11 with software rendering, for a chart that may never open. Without it
    // WebEngine draws the same and says once on stderr that it was loaded after the application.
    // As root, Chromium's sandbox cannot run and the chart's web engine would take the process
    // down: it is switched off here, while no thread can be reading the environment, rather than
    // when the first chart loads the web view part (which says so on stderr).
    if (geteuid() == 0) setenv(charts::kDisableSandboxVariable, "1", 0);
    QApplication app(argc, argv);
    app.setApplicationName("VantorelClient");
    platform::InstallQtPlatform();

    if (folder_lock.state() == DataFolderLock::State::kInUse) {
        std::fprintf(stderr, "vantorel: %s (%s)\n", kDataFolderInUseText, data_folder.c_str());
        platform::ShowMessageBox(std::string(kDataFolderInUseText) + "\n" + data_folder, "提示",
                                 platform::MessageIcon::Stop);
        platform::UninstallQtPlatform();
        return 1;
    }
    // Without the lock (a folder that takes no new file, or a missing one) the start goes on: data.db
    // cannot be written there either (its journal is a new file), and opening it tells the user so.
    if (folder_lock.state() == DataFolderLock::State::kUnavailable)
        std::fprintf(stderr, "vantorel: the data folder is not locked: %s\n", folder_lock.error().c_str());

    // The secret key rests in the desktop's secret store; when that does not answer the store
    // keeps it for this run only and says so (the task store tells the user).
    g_keychain = std::make_unique<platform::KeychainSecretStore>();
    platform::SetSecretStore(g_keychain.get());

    InitGlobals();
    ConnectSubsystems();

    int rc = 0;
    {
        MainWindow window;
        SetTheMainWindow(&window);
        window.openSimulatedMarketWindow = OpenMarketSimulatorWindow;
        window.show();
        window.InitMainWindow();
        // SIGTERM (the updater ends the client that way) closes the window like a user does.
        InstallTerminationHandler();
        rc = app.exec();
        UninstallTerminationHandler();
        StopAllThreads();
    }
    FreeGlobals();
    platform::SetSecretStore(nullptr);
    g_keychain.reset();
    platform::UninstallQtPlatform();
    return rc;
}

}  // namespace vantorel
