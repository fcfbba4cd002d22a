// The start of the UpDate program: one instance per program folder (or the lock a self-update hands
// over), the key from the command line, the client's name from Config.ini, what earlier versions
// left behind a kill removed, then the window (which ends the client) until it is closed or
// SIGTERM, SIGINT or SIGHUP ends it, whatever box is open. A run that ended normally after its
// window came up removes the old updater a self-update kept (PreviousUpdaterKeeper, self_update.h).
#pragma once

namespace updater {

// The program's entry routine. Exit code 0 also when a second instance or a missing key ends it
// at once (the second instance says so on stderr). With the one argument kVersionArgument it
// prints kVersionLine and ends before anything else.
int StartUpdater(int argc, char** argv);

}  // namespace updater
