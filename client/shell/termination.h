// SIGTERM ends the client the way a window close does (the updater ends it that way), and so do
// SIGINT (Ctrl-C where it was started from a terminal) and SIGHUP (that terminal closed): the modal
// windows close first, then the main window, whose close stops and joins every thread before the
// database closes. The signal handler only writes one byte to a pipe; the UI thread does the rest.
//
// From the first box of the start on, SIGTERM never takes the default action (exit 143). During the
// start (before the main window's start is done) the start goes on without its boxes, each closed as
// it opens with its text on stderr, and the program then closes the window instead of entering its
// event loop.
#pragma once

namespace vantorel {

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
