// SIGTERM ends the client the way a window close does (the updater ends it that way), and so do
// SIGINT (Ctrl-C where it was started from a terminal) and SIGHUP (that terminal closed): the modal
// windows close first, then the main window, whose close stops and joins every thread before the
// database closes. The signal handler only writes one byte to a pipe; the UI thread does the rest.
// Nobody may be there to click (a logout, the updater): such a close shows no box, what it has to
// say (the orders still open, rows it could not write) goes to stderr, and every box that opens
// after the signal (a trading command's, which the close waits for) closes at once, its text on
// stderr. The engine thread is asked to stop at the signal, so a trading command ends at its next
// safe point; the close waits for it at most kEngineStopGrace.
//
// From the first box of the start on, SIGTERM never takes the default action (exit 143). During the
// start (before the main window's start is done) the start goes on without its boxes, and the
// program then closes the window instead of entering its event loop.
#pragma once

#include <chrono>

namespace vantorel {

// How long a signal's close waits for the engine thread (the trading worker, or the job of a
// trading command such as "闪电卖出") to stop. A stop ends its waits and reads at once and no new
// order begins; an order already sent waits for its answer, whose outcome must be known. When an
// exchange answers later than this, the close goes on without the engine thread (the order is on
// record as sent and is named on stderr) and the process ends with exit code 0.
inline constexpr std::chrono::milliseconds kEngineStopGrace{3000};

// The exit code of a client whose display went: it closed as on SIGTERM (rows written, the orders
// still open named on stderr), but did not end by choice.
inline constexpr int kDisplayLostExitCode = 1;

// A lost display (Qt's X11 platform says its connection broke, then exits) closes the client as
// SIGTERM does, without an event processed or a box shown, and ends it with kDisplayLostExitCode
// before Qt's exit could run the static destructors. Once, after QApplication exists; it stays for
// the life of the process.
void InstallDisplayLossHandler();
// The close the handler runs before it ends the process: the main window's close (or the threads
// stopped and data.db closed, when there is no window) with no event processed from now on (the
// pump is taken away: every wait sleeps) and no box shown. UI thread only.
void CloseForLostDisplay();

// Installs the handler of the three signals and its notifier on the UI thread. After QApplication exists, before
// the start's first box.
void InstallTerminationHandler();
// Restores their default actions. Before QApplication goes.
void UninstallTerminationHandler();

// What the UI thread does on SIGTERM: closes the modal windows, then the main window; during the
// start it closes the start's boxes instead and notes that the client is to end.
void CloseForTermination();
// True once SIGTERM came during the start: the program ends once the start is done.
bool TerminatedAtStart();

}  // namespace vantorel
