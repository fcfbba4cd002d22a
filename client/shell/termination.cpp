#include "client/shell/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <memory>

#include "client/shell/main_window.h"
#include "client/shell/program.h"

namespace vantorel {
namespace {

int g_pipe[2] = {-1, -1};
std::unique_ptr<QSocketNotifier> g_notifier;

void OnSigterm(int) {
    const char byte = 1;
    // Async-signal-safe: one write, its result of no use here.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

}  // namespace

void CloseForTermination() {
    // A modal window belongs to a command of the main window, whose close waits for that command:
    // the modal windows go first (a few, each closing at once or once its step is done).
    for (int i = 0; i < 8; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == TheMainWindow()) break;
        modal->close();
        if (QApplication::activeModalWidget() == modal) break;  // it closes when its work is done
    }
    if (MainWindow* window = TheMainWindow()) {
        window->close();
    } else {
        QApplication::quit();
    }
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
    ::sigaction(SIGTERM, &action, nullptr);
}

void UninstallTerminationHandler() {
    if (!g_notifier) return;
    ::signal(SIGTERM, SIG_DFL);
    g_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace vantorel
