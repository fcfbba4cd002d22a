// The updater replacing its own program file with a newer one from the update server.
//
// The query names only the updater's own file (with an empty key); only an entry whose path is
// the updater's own name counts. When the server offers a file whose MD5 differs from the running
// updater's, the self-update waits until no folder update runs (nor its closing question), the
// window shrinks to its banner and progress bar, the user is asked, the file is downloaded and
// checked, and then started once from the download folder with kVersionArgument: only a file that
// answers with the version line goes on. The user is asked again; the old file is kept in the
// staging folder, the new one renamed over it, and the updater executes itself again with the same
// key (no batch file, no shell). When the new file cannot be executed the old one goes back.
// Whatever stops a self-update gives the window its height and button back. Never twice in one
// chain: the restarted updater carries kRestartedMarker in its environment and skips it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updater/folder_update.h"
#include "updater/update_protocol.h"
#include "updater/updater_view.h"

namespace updater {

// Environment variable set for the updater executed after its own replacement.
inline constexpr const char* kRestartedMarker = "VANTOREL_UPDATER_RESTARTED";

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
// Only "更新错误，code：401" and "数据解析异常！" are shown.
bool QuerySelfUpdate(const UpdaterContext& context, UpdaterView& view, SelfUpdateInfo& info);

// Executes the updater again: (program path, arguments after the program name). Returns only when
// the start failed. The single-instance lock goes with the executed image (it is closed on exec).
using RestartRoutine = std::function<void(const std::string& program, const std::vector<std::string>& args)>;
// execv with kRestartedMarker=1 in the environment.
void ExecuteSelf(const std::string& program, const std::vector<std::string>& args);

struct SelfUpdateHooks {
    RestartRoutine restart = ExecuteSelf;
    std::string windowTitle{};  // its text before " - " follows the key when more arguments came
};

// The self-update thread's one pass (see above). Returns when there is nothing to do, the user
// declined, the thread was asked to stop, the download failed its check, the new file did not
// start or the replacement failed; on success it does not return (the updater has executed itself
// again).
void RunSelfUpdate(const UpdaterContext& context, UpdaterView& view, DownloadTasks& downloads,
                   InstallGate& gate, const SelfUpdateHooks& hooks = {});

// The release-notes text for the window's notes box: the server's msg, "无新版本更新内容" for
// state 0, "获取新版本内容超时" when no answer came in time, kNotesHttpError with the status for an
// error status, kNotesTooLong for an answer over the limit.
std::string FetchReleaseNotes(const UpdaterContext& context);
inline constexpr const char* kNotesHttpError = "获取新版本内容失败，服务器答复错误：HTTP ";
inline constexpr const char* kNotesTooLong = "获取新版本内容失败，答复过长";

}  // namespace updater
