// SIGTERM ends the client the way a window close does (the updater ends it that way): the modal
// windows close first, then the main window, whose close stops and joins every thread before the
// database closes. The signal handler only writes one byte to a pipe; the UI thread does the rest.
#pragma once

namespace vantorel {

// Installs the SIGTERM handler and its notifier on the UI thread. After QApplication exists.
void InstallTerminationHandler();
// Restores the default SIGTERM action. Before QApplication goes.
void UninstallTerminationHandler();

// What the UI thread does on SIGTERM: closes the modal windows, then the main window (or quits
// the event loop when there is none).
void CloseForTermination();

}  // namespace vantorel
