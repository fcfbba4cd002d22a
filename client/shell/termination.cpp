#include "client/shell/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "platform/message_pump.h"

namespace vantorel {
namespace {

int g_pipe[2] = {-1, -1};
QtMessageHandler g_previous_handler = nullptr;
std::atomic<bool> g_display_lost{false};
// How Qt's X11 platform says the display's connection is gone; it calls exit() right after.
constexpr const char kDisplayLostWarning[] = "The X11 connection broke";
std::unique_ptr<QSocketNotifier> g_notifier;
// Closes the start's boxes as they open, once a termination signal came during the start.
std::unique_ptr<QTimer> g_box_closer;
bool g_terminated_at_start = false;
constexpr int kBoxCloserMs = 10;
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Ends the close without the engine thread once it had its time to stop.
std::unique_ptr<QTimer> g_engine_deadline;

void OnSigterm(int) {
    const char byte = 1;
    // Async-signal-safe: one write, its result of no use here.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

// Closes the modal windows, the top one first. A modal window belongs to a command of the main
// window, whose close waits for that command: a few, each closing at once or once its work is done.
void CloseModalWindows() {
    for (int i = 0; i < 8; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == TheMainWindow()) break;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            std::fprintf(stderr, "vantorel: closed at termination: %s\n", box->text().toStdString().c_str());
        modal->close();
        if (QApplication::activeModalWidget() == modal) break;  // it closes when its work is done
    }
}

// The display went (a dropped ssh -X, the virtual display ended). Qt's X11 platform has said so
// and calls exit() once this returns; exit() would run the static destructors under threads that
// still trade, and crash. So the close runs here and the process ends before that, without the
// static destructors, data.db closed.
[[noreturn]] void EndAfterDisplayLost() {
    // Another thread, or a second warning while the close runs: the UI thread ends the process.
    if (!platform::OnUiThread() || g_display_lost.exchange(true)) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    CloseForLostDisplay();
    std::fprintf(stderr, "vantorel: closed\n");
    std::fflush(nullptr);
    ::_exit(kDisplayLostExitCode);
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    g_previous_handler(type, context, message);
    if (message.startsWith(QLatin1String(kDisplayLostWarning))) EndAfterDisplayLost();
}

// The engine thread had kEngineStopGrace to stop and still runs: it waits for an order's answer
// (a stop ends every wait and read, but not a request that places an order, whose outcome must be
// known). The order is on record as sent; the next start records it as interrupted, to be checked
// at the exchange, as after a kill. So the close runs without it and the process ends here, before
// anything could return to the thread or run the static destructors under it.
void EndWithoutEngine() {
    MainWindow* window = TheMainWindow();
    if (!window || !window->EngineRunning()) return;  // it stopped: the close goes its own way
    std::fprintf(stderr,
                 "vantorel: the engine did not stop within %lld s (an exchange's answer awaited): "
                 "the client closes without it\n",
                 static_cast<long long>(kEngineStopGrace.count() / 1000));
    window->CloseLeavingEngine();
    std::fprintf(stderr, "vantorel: closed\n");
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

void CloseForLostDisplay() {
    // No event of a dead display can be processed, and each attempt would come back to the
    // handler: the waits of the close sleep instead.
    platform::SetMessagePump(nullptr);
    std::fprintf(stderr, "vantorel: the display is gone: the client closes\n");
    if (MainWindow* window = TheMainWindow()) {
        window->CloseAfterDisplayLost();
    } else {
        StopAllThreads();
    }
}

void CloseForTermination() {
    MainWindow* window = TheMainWindow();
    // From now on every box closes as it opens, its text on stderr: the one a trading command shows
    // when it ends (the close waits for that command) as well as every later box of the start.
    if (!g_box_closer) {
        g_box_closer = std::make_unique<QTimer>();
        QObject::connect(g_box_closer.get(), &QTimer::timeout, [] { CloseModalWindows(); });
        g_box_closer->start(kBoxCloserMs);
    }
    if (window && !window->Starting()) {
        if (!g_engine_deadline) {
            g_engine_deadline = std::make_unique<QTimer>();
            g_engine_deadline->setSingleShot(true);
            QObject::connect(g_engine_deadline.get(), &QTimer::timeout, [] { EndWithoutEngine(); });
            g_engine_deadline->start(kEngineStopGrace);
        }
        CloseModalWindows();
        window->CloseForSignal();
        return;
    }
    // The start: the routine that showed the box goes on once it is closed; the program closes the
    // window when the start is done.
    g_terminated_at_start = true;
    CloseModalWindows();
    if (!window) QApplication::quit();
}

bool TerminatedAtStart() { return g_terminated_at_start; }

void InstallDisplayLossHandler() {
    if (g_previous_handler) return;
    g_previous_handler = qInstallMessageHandler(OnQtMessage);
}

void InstallTerminationHandler() {
    if (g_notifier) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return;
    ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);  // a burst of signals never blocks the handler
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);  // the drain below ends when the pipe is empty
    g_notifier = std::make_unique<QSocketNotifier>(g_pipe[1], QSocketNotifier::Read);
    QObject::connect(g_notifier.get(), &QSocketNotifier::activated, [] {
        char buffer[16];
        while (::read(g_pipe[1], buffer, sizeof buffer) > 0) {
        }
        CloseForTermination();
    });
    struct sigaction action {};
    action.sa_handler = OnSigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Ctrl-C in the terminal and a closed terminal end the client as cleanly as SIGTERM does.
    for (const int signal_number : kTerminationSignals) ::sigaction(signal_number, &action, nullptr);
}

void UninstallTerminationHandler() {
    if (!g_notifier) return;
    for (const int signal_number : kTerminationSignals) ::signal(signal_number, SIG_DFL);
    g_box_closer.reset();
    g_engine_deadline.reset();
    g_terminated_at_start = false;
    g_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace vantorel
