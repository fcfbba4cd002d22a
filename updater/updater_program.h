// The start of the UpDate program: one instance, the key from the command line, the client's name
// from Config.ini, the client's processes ended, then the window until it is closed.
#pragma once

namespace updater {

// The program's entry routine. Exit code 0 also when a second instance or a missing key ends it
// at once (the second instance says so on stderr).
int StartUpdater(int argc, char** argv);

}  // namespace updater
