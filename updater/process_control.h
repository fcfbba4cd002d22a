// Process control of the updater: one updater per program folder, and ending the client of this
// folder before its files are replaced.
//
// A client is a process of the same user, never the updater itself, whose executable is the
// client file of the program folder: /proc/<pid>/exe names that folder and the client's file, or
// is the same file by device and inode. The client's file is the one named exactly as Config.ini's
// Name; only when no file of the folder bears that name and exactly one differs from it in the
// case of its ASCII letters is that one taken (so "vtprobeclient" beside "VtProbeClient" is never
// ended for it). A program of the same name in another folder is left alone, and so is the client's
// watch over the updater (a copy of the client's process named kUpdaterWatchName that started this
// updater and puts back the old one should it fail): ending it would end the watch.
//
// Ending it: SIGTERM, on which the client closes in order and writes the rows of an order in
// flight first. It may take as long as the client's own stop bound (an order's answer, its
// confirmation and its balance read), so the updater waits that long while the window says the
// client is finishing its work; only then, and only when the user agrees (the question's Enter is
// No), SIGKILL. Signals go through process descriptors, so a process id taken over by another
// program is never signalled. Where no descriptor can be had (the kernel has none, or refuses),
// the process is checked again just before each kill() instead; only "no such process" means the
// client is gone.
//
// One instance: an exclusive lock on the program folder itself, released by the system when the
// process ends, so a crashed updater never blocks the next one and no environment variable moves
// it. The lock can be handed to a new updater started by this one (self_update.h).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "updater/updater_view.h"

namespace updater {

// The name (comm) of the client's watch over the updater, as the client sets it.
inline constexpr const char* kUpdaterWatchName = "vantorel-watch";

// The client processes of `programFolder` (see above) for the client file name `name` (Config.ini's
// Name). An empty name matches nothing. Ascending process ids.
std::vector<pid_t> FindProcessIdsByName(const std::string& programFolder, const std::string& name);

using SteadyClock = std::chrono::steady_clock;

// pidfd_open(pid, 0); -1 with errno on failure.
int OpenProcessDescriptor(pid_t pid);

struct ClientStopOptions {
    // How long the client may take after SIGTERM before the user is asked about SIGKILL (and
    // again after each No).
    std::chrono::milliseconds bound{0};
    // How long to wait for the processes after SIGKILL.
    std::chrono::milliseconds killWait{0};
    std::function<SteadyClock::time_point()> now = [] { return SteadyClock::now(); };
    // pidfd_open(pid, 0): a descriptor, or -1 with errno (tests inject ENOSYS, EPERM, ESRCH).
    std::function<int(pid_t)> openDescriptor = OpenProcessDescriptor;
    // kill(pid, signal) for a client without a descriptor: 0, or -1 with errno.
    std::function<int(pid_t, int)> sendSignal = [](pid_t pid, int sig) { return ::kill(pid, sig); };
};

// The program's options: the client's stop bound with a margin for its close after it.
ClientStopOptions DefaultClientStopOptions();

enum class ClientStopResult {
    kNone,          // no client ran
    kEnded,         // every client ended after SIGTERM
    kKilled,        // the user agreed and SIGKILL ended the rest
    kCancelled,     // the calling thread was asked to stop (the window closed) meanwhile
    kStillRunning,  // a client outlived SIGKILL, or could not be signalled at all
};

// Ends `pids` (found by FindProcessIdsByName for `programFolder` and `name`; each is checked again
// once its descriptor is open): SIGTERM, then waits while any lives, showing
// ShowClientFinishing(true) until the wait is over. When the bound has passed it asks the user
// kKillClientQuestion, No preselected: Yes sends SIGKILL and waits killWait; No waits another
// bound. A client that no signal reaches (kill() refused) gives kStillRunning at once. On a worker
// thread (it blocks).
ClientStopResult EndClientProcesses(const std::vector<pid_t>& pids, const std::string& programFolder,
                                    const std::string& name, const ClientStopOptions& options,
                                    UpdaterView& view);

inline constexpr const char* kKillClientQuestion =
    "主程序仍未结束，可能仍在等待交易所对订单的答复。强制结束可能使这笔订单没有记录。\n"
    "是否强制结束主程序？";
inline constexpr const char* kClientStillRunningMessage = "主程序无法结束，更新已停止！";

// Takes the lock on `programFolder`. The descriptor (>= 0) is held for the life of the process and
// closed on exec; -1 when another process holds it (or the folder cannot be opened).
int AcquireSingleInstance(const std::string& programFolder);
void ReleaseSingleInstance(int fd);

// Config.ini in `dataFolder`, section SoftName, key Name; "" when the file, section or key is
// missing.
std::string ReadMainProgramName(const std::string& dataFolder);

// True when a process of the calling user, other than this one, runs an executable file named
// `name` (byte for byte), in any folder.
bool OtherProcessNamed(const std::string& name);

}  // namespace updater
