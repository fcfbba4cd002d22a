// Downloading, checking and installing the files of the update list, and starting the client
// afterwards.
//
// Every listed file is downloaded into the private download folder, each on a download thread of
// its own while the caller waits (on the UI thread, processing its events), and checked against
// the server's MD5. Only when every file has passed is anything installed: each file is written
// to a temporary file beside its target and renamed over it (an existing target keeps its mode;
// a running program's file is replaced without "text file busy"; nobody ever sees half a file).
// User data and paths outside the program folder are never written (InstallTarget).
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

// Every download started in this run, known by its 1-based number. Appended to by the UI thread
// and the self-update thread under one lock; each download's end is an atomic flag. Each download
// has its own thread; they take turns on one connection session, so the connection (and its TLS
// session) to the server is kept from one file to the next. The destructor stops every download
// thread still running and joins it.
class DownloadTasks {
public:
    DownloadTasks();
    ~DownloadTasks();
    DownloadTasks(const DownloadTasks&) = delete;
    DownloadTasks& operator=(const DownloadTasks&) = delete;

    // Prepares the task ("http://" before an address that does not begin with "http", the old
    // file of that name deleted, the default headers added), stores it and starts its download
    // thread; with `wait` returns only when the download has ended (on the UI thread its events
    // are processed meanwhile). Returns the download number.
    int Start(DownloadTask task, bool wait = false);
    // Waits until download `number` has ended (see Start).
    void Wait(int number);
    bool Done(int number) const;
    // True when download `number` ended with its whole body in the file.
    bool Succeeded(int number) const;
    // Downloads started so far.
    int Count() const;
    // Asks every download thread to stop: a transfer in flight ends at its next progress check.
    void StopAll();

private:
    struct Entry;
    Entry* Find(int number) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    std::deque<std::unique_ptr<Entry>> m_entries;
    std::mutex m_sessionMutex;  // held by the download using m_session
    std::unique_ptr<platform::HttpSession> m_session;
};

// The header text with "Accept:*/*", "Content-Type:application/x-www-form-urlencoded" and a
// Firefox User-Agent line appended, each when the text does not contain its name.
std::string AddDefaultDownloadHeaders(std::string text);

// True when the file exists and its MD5 equals `expectedMd5` exactly (upper case never matches).
bool VerifyDownloadedFile(const std::string& path, const std::string& expectedMd5);

// Copies `source` to a temporary file beside `target` (on the same file system `source` itself is
// moved there) and renames it over the target, creating missing folders. The new file takes the mode of the
// target it replaces; a new file is 0755 when it starts like a program ("\x7F" "ELF" or "#!"), else 0644.
// False, leaving the target as it was, on any failure.
bool InstallFileAtomically(const std::string& source, const std::string& target);

// The two halves of InstallFileAtomically: the temporary copy beside the target (its path, or
// nullopt), then its flush to disk and the rename (a failed rename removes the copy).
std::optional<std::string> PrepareInstall(const std::string& source, const std::string& target);
bool CommitInstall(const std::string& temp, const std::string& target);

enum class FolderUpdateResult { kInstalled, kDownloadFailed, kInstallFailed, kRefused };

// The update button's click when its caption is "立即更新" (UI thread): caption "更新中...", the
// downloads and checks, then the installs; row icons, the progress bar, the final caption and
// the messages as the user sees them. Holds `installLock` while it runs, so the self-update never
// replaces the updater in the middle of it.
FolderUpdateResult RunFolderUpdate(const UpdaterContext& context, UpdaterView& view,
                                   const std::vector<UpdateListRow>& rows, DownloadTasks& downloads,
                                   std::mutex& installLock);

// After a complete update: asks "更新完成，是否启动主程序？"; on Yes starts the client from the
// program folder and returns true (the updater then ends). A start that fails is reported.
bool OfferClientStart(const UpdaterContext& context, UpdaterView& view);

}  // namespace updater
