// Process control of the updater: one updater at a time, and ending the client before its files
// are replaced.
//
// Processes are found in /proc: those of the same user whose executable's file name equals the
// client's name (ASCII letters compared without regard to case), never the updater itself. They
// get SIGTERM first (the client closes in order on it), SIGKILL only after a grace period, and the
// updater waits until they are gone, so no file is replaced under a running client and no order's
// rows are cut. The own-window and foreign-window helpers of a desktop have no use here.
//
// One instance: an exclusive lock on a file that the system releases when the process ends (or
// executes another program), so a crashed updater never blocks the next one.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace updater {

// Running processes of the calling user, other than this one, whose executable file name matches
// `name`: byte for byte with `exact`, else with ASCII letters folded. An empty name matches
// nothing. Ascending process ids.
std::vector<pid_t> FindProcessIdsByName(const std::string& name, bool exact = false);

// Sends SIGTERM to each process, waits up to `graceMs` for all to end, sends SIGKILL to those
// left and waits up to `killWaitMs` more. True when none of them runs any more. A process that
// ended but was not yet reaped by its parent counts as gone.
bool EndProcesses(const std::vector<pid_t>& pids, int graceMs, int killWaitMs);

// True while the process exists and has not ended.
bool ProcessRunning(pid_t pid);

// The lock file of the single-instance check: "s2x4y66r9p-<uid>.lock" in the temporary folder
// ($TMPDIR or /tmp).
std::string SingleInstanceLockPath();

// Takes the lock at `path`. The descriptor (>= 0) is held for the life of the process and closed
// on exec; -1 when another process holds it (or the file cannot be opened).
int AcquireSingleInstance(const std::string& path);
// Lets the lock go (before the updater executes itself again).
void ReleaseSingleInstance(int fd);

// Config.ini in `dataFolder`, section SoftName, key Name; "" when the file, section or key is
// missing.
std::string ReadMainProgramName(const std::string& dataFolder);

}  // namespace updater
