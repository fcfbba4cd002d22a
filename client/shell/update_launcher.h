// Handing the client over to the updater.
//
// The client leaves its program file name in Config.ini (section SoftName, key Name) so the
// updater knows which processes to end and restart, then starts the updater UpDate from its own
// folder with the software key as its one argument, and does not wait for it.
//
// A self-update keeps the updater it replaced in the updater's staging folder until the new one
// has finished a run (its window came up and it ended normally, which it records). Should the
// updater this launch started end with an error or by a signal within kUpdaterWatchMs (a new
// updater that does not run), or the updater it handed over to in a self-update do so within
// kUpdaterWatchMs of the hand-over, that old updater is put back in its place at once. The watch
// runs in a process of its own (forked from the client, named kUpdaterWatchName, holding none of
// the client's descriptors), so it puts the old updater back also when the client has ended
// meanwhile (the updater ends it), and leaves a note that the client's next start tells; it stays
// while the updater it started runs or one is within its watch time, as the reaper of what they
// leave behind (the one handed over to among them, which it then watches). A new updater that
// fails later, or while no watch ran, is found at the next launch or start of the client: the old
// one is kept without a record that the new one finished a run, and no updater runs.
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

// The updater's staging folder in the program folder, and the updater a self-update keeps there
// (the updater's own names for them).
inline constexpr const char* kUpdaterStagingFolder = ".vantorel-update";
inline constexpr const char* kPreviousUpdaterName = "updater-previous";
// Beside it: the new updater's record that it finished a run, and the watch's note that it put
// the old one back (one byte: 'R' back, 'N' not).
inline constexpr const char* kUpdaterFinishedRecordName = "updater-previous.finished";
inline constexpr const char* kUpdaterRestoredNoteName = "updater-restored";
// The name the watch gives itself; the updater never ends a process of this name for the client.
inline constexpr const char* kUpdaterWatchName = "vantorel-watch";
// How long after its start (or its hand-over) an updater that ends with an error or by a signal
// counts as one that does not run.
inline constexpr int kUpdaterWatchMs = 10000;
// Told when the started updater ended with an error at once and the one before it is back, or
// (followed by where it lies) could not be put back.
inline constexpr const char* kUpdaterRestoredMessage =
    "更新程序未能运行，已恢复为更新前的更新程序，请再次点击“在线更新”。";
inline constexpr const char* kUpdaterNotRestoredMessage =
    "更新程序未能运行，更新前的更新程序也未能恢复，它保存在：";
// Told when a launch or the client's start put back the old updater because the new one never
// finished a run.
inline constexpr const char* kUpdaterRestoredAtLaunchMessage =
    "新的更新程序未能完成运行，已恢复为更新前的更新程序。";

// Where the launch writes and what it starts.
struct UpdaterLaunch {
    std::string config_folder;       // holds Config.ini
    std::string program_folder;      // holds UpDate
    std::string update_key;          // the updater's only argument
    int watch_ms = kUpdaterWatchMs;  // the watch time (tests shorten it)
};

// The folders and key of this run: Config.ini in the data folder (where the updater reads it,
// honouring the same VANTOREL_DATA_DIR), UpDate beside the running program, the key from the
// settings (VANTOREL_UPDATE_KEY or the built-in one).
UpdaterLaunch DefaultUpdaterLaunch();

// What PutBackUnprovenUpdater did.
enum class PreviousUpdaterCheck { kNothing, kPutBack, kNotPutBack };

// Puts the old updater a self-update kept in `program_folder` back in place of the new one when no
// record says that the new one finished a run and no updater runs there (its folder lock is free).
// Tells nobody.
PreviousUpdaterCheck PutBackUnprovenUpdater(const std::string& program_folder);

// At the client's start (UI thread, the window up): the watch's note (the old updater was put
// back while no client ran), removed, then what PutBackUnprovenUpdater did
// (kUpdaterRestoredAtLaunchMessage / kUpdaterNotRestoredMessage), told on stderr and in one box.
void TellUpdaterStateAtStart(const std::string& program_folder);

// First PutBackUnprovenUpdater (told as at the start), so that the updater started is the old one
// when the new one never finished a run. Writes Name = kClientProgramName into Config.ini, then
// starts UpDate with the key and returns without waiting. A Config.ini that cannot be written does
// not stop the start (the updater then finds no client to end). True when the updater was started
// (its file could be executed). When it could not be, or it (or the updater it handed over to)
// ends with an error or by a signal within its watch time (see above), the old updater a
// self-update kept is put back and the user told (kUpdaterRestoredMessage /
// kUpdaterNotRestoredMessage): at once for a start that failed, else through the UI thread's
// events (a QCoreApplication; without one from a thread of its own). UI thread.
bool LaunchUpdater(const UpdaterLaunch& launch);
// With DefaultUpdaterLaunch(); when the updater cannot be started the user is told
// kUpdaterStartFailedMessage with its path.
bool LaunchUpdater();

}  // namespace vantorel
