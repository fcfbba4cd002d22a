// Downloading, checking and installing the files of the update list, and starting the client
// afterwards.
//
// Every listed file is downloaded into the download folder (in the staging folder), one after the
// other on one download thread and one connection, each request sent as soon as the previous
// body is in, while the caller waits (on the UI thread, processing its events). Each body is
// digested on a thread of its own as it arrives and checked against the server's MD5 when it is in. Only when
// every file has passed is anything installed, all files or none (install_transaction.h). User data and paths
// outside the program folder are never written (InstallTarget).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_session.h"
#include "platform/managed_thread.h"
#include "updater/file_md5.h"
#include "updater/install_transaction.h"
#include "updater/update_protocol.h"
#include "updater/updater_view.h"
#include "updater/win_http_client.h"

namespace updater {

// One download.
struct DownloadTask {
    std::string folder;     // where the file is stored
    std::string file_name;  // its name there
    std::string address;    // the download address
    ProgressRoutine progress{};
    std::string header_text{};  // request header lines separated by CR LF
    int64_t tag = 0;            // handed to the progress routine as its user value
};

// Every download started in this run, known by its 1-based number. Downloads run one after the
// other, in the order started, on one download thread that keeps its connection (and its TLS
// session) from one file to the next. Appended to by the UI thread and the self-update thread
// under one lock; each download's end is an atomic flag. StopAll (the window closing) cuts the
// transfer in flight and ends every download not yet run as failed; the destructor stops and joins
// the download thread.
class DownloadTasks {
public:
    DownloadTasks();
    ~DownloadTasks();
    DownloadTasks(const DownloadTasks&) = delete;
    DownloadTasks& operator=(const DownloadTasks&) = delete;

    // Prepares the task ("http://" before an address that does not begin with "http", the old
    // file of that name deleted, the default headers added) and queues it; with `wait` returns
    // only when the download has ended (on the UI thread its events are processed meanwhile).
    // Returns the download number.
    int Start(DownloadTask task, bool wait = false);
    // Waits until download `number` has ended (see Start).
    void Wait(int number);
    bool Done(int number) const;
    // True when download `number` ended with its whole body in the file.
    bool Succeeded(int number) const;
    // MD5 of the body of download `number` as it was written; "" unless it succeeded.
    std::string ReceivedMd5(int number) const;
    // Downloads started so far.
    int Count() const;
    // Ends downloads `first` to `last` (numbers) not yet ended as failed; one in flight is cut.
    void Cancel(int first, int last);
    // Cuts the transfer in flight and ends every download not yet ended, now and later, as failed.
    void StopAll();
    bool Stopped() const;

private:
    struct Entry;
    Entry* Find(int number) const;
    void RunQueue();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Entry>> m_entries;
    size_t m_next = 0;  // the next entry the download thread takes
    bool m_stopped = false;
    std::unique_ptr<platform::HttpSession> m_session;
    Md5Follower m_digester;            // digests each body on its own thread as it arrives
    platform::ManagedThread m_thread;  // last: it uses everything above
};

// The header text with "Accept:*/*", "Content-Type:application/x-www-form-urlencoded" and a
// Firefox User-Agent line appended, each when the text does not contain its name.
std::string AddDefaultDownloadHeaders(std::string text);

// True when download `number` succeeded and the MD5 of its body equals `expectedMd5` exactly
// (upper case never matches).
bool VerifyDownloadedFile(const DownloadTasks& downloads, int number, const std::string& expectedMd5);

// Keeps the folder update and the self-update's replacement of the updater apart: a self-update
// waits while a folder update (with its closing question) runs, and a folder update does not
// start while a self-update has begun.
class InstallGate {
public:
    // UI thread: false while a self-update holds the gate.
    bool TryBeginFolderUpdate();
    void EndFolderUpdate();
    // Self-update thread: waits while a folder update runs; false when the thread is asked to stop
    // meanwhile.
    bool BeginSelfUpdate();
    void EndSelfUpdate();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_folder = false;
    bool m_self = false;
};

enum class FolderUpdateResult { kInstalled, kDownloadFailed, kInstallFailed, kRefused, kAborted };

// The install failed: nothing was changed. Followed by the listed path that could not be placed.
inline constexpr const char* kInstallFailedMessage = "更新替换失败，所有文件保持原样：";
// The install record (the journal) could not be written: nothing was changed. Followed by the
// staging folder.
inline constexpr const char* kInstallRecordFailedMessage =
    "更新替换失败，所有文件保持原样：安装记录无法写入 ";
// Not every replaced file came back; followed by one line per file: its path and kOldFileKeptText
// with where its old content lies, or kNewFileLeftText.
inline constexpr const char* kNotPutBackMessage =
    "更新替换失败，以下文件未能恢复原样，下次启动更新程序时将再次恢复，恢复之前不会安装更新：";
// An earlier install's files are not back yet: nothing is installed. The same lines follow.
inline constexpr const char* kPendingPutBackMessage =
    "上次更新未能恢复原样的文件仍未恢复，恢复之前不会安装更新，请重新启动更新程序：";
inline constexpr const char* kOldFileKeptText = "，原文件保存在 ";
inline constexpr const char* kNewFileLeftText = "，新文件未能删除";

// The update button's click when its caption is "立即更新" (UI thread): caption "更新中...", the
// downloads and checks, then the install; row icons, the progress bar, the final caption and the
// messages as the user sees them. kRefused, before any download, while files an earlier install
// could not put back are still not back (kPendingPutBackMessage). kAborted, silently, when the
// downloads were stopped (the window closing) before the install began.
FolderUpdateResult RunFolderUpdate(const UpdaterContext& context, UpdaterView& view,
                                   const std::vector<UpdateListRow>& rows, DownloadTasks& downloads);

// What the user is told about an install that failed (see the messages above).
std::string InstallFailureMessage(const UpdaterContext& context, const InstallFailure& failure,
                                  const std::vector<UpdateListRow>& rows);
// The lines that follow kNotPutBackMessage and kPendingPutBackMessage, each after a line end.
std::string NotPutBackLines(const std::vector<NotPutBack>& files);

// After a complete update: asks "更新完成，是否启动主程序？"; on Yes starts the client from the
// program folder and returns true (the updater then ends). A start that fails is reported.
bool OfferClientStart(const UpdaterContext& context, UpdaterView& view);

}  // namespace updater
