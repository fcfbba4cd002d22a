// Program start and the program-wide objects.
//
// StartProgram brings up Qt and the platform seams, creates the program-wide state
// (InitGlobals), connects the subsystems to the shell, opens the main window and runs the UI
// thread's event loop. At the end every thread is stopped and joined, then the database is
// closed, then the program-wide objects are freed, in that order.
#pragma once

namespace vantorel {

class MainWindow;

int StartProgram(int argc, char** argv);

// Creates the program-wide state and installs it as Globals().
void InitGlobals();
// Stops every background thread (worker, monitors, database watch) and closes the database.
// Each stop waits with the windows alive (platform::ManagedThread::StopAndWait); the caller
// refuses commands meanwhile. Idempotent; UI thread only.
void StopAllThreads();
// Frees the program-wide objects. Only after StopAllThreads.
void FreeGlobals();

// Fills Services() with the subsystems' entry points (wiring.cpp).
void ConnectSubsystems();

// The main window while it exists, else nullptr (UI thread only).
MainWindow* TheMainWindow();
// Makes `window` the main window the services work on (the program's, or a test's).
void SetTheMainWindow(MainWindow* window);

}  // namespace vantorel
