// UpdaterWindow: the updater's only window.
//
// A banner, the progress bar of the current download, "查看新版本内容" (the release notes in place
// of the file list and back) and "立即更新" (download, check and install the listed files), and
// in one rectangle either the file list or the notes. Its first showing says which files an
// earlier install could not put back, when the start could not either (installs are refused until
// a start has), ends the client of the program folder (saying so in the window while the client
// finishes its work), then starts the self-update and the update-list threads. Closing it cuts a download in
// flight and ends the updater. Controls carry their names as objectName.
//
// It is the UpdaterView of the core: calls from the worker threads are queued to the UI thread;
// a question from a worker waits for the user's answer, or for the window's closing.
//
// Terminate (SIGTERM, SIGINT, SIGHUP) ends everything at once whatever is open: downloads are cut,
// workers asked to stop, every box and window closed, so each nested event loop (a box's, a
// wait's) returns and every question counts as not answered.
#pragma once

#include <QWidget>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/managed_thread.h"
#include "updater/folder_update.h"
#include "updater/process_control.h"
#include "updater/self_update.h"
#include "updater/update_protocol.h"
#include "updater/updater_view.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace updater {

inline constexpr const char* kUpdaterWindowTitle = "UpDate-Vantorel-Rangefold-Omniflex";

// A question as the window asks it (UpdaterWindowOptions::ask).
struct QuestionCall {
    std::string text;
    std::string title;
    bool yesNo = true;  // Yes and No; else one OK button (consent)
    Preselected preselected = Preselected::kYes;
};

struct UpdaterWindowOptions {
    bool selfUpdate = true;  // false after a self-update restart
    SelfUpdateHooks selfUpdateHooks{};
    ClientStopOptions clientStop = DefaultClientStopOptions();
    std::function<void()> quit{};  // ends the program after the client was started
    // Answers a question instead of a QMessageBox (tests); true for Yes or OK.
    std::function<bool(const QuestionCall&)> ask{};
};

// Shown in place of the file list while the client finishes its work before it ends.
inline constexpr const char* kClientFinishingText =
    "主程序正在完成进行中的工作（如等待订单的结果），结束后即开始检查更新，请稍候……";

class UpdaterWindow final : public QWidget, public UpdaterView {
    Q_OBJECT

public:
    // `context` has every field but download_folder, which the window makes in the staging folder
    // (after it finished or undid what a killed run left there); closing removes it.
    UpdaterWindow(UpdaterContext context, UpdaterWindowOptions options, QWidget* parent = nullptr);
    ~UpdaterWindow() override;
    UpdaterWindow(const UpdaterWindow&) = delete;
    UpdaterWindow& operator=(const UpdaterWindow&) = delete;

    // UpdaterView, any thread.
    void ShowUpdateMessage(const std::string& text) override;
    void AddListRow(const UpdateListRow& row) override;
    void SetUpdateButtonEnabled(bool enabled) override;
    void SetProgress(int percent) override;
    void SetUpdateButtonCaption(const std::string& caption) override;
    void SetRowIcon(int row, RowIcon icon) override;
    bool AskYesNo(const std::string& text, Preselected preselected) override;
    bool AskConsent(const std::string& text) override;
    void ShowTimedMessage(const std::string& text, bool error, int timeoutMs) override;
    void ShrinkToBanner() override;
    void RestoreFromBanner() override;
    void ShowClientFinishing(bool finishing) override;

    // UI thread. See the top of the file; the caller then leaves the event loops (the program
    // exits).
    void Terminate();
    bool Terminating() const { return m_terminating; }

    const UpdaterContext& context() const { return m_context; }
    // True while the client is being ended or the update-list or the self-update thread runs
    // (tests).
    bool WorkersRunning() const;
    // The self-timed messages shown so far (tests).
    std::vector<std::string> TimedMessages() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void PrepareUpdaterWindow();
    // After the client is gone: the self-update and the update-list threads.
    void StartWorkers();
    void HandleUpdateNowClick();
    void HandleViewNotesClick();
    // Runs `work` on the UI thread: at once there, else queued.
    void OnUi(std::function<void()> work);
    // Runs `question` on the UI thread and returns its answer; from a worker, waits for it or
    // returns false when the worker is asked to stop.
    bool AskOnUi(std::function<bool()> question);
    // Shows `call` (UI thread); false once the window is terminating, whatever was pressed.
    bool Ask(const QuestionCall& call);

    UpdaterContext m_context;
    UpdaterWindowOptions m_options;
    std::vector<UpdateListRow> m_rows;  // UI thread
    bool m_prepared = false;
    bool m_shrunk = false;                       // UI thread: the self-update holds the window
    bool m_buttonWanted = false;                 // UI thread: the update button's state once it lets go
    std::atomic<bool> m_clientPhaseOver{false};  // the client is gone, or the update gave up
    std::atomic<bool> m_terminating{false};
    mutable std::mutex m_timedMutex;
    std::vector<std::string> m_timed;

    QLabel* m_banner = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_viewButton = nullptr;
    QPushButton* m_updateButton = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QTreeWidget* m_list = nullptr;

    // Threads last: they use everything above and are stopped first.
    InstallGate m_gate;
    DownloadTasks m_downloads;
    platform::ManagedThread m_clientThread;
    platform::ManagedThread m_notesThread;
    platform::ManagedThread m_listThread;
    platform::ManagedThread m_selfThread;
};

}  // namespace updater
