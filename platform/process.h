// Programs, folders and the desktop's default handlers.
//
// Stands in for the shell-execute and module-path calls: the program's own folder, starting a
// program without waiting for it, and opening a web address or a file with the desktop's default
// program (registered by the GUI; without it, tests read back what would have been opened).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The folder of the running program, without a trailing '/'.
std::string ProgramDirectory();
// The folder the client keeps data.db, Error.txt and Config.ini in: VANTOREL_DATA_DIR when set,
// else the program's folder.
std::string DataDirectory();

// Starts `program` with `args` and does not wait. Returns false when it could not be started.
bool StartDetached(const std::string& program, const std::vector<std::string>& args);

using DesktopOpener = std::function<bool(const std::string& url_or_path)>;
void SetDesktopOpener(DesktopOpener opener);
// Opens a web address or a file with the desktop's default program.
bool OpenWithDesktop(const std::string& url_or_path);
// What OpenWithDesktop was asked to open while no opener was registered (tests).
std::vector<std::string> RecordedDesktopOpens();
void ClearRecordedDesktopOpens();

}  // namespace platform
