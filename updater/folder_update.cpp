#include "updater/folder_update.h"

#include <unistd.h>

#include <filesystem>

#include "platform/message_pump.h"
#include "platform/process.h"
#include "updater/updater_text.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDownloadFailedMessage = "下载的文件有误，可能未下载完整，可尝试重新更新！";

}  // namespace

struct DownloadTasks::Entry {
    DownloadTask task;
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    std::atomic<bool> cancelled{false};
    std::string md5;  // set before done
};

DownloadTasks::DownloadTasks() : m_session(std::make_unique<platform::HttpSession>()) {}

DownloadTasks::~DownloadTasks() {
    StopAll();
    m_thread.Stop();
}

void DownloadTasks::RunQueue() {
    for (;;) {
        Entry* entry = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopped || m_next < m_entries.size(); });
            if (m_stopped) return;
            entry = m_entries[m_next++].get();
        }
        if (!entry->cancelled) {
            const DownloadTask& task = entry->task;
            WinHttpClient client;
            client.UseSession(m_session.get());
            client.UseDigester(&m_digester);
            client.CancelWhen(&entry->cancelled);
            client.Open("GET", task.address);
            for (const std::string& line : SplitTextLimited(task.header_text, "\r\n", 0)) {
                const std::vector<std::string> parts = SplitTextLimited(line, ":", 2);
                client.SetRequestHeader(parts[0], parts[1]);
            }
            client.Send();
            const bool ok = client.ReceiveToFile(task.folder, task.file_name, task.progress, task.tag) &&
                            !entry->cancelled;
            entry->md5 = ok ? client.ReceivedMd5() : std::string();
            entry->ok = ok;
        }
        {
            std::lock_guard lock(m_mutex);
            entry->done = true;
        }
        m_changed.notify_all();
    }
}

void DownloadTasks::StopAll() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        for (auto& entry : m_entries) entry->cancelled = true;
        // Those not yet taken end now; the one in flight when its transfer is cut.
        for (size_t i = m_next; i < m_entries.size(); ++i) m_entries[i]->done = true;
    }
    m_thread.RequestStop();
    m_changed.notify_all();
}

bool DownloadTasks::Stopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

void DownloadTasks::Cancel(int first, int last) {
    {
        std::lock_guard lock(m_mutex);
        for (int number = std::max(first, 1); number <= last && number <= static_cast<int>(m_entries.size());
             ++number) {
            m_entries[static_cast<size_t>(number - 1)]->cancelled = true;
        }
    }
    m_changed.notify_all();
}

int DownloadTasks::Start(DownloadTask task, bool wait) {
    if (!task.address.starts_with("http")) task.address = "http://" + task.address;
    if (task.folder.ends_with('/')) task.folder.pop_back();
    std::error_code ignored;
    fs::remove(fs::path(task.folder) / task.file_name, ignored);
    task.header_text = AddDefaultDownloadHeaders(task.header_text);

    int number = 0;
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->task = std::move(task);
        number = static_cast<int>(m_entries.size());
        if (m_stopped) {
            m_entries.back()->cancelled = true;
            m_entries.back()->done = true;
        } else if (!m_thread.Running()) {
            m_thread.Start("downloads", [this] { RunQueue(); });
        }
    }
    m_changed.notify_all();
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
    m_changed.wait(lock, [entry] { return entry->done.load(); });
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

