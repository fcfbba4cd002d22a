// The updater replacing its own program file with a newer one from the update server.
//
// The query names only the updater's own file (with an empty key); only an entry whose path is
// the updater's own name counts. When the server offers a file whose MD5 differs from the running
// updater's, the self-update waits until no folder update runs (nor its closing question), the
// window shrinks to its banner and progress bar, the user is asked, the file is downloaded and
// checked, and then started once from the download folder with kVersionArgument: only a file that
// answers with the version line goes on. The user is asked again; the old file is kept in the
// staging folder as "updater-previous", the new one installed over it, and the new updater started
// (not executed in this process) with the same key, the single-instance lock and a channel on which
// it says that its window is up. Only then does the old updater end. A new updater that ends, or
// does not say so within Tuning::handover_limit_ms, is ended and the old file goes back.
// "updater-previous" is removed only by an updater that has finished a run after its window came
// up (PreviousUpdaterKeeper), which first records so; until then the client's watcher puts it back
// when the updater it started, or the one that updater handed over to, ends with an error or by a
// signal within the watch time, and the client's next launch of the updater (or its next start)
// puts it back when no updater runs and no record vouches for the new one
// (client/shell/update_launcher.h).
// Whatever stops a self-update gives the window its height and button back. Never twice in one
// chain: the new updater carries kRestartedMarker in its environment and skips it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updater/folder_update.h"
#include "updater/update_protocol.h"
#include "updater/updater_view.h"

namespace updater {

// Environment variables the old updater sets for the new one (which removes them at once, so the
// client it starts later inherits none): that it was started by a self-update, the descriptor of
// the single-instance lock it takes over, and the descriptor of the channel on which it says that
// its window is up.
inline constexpr const char* kRestartedMarker = "VANTOREL_UPDATER_RESTARTED";
inline constexpr const char* kHandedLockVariable = "VANTOREL_UPDATER_LOCK_FD";
inline constexpr const char* kStartedChannelVariable = "VANTOREL_UPDATER_STARTED_FD";

// Where the old updater's file (kPreviousUpdaterName) lies while a new one proves that it runs.
std::string PreviousUpdaterPath(const std::string& programFolder);
// The record that the new updater has finished a run (kUpdaterFinishedRecordName): one line
// "<device> <inode> <status change time in ns>" naming the old updater's file it vouches for,
// written whole (renamed into place and synced) or not at all.
std::string PreviousUpdaterRecordPath(const std::string& programFolder);
void WritePreviousUpdaterRecord(const std::string& path, unsigned long long device, unsigned long long inode,
                                long long changedNs);

// The argument on which the updater prints kVersionLine and a line end, and ends with 0.
inline constexpr const char* kVersionArgument = "--version";
inline constexpr const char* kVersionLine = "UpDate 2.1";

// Starts `program` once with kVersionArgument (at most `limitMs`): true when it ended with 0 and
// its output began with "UpDate ".
bool UpdaterStarts(const std::string& program, int limitMs = 10000);

struct SelfUpdateInfo {
    std::string path_name;
    std::string url;
    std::string md5;
};

// Asks the server about the updater's own file. True with `info` filled when an entry whose path is
// the updater's own name (and no user data) names a file whose MD5 is not the running updater's.
// Only "数据解析异常！" is shown: a failed exchange is told by the list query, which asks the same
// server at the same time.
bool QuerySelfUpdate(const UpdaterContext& context, UpdaterView& view, SelfUpdateInfo& info);

// Starts the new updater `program` with `args`, hands it the lock `lockFd` (-1: none) and waits
// until it says that its window is up (true), or until it ends, the limit passes or the calling
// thread is asked to stop (false; a new updater still running is then killed and reaped first, so
// it never removes "updater-previous" afterwards).
bool StartNewUpdater(const std::string& program, const std::vector<std::string>& args, int lockFd,
                     int limitMs);
using HandOverRoutine = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;

// The new updater's side (StartUpdater, before anything else): the lock handed over, when it is
// one on `programFolder` (-1 otherwise), and the channel (-1 without one). Both variables are
// removed; the descriptors are closed on exec.
int TakeHandedLock(const std::string& programFolder);
int TakeStartedChannel();
// Says on the channel that the window is up.
void SayStarted(int channel);

// The new updater's side of "updater-previous" (StartUpdater): the old updater a self-update kept
// stays until an updater has finished a run, that is its window came up and it ended normally
// (closed, or done after the update), neither by a signal nor by a crash. Until then the client's
// watcher puts it back when the updater it started ends with an error or by a signal within its
// watch time, the updater handed over to included. Owns the channel (-1: none).
class PreviousUpdaterKeeper {
public:
    PreviousUpdaterKeeper(std::string programFolder, int channel, int oldUpdaterWaitMs = 5000);
    ~PreviousUpdaterKeeper();
    PreviousUpdaterKeeper(const PreviousUpdaterKeeper&) = delete;
    PreviousUpdaterKeeper& operator=(const PreviousUpdaterKeeper&) = delete;

    // Once the window is up: notes which old updater lies there now and says so on the channel.
    void WindowUp();
    // After the window and its threads are gone. A run that ended `normally` records so
    // (PreviousUpdaterRecordPath) and removes the old updater that lay there when its window came
    // up, with the record, once the old updater that started this one has ended (the channel's
    // end, awaited up to oldUpdaterWaitMs), so that one never finds its copy missing. An old
    // updater this run's own self-update kept (one it could not put back and named to the user)
    // is another file and stays.
    void RunEnded(bool normally);

private:
    std::string m_folder;
    int m_channel;
    int m_waitMs;
    bool m_windowUp = false;
    bool m_previousFound = false;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
    long long m_changed = 0;  // its status change time, in ns
};

struct SelfUpdateHooks {
    // Starts the new updater and waits for its word (default: StartNewUpdater without a lock).
    HandOverRoutine handOver{};
    // Ends this updater once the new one runs (default: _exit(0), which leaves the staging folder
    // and the lock to the new one).
    std::function<void()> leave{};
    std::string windowTitle{};  // its text before " - " follows the key when more arguments came
};

// The self-update thread's one pass (see above). Returns when there is nothing to do (also while
// files an earlier install could not put back are not back: PendingPutBacks), the user
// declined, the thread was asked to stop, the download failed its check, the new file did not
// start or the replacement failed; on success it calls hooks.leave.
void RunSelfUpdate(const UpdaterContext& context, UpdaterView& view, DownloadTasks& downloads,
                   InstallGate& gate, const SelfUpdateHooks& hooks = {});

// Told when a new updater did not come up after a self-update: the old one is back, or (followed by
// where it lies) could not be put back.
inline constexpr const char* kOldUpdaterBackMessage =
    "替换自身失败，原因：新的更新程序无法启动，已恢复原来的更新程序！";
inline constexpr const char* kOldUpdaterKeptMessage =
    "替换自身失败，原因：新的更新程序无法启动，原来的更新程序也未能放回，它保存在：";

// The release-notes text for the window's notes box: the server's msg, "无新版本更新内容" for
// state 0, "获取新版本内容超时" when no answer came in time, kNotesHttpError with the status for an
// error status, kNotesTooLong for an answer over the limit.
std::string FetchReleaseNotes(const UpdaterContext& context);
inline constexpr const char* kNotesHttpError = "获取新版本内容失败，服务器答复错误：HTTP ";
inline constexpr const char* kNotesTooLong = "获取新版本内容失败，答复过长";

}  // namespace updater
