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
#include <cstdio>
#include <memory>

#include "client/shell/main_window.h"
#include "client/shell/program.h"

namespace vantorel {
namespace {

int g_pipe[2] = {-1, -1};
std::unique_ptr<QSocketNotifier> g_notifier;
// Closes the start's boxes as they open, once a termination signal came during the start.
std::unique_ptr<QTimer> g_box_closer;
bool g_terminated_at_start = false;
constexpr int kBoxCloserMs = 10;
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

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
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && g_terminated_at_start)
            std::fprintf(stderr, "vantorel: closed at termination: %s\n", box->text().toStdString().c_str());
        modal->close();
        if (QApplication::activeModalWidget() == modal) break;  // it closes when its work is done
    }
}

}  // namespace

void CloseForTermination() {
    MainWindow* window = TheMainWindow();
    if (window && !window->Starting()) {
        CloseModalWindows();
        window->close();
        return;
    }
    // The start: the routine that showed the box goes on once it is closed, and so would every
    // later box of the start; the program closes the window when the start is done.
    g_terminated_at_start = true;
    CloseModalWindows();
    if (!g_box_closer) {
        g_box_closer = std::make_unique<QTimer>();
        QObject::connect(g_box_closer.get(), &QTimer::timeout, [] { CloseModalWindows(); });
        g_box_closer->start(kBoxCloserMs);
    }
    if (!window) QApplication::quit();
}

bool TerminatedAtStart() { return g_terminated_at_start; }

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
    g_terminated_at_start = false;
    g_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace vantorel
