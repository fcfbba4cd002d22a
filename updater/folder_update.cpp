#include "updater/folder_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/message_pump.h"
#include "platform/process.h"
#include "updater/file_md5.h"
#include "updater/updater_text.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDownloadFailedMessage = "下载的文件有误，可能未下载完整，可尝试重新更新！";
constexpr const char* kInstallFailedMessage = "文件被占用，更新替换失败，可尝试重启主程序！";

// Fetches one download on its thread, on the shared session.
void RunDownloadTask(const DownloadTask& task, std::atomic<bool>& ok, platform::HttpSession& session) {
    WinHttpClient client;
    client.UseSession(&session);
    client.Open("GET", task.address);
    for (const std::string& line : SplitTextLimited(task.header_text, "\r\n", 0)) {
        const std::vector<std::string> parts = SplitTextLimited(line, ":", 2);
        client.SetRequestHeader(parts[0], parts[1]);
    }
    client.Send();
    ok = client.ReceiveToFile(task.folder, task.file_name, task.progress, task.tag);
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The mode of an installed file: the mode of the target it replaces; for a new file 0755 when it
// starts like a program (`head`: its first bytes), else 0644.
mode_t InstallMode(const std::string& target, std::string_view head) {
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
    if (head.starts_with(std::string_view("\x7F"
                                          "ELF",
                                          4)) ||
        head.starts_with("#!"))
        return 0755;
    return 0644;
}

}  // namespace

struct DownloadTasks::Entry {
    DownloadTask task;
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    platform::ManagedThread thread;
};

DownloadTasks::DownloadTasks() : m_session(std::make_unique<platform::HttpSession>()) {}

DownloadTasks::~DownloadTasks() {
    StopAll();
    for (auto& entry : m_entries) entry->thread.Stop();
}

void DownloadTasks::StopAll() {
    std::lock_guard lock(m_mutex);
    for (auto& entry : m_entries) entry->thread.RequestStop();
}

int DownloadTasks::Start(DownloadTask task, bool wait) {
    if (!task.address.starts_with("http")) task.address = "http://" + task.address;
    if (task.folder.ends_with('/')) task.folder.pop_back();
    std::error_code ignored;
    fs::remove(fs::path(task.folder) / task.file_name, ignored);
    task.header_text = AddDefaultDownloadHeaders(task.header_text);

    int number = 0;
    Entry* entry = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::make_unique<Entry>());
        entry = m_entries.back().get();
        entry->task = std::move(task);
        number = static_cast<int>(m_entries.size());
    }
    entry->thread.Start("download", [this, entry] {
        {
            std::lock_guard turn(m_sessionMutex);
            RunDownloadTask(entry->task, entry->ok, *m_session);
        }
        {
            std::lock_guard lock(m_mutex);
            entry->done = true;
        }
        m_ended.notify_all();
    });
    if (wait) Wait(number);
    return number;
}

void DownloadTasks::Wait(int number) {
    Entry* entry = Find(number);
    if (entry == nullptr) return;
    platform::MessagePump* pump = platform::GetMessagePump();
    if (pump != nullptr && pump->IsUiThread()) {
        // The window stays alive while the UI thread waits.
        while (!entry->done) platform::WaitMilliseconds(10);
        return;
    }
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [entry] { return entry->done.load(); });
}

DownloadTasks::Entry* DownloadTasks::Find(int number) const {
    std::lock_guard lock(m_mutex);
    if (number < 1 || number > static_cast<int>(m_entries.size())) return nullptr;
    return m_entries[static_cast<size_t>(number - 1)].get();
}

bool DownloadTasks::Done(int number) const {
    const Entry* entry = Find(number);
    return entry != nullptr && entry->done;
}

bool DownloadTasks::Succeeded(int number) const {
    const Entry* entry = Find(number);
    return entry != nullptr && entry->done && entry->ok;
}

int DownloadTasks::Count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

std::string AddDefaultDownloadHeaders(std::string text) {
    if (!text.empty() && !text.ends_with("\r\n")) text += "\r\n";
    if (text.find("Accept") == std::string::npos) text += "Accept:*/*\r\n";
    if (text.find("Content-Type") == std::string::npos)
        text += "Content-Type:application/x-www-form-urlencoded\r\n";
    if (text.find("User-Agent") == std::string::npos) {
        text += "User-Agent:Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0\r\n";
    }
    return text;
}

bool VerifyDownloadedFile(const std::string& path, const std::string& expectedMd5) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    const std::string actual = FileMd5Hex(path);
    return !actual.empty() && actual == expectedMd5;
}

