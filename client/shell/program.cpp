#include "client/shell/program.h"

#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "client/charts/web_engine_start.h"
#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/limit_pause_store.h"
#include "client/shell/engine_wiring.h"
#include "client/shell/main_window.h"
#include "client/shell/services.h"
#include "client/shell/termination.h"
#include "client/shell/update_launcher.h"
#include "client/store/data_file.h"
#include "client/store/data_folder_lock.h"
#include "client/store/program_state.h"
#include "platform/background_work.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/qt/keychain_secret_store.h"
#include "platform/qt/qt_platform.h"
#include "platform/secret_store.h"

namespace vantorel {
namespace {

std::unique_ptr<ProgramState> g_state;
// The exchanges' request limits of the run, their pauses kept in data.db across a restart.
std::unique_ptr<exchanges::DatabasePauseStore> g_pause_store;
std::unique_ptr<exchanges::ExchangeLimitsSet> g_limits;
std::unique_ptr<platform::KeychainSecretStore> g_keychain;
QPointer<MainWindow> g_main_window;

// False, after saying why on stderr and in a box, when this start must end: another client uses the
// folder, the lock cannot be taken where data.db could be written (data_folder_lock.h), or another
// process still holds data.db's log (a client that kept running after its folder was replaced; a
// start would share that log or judge it while it changes). Without a screen (the offscreen
// platform) nobody could close the box, so stderr alone says it.
bool MayStart(const DataFolderLock& lock, const std::string& data_folder) {
    std::string text;
    switch (lock.state()) {
        case DataFolderLock::State::kHeld: {
            const std::vector<LogHolder> holders = ProcessesHoldingLog(lock.data_path());
            if (holders.empty()) return true;
            text = LogInUseText(holders) + kLogInUseStartEndsText;
            std::fprintf(stderr, "vantorel: %s\n", text.c_str());
            break;
        }
        case DataFolderLock::State::kUnavailable:
            // A folder that takes no new file: data.db cannot be written there either (its log or
            // journal is a new file), and opening it tells the user so.
            std::fprintf(stderr, "vantorel: the data folder is not locked: %s\n", lock.error().c_str());
            return true;
        case DataFolderLock::State::kInUse:
            std::fprintf(stderr, "vantorel: %s (%s)\n", kDataFolderInUseText, data_folder.c_str());
            text = std::string(kDataFolderInUseText) + "\n" + data_folder;
            break;
        case DataFolderLock::State::kBroken:
            std::fprintf(stderr, "vantorel: %s%s\n", kDataFolderLockFailedText, lock.error().c_str());
            text = std::string(kDataFolderLockFailedText) + "\n" + lock.error();
            break;
    }
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        platform::ShowMessageBox(text, "提示", platform::MessageIcon::Stop);
    return false;
}

}  // namespace

void InitGlobals() {
    g_state = std::make_unique<ProgramState>();
    SetGlobals(g_state.get());
    g_pause_store = std::make_unique<exchanges::DatabasePauseStore>(g_state->TaskDatabase());
    g_limits = std::make_unique<exchanges::ExchangeLimitsSet>(nullptr, nullptr, g_pause_store.get());
    exchanges::SetProgramLimits(g_limits.get());
}

void StopAllThreads() {
    if (!g_state) return;
    // Reads a closed window left behind read the linked account: they end before the state goes.
    platform::JoinCancelledWork();
    CallService(Services().StopMonitors);
    // The watch must stop before the database closes, or it would open it again.
    g_state->Shutdown();
}

void FreeGlobals() {
    StopAllThreads();
    exchanges::SetProgramLimits(nullptr);
    g_limits.reset();
    g_pause_store.reset();
    SetGlobals(nullptr);
    g_state.reset();
}

MainWindow* TheMainWindow() { return g_main_window.data(); }

void SetTheMainWindow(MainWindow* window) { g_main_window = window; }

int StartProgram(int argc, char** argv) {
    // Taken before anything else: a second client on this folder ends before it opens data.db,
    // starts a thread or sends a request. Held until the process ends.
    const std::string data_folder = platform::DataDirectory();
    DataFolderLock folder_lock(data_folder);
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
    // SIGTERM (the updater ends the client that way) closes the client cleanly from the first box
    // on, a box of the start included.
    InstallTerminationHandler();
    InstallDisplayLossHandler();

    if (!MayStart(folder_lock, data_folder)) {
        UninstallTerminationHandler();
        platform::UninstallQtPlatform();
        return 1;
    }

    // The secret key rests in the desktop's secret store; when that does not answer the store
    // keeps it for this run only and says so (the task store tells the user).
    g_keychain = std::make_unique<platform::KeychainSecretStore>();
    platform::SetSecretStore(g_keychain.get());

    InitGlobals();
    ConnectSubsystems();

    int rc = 0;
    // Where the rows go when data.db loses its place while the client runs (data_file.h).
    HeldFile held_file;
    {
        MainWindow window;
        SetTheMainWindow(&window);
        EngineConnection connection;
        ConnectFolderLock(connection, folder_lock, held_file);
        ConnectEngine(window, std::move(connection));
        window.show();
        window.InitMainWindow();
        // A new updater that failed while no client ran is told (and the old one put back) once
        // the window is up.
        QTimer::singleShot(0, &window, [] { TellUpdaterStateAtStart(platform::ProgramDirectory()); });
        // Asked to end during the start: the window closes as a signal's close does, without the
        // event loop.
        if (TerminatedAtStart()) {
            window.CloseForSignal();
        } else {
            rc = app.exec();
        }
        UninstallTerminationHandler();
        // Stops every thread (the worker first) and closes the database, also when the loop ended
        // without a close of the window.
        window.CloseMainWindow();
        SetTheMainWindow(nullptr);
    }
    FreeGlobals();
    platform::SetSecretStore(nullptr);
    g_keychain.reset();
    platform::UninstallQtPlatform();
    return rc;
}

}  // namespace vantorel
