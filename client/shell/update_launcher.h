// Handing the client over to the updater.
//
// The client leaves its program file name in Config.ini (section SoftName, key Name) so the
// updater knows which processes to end and restart, then starts the updater UpDate from its own
// folder with the software key as its one argument, and does not wait for it.
#pragma once

#include <string>

namespace vantorel {

// The client's program file name on this platform, as the updater finds its processes.
inline constexpr const char* kClientProgramName = "VantorelClient";
// The updater's program file, beside the client's.
inline constexpr const char* kUpdaterProgramName = "UpDate";
inline constexpr const char* kUpdaterConfigFile = "Config.ini";
// Told the user when the updater cannot be started, followed by its path.
inline constexpr const char* kUpdaterStartFailedMessage = "更新程序无法启动：";

// Where the launch writes and what it starts.
struct UpdaterLaunch {
    std::string config_folder;   // holds Config.ini
    std::string program_folder;  // holds UpDate
    std::string update_key;      // the updater's only argument
};

// The folders and key of this run: Config.ini in the data folder (where the updater reads it,
// honouring the same VANTOREL_DATA_DIR), UpDate beside the running program, the key from the
// settings (VANTOREL_UPDATE_KEY or the built-in one).
UpdaterLaunch DefaultUpdaterLaunch();

// Writes Name = kClientProgramName into Config.ini, then starts UpDate with the key and returns
// without waiting. A Config.ini that cannot be written does not stop the start (the updater then
// finds no client to end). True when the updater was started (its file could be executed). UI
// thread or any thread.
bool LaunchUpdater(const UpdaterLaunch& launch);
// With DefaultUpdaterLaunch(); when the updater cannot be started the user is told
// kUpdaterStartFailedMessage with its path.
bool LaunchUpdater();

}  // namespace vantorel