std::optional<std::string> PrepareInstall(const std::string& source, const std::string& target) {
    const fs::path targetPath(target);
    std::error_code error;
    fs::create_directories(targetPath.parent_path(), error);
    if (error) return std::nullopt;
    const std::string tempTemplate =
        (targetPath.parent_path() / ("." + targetPath.filename().string() + ".update-XXXXXX")).string();
    std::string temp = tempTemplate;

    // On the same file system the checked download itself becomes the temporary file: no copy.
    struct stat sourceInfo {};
    struct stat folderInfo {};
    if (stat(source.c_str(), &sourceInfo) == 0 && stat(targetPath.parent_path().c_str(), &folderInfo) == 0 &&
        sourceInfo.st_dev == folderInfo.st_dev) {
        const int reserved = mkostemp(temp.data(), O_CLOEXEC);
        if (reserved >= 0) {
            close(reserved);
            char head[4] = {};
            const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t headSize = in >= 0 ? read(in, head, sizeof head) : -1;
            if (in >= 0) close(in);
            if (headSize >= 0 &&
                chmod(source.c_str(),
                      InstallMode(target, std::string_view(head, static_cast<size_t>(headSize)))) == 0 &&
                rename(source.c_str(), temp.c_str()) == 0) {
                return temp;
            }
            unlink(temp.c_str());
            temp = tempTemplate;
        }
    }

    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::nullopt;
    const int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        close(in);
        return std::nullopt;
    }
    bool ok = true;
    char head[4] = {};
    size_t headSize = 0;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (headSize < sizeof head) {
            const size_t take = std::min(sizeof head - headSize, static_cast<size_t>(n));
            std::copy_n(buffer.data(), take, head + headSize);
            headSize += take;
        }
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    close(in);
    const mode_t mode = InstallMode(target, std::string_view(head, headSize));
    ok = ok && fchmod(out, mode) == 0;
    // The disk starts writing now; CommitInstall waits for it.
    if (ok) sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    ok = close(out) == 0 && ok;
    if (ok) return temp;
    unlink(temp.c_str());
    return std::nullopt;
}

bool CommitInstall(const std::string& temp, const std::string& target) {
    // On disk before the rename: after a crash the target is the old file or the whole new one.
    const int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (ok && rename(temp.c_str(), target.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

bool InstallFileAtomically(const std::string& source, const std::string& target) {
    const std::optional<std::string> temp = PrepareInstall(source, target);
    return temp && CommitInstall(*temp, target);
}

FolderUpdateResult RunFolderUpdate(const UpdaterContext& context, UpdaterView& view,
                                   const std::vector<UpdateListRow>& rows, DownloadTasks& downloads,
                                   std::mutex& installLock) {
    std::lock_guard install(installLock);
    view.SetUpdateButtonCaption("更新中...");
    platform::WaitMilliseconds(100);

    // Every file is downloaded and checked before any is installed. Downloads are numbered by
    // row, so two rows naming the same file in different folders never share a download.
    std::vector<std::string> sources;
    std::vector<std::string> targets;
    for (size_t k = 0; k < rows.size(); ++k) {
        const UpdateListRow& row = rows[k];
        std::string refusal;
        const std::optional<std::string> target = InstallTarget(context, row.path_name, &refusal);
        if (!target) {
            view.ShowUpdateMessage(refusal);
            view.SetUpdateButtonCaption("更新失败");
            return FolderUpdateResult::kRefused;
        }
        view.SetProgress(0);
        const std::string name =
            row.path_name.find('/') != std::string::npos ? TextAfterLast(row.path_name, "/") : row.path_name;
        DownloadTask task{context.download_folder,
                          std::to_string(k + 1) + "-" + name,
                          row.url,
                          [&view](int64_t, int64_t total, int64_t done, int64_t) {
                              view.SetProgress(ComputeProgressPercent(total, done));
                          },
                          "Referer=/",
                          static_cast<int64_t>(k + 1)};
        const std::string source = task.folder + "/" + task.file_name;
        downloads.Start(std::move(task), true);
        if (!VerifyDownloadedFile(source, row.md5)) {
            view.ShowUpdateMessage(kDownloadFailedMessage);
            view.SetUpdateButtonCaption("更新失败");
            return FolderUpdateResult::kDownloadFailed;
        }
        sources.push_back(source);
        targets.push_back(*target);
    }

    // Every new file is written beside its target first, then all are renamed into place one
    // right after the other, so the folder is a mix of old and new files for the shortest time.
    std::vector<std::optional<std::string>> prepared;
    for (size_t k = 0; k < rows.size(); ++k) prepared.push_back(PrepareInstall(sources[k], targets[k]));
    size_t installed = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        if (prepared[k] && CommitInstall(*prepared[k], targets[k])) {
            ++installed;
            view.SetRowIcon(static_cast<int>(k), RowIcon::kInstalled);
        } else {
            view.SetRowIcon(static_cast<int>(k), RowIcon::kNotInstalled);
        }
    }
    if (installed != rows.size()) {
        view.SetUpdateButtonCaption("更新失败");
        view.ShowUpdateMessage(kInstallFailedMessage);
        return FolderUpdateResult::kInstallFailed;
    }
    view.SetUpdateButtonCaption("更新完毕");
    return FolderUpdateResult::kInstalled;
}

bool OfferClientStart(const UpdaterContext& context, UpdaterView& view) {
    if (!view.AskYesNo("更新完成，是否启动主程序？")) return false;
    const std::string path = context.program_folder + "/" + context.main_program_name;
    if (context.main_program_name.empty() || !platform::StartDetached(path, {})) {
        view.ShowUpdateMessage("主程序启动失败：" + path);
    }
    return true;
}

}  // namespace updater