std::string DownloadTasks::ReceivedMd5(int number) const {
    const Entry* entry = Find(number);
    return entry != nullptr && entry->done && entry->ok ? entry->md5 : std::string();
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

bool VerifyDownloadedFile(const DownloadTasks& downloads, int number, const std::string& expectedMd5) {
    const std::string actual = downloads.ReceivedMd5(number);
    return !actual.empty() && actual == expectedMd5;
}

bool InstallGate::TryBeginFolderUpdate() {
    std::lock_guard lock(m_mutex);
    if (m_self) return false;
    m_folder = true;
    return true;
}

void InstallGate::EndFolderUpdate() {
    {
        std::lock_guard lock(m_mutex);
        m_folder = false;
    }
    m_changed.notify_all();
}

bool InstallGate::BeginSelfUpdate() {
    std::unique_lock lock(m_mutex);
    while (m_folder) {
        if (platform::StopRequested()) return false;
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (platform::StopRequested()) return false;
    m_self = true;
    return true;
}

void InstallGate::EndSelfUpdate() {
    std::lock_guard lock(m_mutex);
    m_self = false;
}

FolderUpdateResult RunFolderUpdate(const UpdaterContext& context, UpdaterView& view,
                                   const std::vector<UpdateListRow>& rows, DownloadTasks& downloads) {
    view.SetUpdateButtonCaption("更新中...");
    // Files an earlier install could not put back are back only after a start: nothing is
    // downloaded for an install that would be refused.
    if (const std::vector<NotPutBack> pending = PendingPutBacks(context.program_folder); !pending.empty()) {
        view.ShowUpdateMessage(kPendingPutBackMessage + NotPutBackLines(pending));
        view.SetUpdateButtonCaption("更新失败");
        return FolderUpdateResult::kRefused;
    }

    std::vector<InstallItem> items;
    for (const UpdateListRow& row : rows) {
        std::string refusal;
        const std::optional<std::string> target = InstallTarget(context, row.path_name, &refusal);
        if (!target) {
            view.ShowUpdateMessage(refusal);
            view.SetUpdateButtonCaption("更新失败");
            return FolderUpdateResult::kRefused;
        }
        items.push_back({{}, *target});
    }

    // Every download is queued at once, so each request goes out as soon as the previous body is
    // in; the checks follow them. Downloads are named by row, so two rows naming the same file in
    // different folders never share one.
    view.SetProgress(0);
    std::vector<int> numbers;
    for (size_t k = 0; k < rows.size(); ++k) {
        const UpdateListRow& row = rows[k];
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
        items[k].source = task.folder + "/" + task.file_name;
        numbers.push_back(downloads.Start(std::move(task)));
    }
    // The window shows its new caption while the first download is under way.
    platform::WaitMilliseconds(100);
    for (size_t k = 0; k < rows.size(); ++k) {
        downloads.Wait(numbers[k]);
        if (downloads.Stopped()) return FolderUpdateResult::kAborted;
        if (!VerifyDownloadedFile(downloads, numbers[k], rows[k].md5)) {
            downloads.Cancel(numbers[k], numbers.back());
            view.ShowUpdateMessage(kDownloadFailedMessage);
            view.SetUpdateButtonCaption("更新失败");
            return FolderUpdateResult::kDownloadFailed;
        }
    }
    if (downloads.Stopped()) return FolderUpdateResult::kAborted;

    // All or nothing; events are not processed meanwhile, so a close waits for its end.
    if (const std::optional<InstallFailure> failure = InstallAll(context.program_folder, items)) {
        // The row whose file failed; a record or an earlier install's files are no row's.
        if (failure->kind == InstallFailure::Kind::kFile ||
            failure->kind == InstallFailure::Kind::kNotPutBack)
            view.SetRowIcon(static_cast<int>(failure->index), RowIcon::kNotInstalled);
        view.SetUpdateButtonCaption("更新失败");
        view.ShowUpdateMessage(InstallFailureMessage(context, *failure, rows));
        return FolderUpdateResult::kInstallFailed;
    }
    for (size_t k = 0; k < rows.size(); ++k) view.SetRowIcon(static_cast<int>(k), RowIcon::kInstalled);
    view.SetUpdateButtonCaption("更新完毕");
    return FolderUpdateResult::kInstalled;
}

std::string InstallFailureMessage(const UpdaterContext& context, const InstallFailure& failure,
                                  const std::vector<UpdateListRow>& rows) {
    using Kind = InstallFailure::Kind;
    switch (failure.kind) {
        case Kind::kFile:
            return kInstallFailedMessage + rows.at(failure.index).path_name;
        case Kind::kRecord:
            return kInstallRecordFailedMessage + StagingFolder(context.program_folder);
        case Kind::kNotPutBack:
        case Kind::kPendingPutBack:
            break;
    }
    return (failure.kind == Kind::kNotPutBack ? kNotPutBackMessage : kPendingPutBackMessage) +
           NotPutBackLines(failure.files);
}

std::string NotPutBackLines(const std::vector<NotPutBack>& files) {
    std::string text;
    for (const NotPutBack& file : files) {
        text += "\n" + file.target + (file.kept.empty() ? kNewFileLeftText : kOldFileKeptText + file.kept);
    }
    return text;
}

bool OfferClientStart(const UpdaterContext& context, UpdaterView& view) {
    if (!view.AskYesNo("更新完成，是否启动主程序？", Preselected::kYes)) return false;
    const std::string path = context.program_folder + "/" + context.main_program_name;
    if (context.main_program_name.empty() || !platform::StartDetached(path, {})) {
        view.ShowUpdateMessage("主程序启动失败：" + path);
    }
    return true;
}

}  // namespace updater
