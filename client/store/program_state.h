// The program-wide state shared by the windows, the trading worker, the monitors and the
// database watch: the data.db connection, the task list, the linked account, the SMS settings,
// the trading flags and the windows' working copies of tasks.
//
// One owner object, every piece behind its own lock: readers get copies, writers replace whole
// values, so no thread ever reads a record another thread is replacing. Callbacks into code that
// does not live here yet (the exchange monitors, the task grid) are hooks: an unset hook does
// nothing. The database watch thread is owned here and stopped before the database is shut.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/store/database.h"
#include "client/store/task_record.h"
#include "platform/managed_thread.h"

namespace vantorel {

// The exchange names CurrentExchange can hold.
inline constexpr const char* kHuobiName = "火币网";
inline constexpr const char* kBinanceName = "币安网";
inline constexpr const char* kFcoinName = "FCoin网";
inline constexpr const char* kOkexName = "OKEX网";

// The linked exchange and its key pair, read and written together so a request never mixes the
// keys of one link with the exchange of another.
struct MarketAccount {
    std::string CurrentExchange;  // empty when none is linked
    std::string ApiAccessKey;
    std::string ApiSecretKey;
    bool operator==(const MarketAccount&) const = default;
};

struct SmsSettings {
    int32_t SmsReminderOn = 0;
    std::string SmsPhone;
    bool operator==(const SmsSettings&) const = default;
};

class ProgramState {
public:
    // `data_folder` holds data.db (tests pass a temporary folder).
    explicit ProgramState(std::string data_folder);
    ProgramState();  // platform::DataDirectory()
    // Stops the database watch, then shuts the database.
    ~ProgramState();
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    const std::string& DataFolder() const { return m_data_folder; }
    // DataFolder() + "/data.db".
    std::string TaskDatabasePath() const;

    // The one connection to data.db (internally locked).
    Database& TaskDatabase() { return m_database; }

    // --- TaskList: the tasks in load order; element i here is row i + 1 of the grid.
    std::vector<TaskRecord> TaskList() const;  // deep copies
    size_t TaskCount() const;
    std::optional<TaskRecord> TaskAt(size_t index) const;    // 0-based
    std::optional<TaskRecord> FindTask(int32_t rwid) const;  // first task with that id
    void AppendTask(TaskRecord task);
    void AppendTasks(std::vector<TaskRecord> tasks);
    // Replaces the first task with task.rwxx.rwid; false when none has it.
    bool ReplaceTask(TaskRecord task);
    // Removes the first task with that id; false when none has it.
    bool RemoveTask(int32_t rwid);
    void ClearTaskList();
    // Runs `edit` on the list under its lock, for changes that must not interleave (draw a unique
    // id, test for a duplicate pair and append). `edit` must not wait or call into this object.
    void EditTaskList(const std::function<void(std::vector<TaskRecord>&)>& edit);

    // --- The linked account.
    MarketAccount Account() const;
    void SetAccount(MarketAccount account);
    std::string CurrentExchange() const;
    std::string ApiAccessKey() const;
    std::string ApiSecretKey() const;

    // --- SMS notices.
    SmsSettings Sms() const;
    void SetSms(SmsSettings sms);
    int32_t SmsReminderOn() const;
    std::string SmsPhone() const;

    // --- Trading flags and the order feedback delay (seconds).
    std::atomic<int32_t> AutoTradingOn{0};
    std::atomic<int32_t> AutoTradingStopped{0};
    std::atomic<int32_t> OrderFeedbackDelay{0};

    // --- The windows' working copies (deep copies, never references into TaskList).
    TaskRecord SelectedTask() const;
    void SetSelectedTask(TaskRecord task);
    TaskRecord SettingsWorkTask() const;
    void SetSettingsWorkTask(TaskRecord task);
    TaskRecord SimulatedTask() const;
    void SetSimulatedTask(TaskRecord task);

    // --- Hooks. Set by the exchange clients and the shell; an unset hook does nothing.
    // Starts the index-ticker and balance monitors (called when an exchange is linked).
    void SetStartMonitorsHook(std::function<void()> hook);
    // Asks for a refresh of the task grid; must return at once (the shell posts to the UI).
    void SetRefreshGridHook(std::function<void()> hook);
    void StartMonitors();
    void RequestGridRefresh();

    // --- The database watch thread (DatabaseWatchThreadProc).
    void StartDatabaseWatch();
    // Asks the watch to stop and joins it (on the UI thread the windows stay alive meanwhile).
    void StopDatabaseWatch();
    bool DatabaseWatchRunning() const;

    // Stops the watch, then closes the database for good. Idempotent. The caller stops every
    // other thread that uses the database first.
    void Shutdown();

    // True while LoadTasks runs (it is never re-entered).
    std::atomic<bool> LoadingTasks{false};
    // Set at start when the tasks could not be loaded from data.db (data_file.h): TaskList does not
    // hold what the file holds, so no task is created, changed or deleted in this run.
    std::atomic<bool> TaskChangesRefused{false};
    // Set at start when another program held data.db (DataFileProblem::kLocked): nothing was loaded
    // and the load is tried again (RetryTaskDatabaseLoad) until it runs. No order leaves meanwhile.
    std::atomic<bool> LoadPending{false};
    // The problem of data.db the user was last told of (OpenTaskDatabase, the database watch), so a
    // watch that finds the same again says nothing.
    std::atomic<DataFileProblem> LastToldProblem{DataFileProblem::kNone};
    // Why the orders a previous run left in flight could not be settled at start
    // (RecoverInterruptedOrders); kNone when there were none or they are settled. Until it is kNone
    // again no order may leave: the shell retries the settling with the rows kept in memory.
    std::atomic<WriteFailure> RecoveryFailure{WriteFailure::kNone};

private:
    std::string m_data_folder;
    Database m_database;

    mutable std::mutex m_tasks_mutex;
    std::vector<TaskRecord> m_tasks;

    mutable std::mutex m_account_mutex;
    MarketAccount m_account;

    mutable std::mutex m_sms_mutex;
    SmsSettings m_sms;

    mutable std::mutex m_work_mutex;
    TaskRecord m_selected_task;
    TaskRecord m_settings_work_task;
    TaskRecord m_simulated_task;

    mutable std::mutex m_hooks_mutex;
    std::function<void()> m_start_monitors;
    std::function<void()> m_refresh_grid;

    platform::ManagedThread m_watch;
};

// The program-wide instance, installed by InitGlobals and removed by FreeGlobals (not owned).
void SetGlobals(ProgramState* state);
// The installed instance; the program must have installed one.
ProgramState& Globals();
bool HaveGlobals();

}  // namespace vantorel
