#include "updater/self_update.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/message_pump.h"
#include "updater/endpoints.h"
#include "updater/file_md5.h"
#include "updater/updater_http_request.h"
#include "updater/updater_json_document.h"
#include "updater/updater_text.h"
#include "updater/updater_tuning.h"

extern char** environ;

namespace updater {
namespace {

constexpr int kTimedMessageMs = 5000;

}  // namespace

bool QuerySelfUpdate(const UpdaterContext& context, UpdaterView& view, SelfUpdateInfo& info) {
    const std::string own = context.program_folder + "/" + context.own_file_name;
    const std::string md5 = FileMd5Hex(own);
    const std::string body = "key=&list=[" + BuildListItem("\\" + context.own_file_name, md5) + "]";
    int status = 0;
    const std::string answer = PostListQuery(body, status);
    if (!CheckUpdateResponse(answer, status, true, view)) return false;
    UpdaterJsonDocument document;
    if (!document.Parse(UrlDecode(answer, true))) {
        view.ShowUpdateMessage(kMessageParseFailed);
        return false;
    }
    info = {document.GetText("list[0].pathName"), document.GetText("list[0].url"),
            document.GetText("list[0].md5")};
    // Nothing newer: the server names the file the updater already is.
    return !info.url.empty() && info.md5 != md5;
}

void ExecuteSelf(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv(kRestartedMarker, "1", 1);
    execv(program.c_str(), argv.data());
    unsetenv(kRestartedMarker);
}

void RunSelfUpdate(const UpdaterContext& context, UpdaterView& view, DownloadTasks& downloads,
                   std::mutex& installLock, const SelfUpdateHooks& hooks) {
    SelfUpdateInfo info;
    if (!QuerySelfUpdate(context, view, info)) return;
    view.ShrinkToBanner();
    if (!view.AskConsent("更新程序自身有新版本，点击确定后开始更新！")) return;
    view.SetUpdateButtonEnabled(false);

    const std::string name = "Update.exe";
    downloads.Start({context.download_folder, name, info.url,
                     [&view](int64_t, int64_t total, int64_t done, int64_t) {
                         view.SetProgress(ComputeProgressPercent(total, done));
                     },
                     "token=pvdq", 999},
                    true);
    const std::string source = context.download_folder + "/" + name;
    if (!VerifyDownloadedFile(source, info.md5)) {
        view.ShowTimedMessage("文件下载有误，更新自身被取消！", false, kTimedMessageMs);
        return;
    }
    if (!view.AskConsent("更新完毕，点击确定后替换更新程序文件并重启！")) return;

    // The restart carries the key, and the title's text before " - " when more arguments came.
    std::vector<std::string> args = {context.update_key};
    const std::string extra = TextBeforeFirst(hooks.windowTitle, " - ");
    if (context.command_line_args.size() > 1 && !extra.empty()) args.push_back(extra);

    std::lock_guard install(installLock);  // never in the middle of a folder install
    if (!std::filesystem::exists(source)) {
        view.ShowTimedMessage("替换自身失败，原因：用于替换的文件不存在！", true, kTimedMessageMs);
        return;
    }
    const std::string own = context.program_folder + "/" + context.own_file_name;
    if (!InstallFileAtomically(source, own)) {
        view.ShowTimedMessage("替换自身失败，原因：程序文件无法写入！", true, kTimedMessageMs);
        return;
    }
    if (hooks.releaseSingleInstance) hooks.releaseSingleInstance();
    hooks.restart(own, args);
    view.ShowTimedMessage("替换自身失败，原因：新的更新程序无法启动！", true, kTimedMessageMs);
}

std::string FetchReleaseNotes(const UpdaterContext& context) {
    int status = 0;
    const std::string answer =
        UpdaterHttpRequestWinHttpCom(ReleaseNotesEndpointAddress() + "?key=" + context.update_key,
                                     {.headerText = kUpdaterUserAgentLine,
                                      .status = &status,
                                      .timeoutSeconds = GetTuning().request_timeout_seconds});
    if (answer.empty() || status < 200 || status > 299) return "获取新版本内容超时";
    UpdaterJsonDocument document;
    document.Parse(answer);
    if (document.GetObject("state").ToText() == "0") return "无新版本更新内容";
    return document.GetText("msg");
}

}  // namespace updater
