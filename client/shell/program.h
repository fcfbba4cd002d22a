// Program start and the program-wide objects.
//
// StartProgram takes the data folder's lock, brings up Qt, the platform seams and the SIGTERM
// handler, creates the program-wide state (InitGlobals), connects the subsystems to the shell, opens
// the main window with its trading engine and runs the UI thread's event loop. At the end the main
// window's close stops and joins every thread (the worker first) and then closes the database; then
// the program-wide objects are freed, in that order.
#pragma once

namespace vantorel {

class MainWindow;

int StartProgram(int argc, char** argv);

// Creates the program-wide state and installs it as Globals().
void InitGlobals();
// Stops the reads closed windows left behind, the monitors and the database watch and closes the
// database. The trading worker, which belongs to the main window's engine, must be stopped first
// (MainWindow::CloseMainWindow does both). Each stop waits with the windows alive
// (platform::ManagedThread::StopAndWait); the caller refuses commands meanwhile. Idempotent; UI
// thread only.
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
