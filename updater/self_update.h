// The updater replacing its own program file with a newer one from the update server.
//
// The query names only the updater's own file (with an empty key). When the server offers a file
// whose MD5 differs from the running updater's, the window shrinks to its banner and progress
// bar, the user is asked, the file is downloaded and checked, the user is asked again, and then
// the checked file is renamed over the updater's own file, the single-instance lock released,
// and the updater executes itself again with the same key. No batch file and no shell: nothing
// runs between the rename and the new start. Never while a folder install runs (installLock),
// and never twice in one chain: the restarted updater carries kRestartedMarker in its
// environment and skips the self-update.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "updater/folder_update.h"
#include "updater/update_protocol.h"
#include "updater/updater_view.h"

namespace updater {

// Environment variable set for the updater executed after its own replacement.
inline constexpr const char* kRestartedMarker = "VANTOREL_UPDATER_RESTARTED";

struct SelfUpdateInfo {
    std::string path_name;
    std::string url;
    std::string md5;
};

// Asks the server about the updater's own file. True with `info` filled when it names a file
// whose MD5 is not the running updater's. Only "更新错误，code：401" and "数据解析异常！" are shown.
bool QuerySelfUpdate(const UpdaterContext& context, UpdaterView& view, SelfUpdateInfo& info);

// Executes the updater again: (program path, arguments after the program name). The default
// releases nothing by itself; RunSelfUpdate calls it after the lock is released. Returns only
// when the start failed.
using RestartRoutine = std::function<void(const std::string& program, const std::vector<std::string>& args)>;
// execv with kRestartedMarker=1 in the environment.
void ExecuteSelf(const std::string& program, const std::vector<std::string>& args);

struct SelfUpdateHooks {
    RestartRoutine restart = ExecuteSelf;
    std::function<void()> releaseSingleInstance{};
    std::string windowTitle{};  // its text before " - " follows the key when more arguments came
};

// The self-update thread's one pass (see above). Returns when there is nothing to do, the user
// declined, the download failed its check or the replacement failed; on success it does not
// return (the updater has executed itself again).
void RunSelfUpdate(const UpdaterContext& context, UpdaterView& view, DownloadTasks& downloads,
                   std::mutex& installLock, const SelfUpdateHooks& hooks = {});

// The release-notes text for the window's notes box: the server's msg, "无新版本更新内容" for
// state 0, "获取新版本内容超时" when no answer came (or an error status).
std::string FetchReleaseNotes(const UpdaterContext& context);

}  // namespace updater
