/*
 * Holds the state the program shares across threads: the task list, the market account, the SMS
 * settings, three working task copies and two hooks, each group behind its own mutex, plus the
 * database object and its watch thread. Getters return copies taken under the lock, so no caller
 * keeps a reference into guarded data. Hooks are copied out under their lock and called after it
 * is released. Shutdown joins the watch before it shuts the database down, and the destructor runs
 * it. Globals hands out one instance, published through an atomic pointer by SetGlobals.
 */
#include "client/store/program_state.h"

#include <algorithm>
#include <atomic>
#include <cassert>

#include "client/store/task_store.h"
#include "platform/process.h"

namespace vantorel {

ProgramState::ProgramState(std::string data_folder) : m_data_folder(std::move(data_folder)) {}

// With no folder given, the platform's data directory is used.
ProgramState::ProgramState() : ProgramState(platform::DataDirectory()) {}

ProgramState::~ProgramState() { Shutdown(); }

std::string ProgramState::TaskDatabasePath() const { return m_data_folder + "/data.db"; }

// The copy lets callers iterate without holding the lock; later changes to the list do not reach
// it.
std::vector<TaskRecord> ProgramState::TaskList() const {
    std::lock_guard lock(m_tasks_mutex);
    return m_tasks;
}

size_t ProgramState::TaskCount() const {
    std::lock_guard lock(m_tasks_mutex);
    return m_tasks.size();
}

std::optional<TaskRecord> ProgramState::TaskAt(size_t index) const {
    std::lock_guard lock(m_tasks_mutex);
    // An index past the end gives nullopt, not a task.
    if (index >= m_tasks.size()) return std::nullopt;
    return m_tasks[index];
}

// This is a linear search that returns the first task with this rwid.
std::optional<TaskRecord> ProgramState::FindTask(int32_t rwid) const {
    std::lock_guard lock(m_tasks_mutex);
    for (const auto& t : m_tasks)
        if (t.rwxx.rwid == rwid) return t;
    return std::nullopt;
}

// rwid is not checked here. FindTask, ReplaceTask and RemoveTask each act on the first task with a
// given rwid.
void ProgramState::AppendTask(TaskRecord task) {
    std::lock_guard lock(m_tasks_mutex);
    m_tasks.push_back(std::move(task));
}

void ProgramState::AppendTasks(std::vector<TaskRecord> tasks) {
    std::lock_guard lock(m_tasks_mutex);
    // At start the list is empty and takes the loaded records as they are.
    if (m_tasks.empty()) {
        m_tasks = std::move(tasks);
        return;
    }
    m_tasks.insert(m_tasks.end(), std::make_move_iterator(tasks.begin()),
                   std::make_move_iterator(tasks.end()));
}

// When no task has this rwid, the list stays unchanged and false is returned; the task is never
// appended.
bool ProgramState::ReplaceTask(TaskRecord task) {
    std::lock_guard lock(m_tasks_mutex);
    for (auto& t : m_tasks) {
        if (t.rwxx.rwid == task.rwxx.rwid) {
            t = std::move(task);
            return true;
        }
    }
    return false;
}

// Only the first task with this rwid is removed.
bool ProgramState::RemoveTask(int32_t rwid) {
    std::lock_guard lock(m_tasks_mutex);
    const auto it = std::find_if(m_tasks.begin(), m_tasks.end(),
                                 [&](const TaskRecord& t) { return t.rwxx.rwid == rwid; });
    if (it == m_tasks.end()) return false;
    m_tasks.erase(it);
    return true;
}

void ProgramState::ClearTaskList() {
    std::lock_guard lock(m_tasks_mutex);
    m_tasks.clear();
}

// The lock is held while `edit` runs, so `edit` sees and changes the list as one step and must not
// call the task-list methods, which take the same lock.
void ProgramState::EditTaskList(const std::function<void(std::vector<TaskRecord>&)>& edit) {
    std::lock_guard lock(m_tasks_mutex);
    edit(m_tasks);
}

MarketAccount ProgramState::Account() const {
    std::lock_guard lock(m_account_mutex);
    return m_account;
}

void ProgramState::SetAccount(MarketAccount account) {
    std::lock_guard lock(m_account_mutex);
    m_account = std::move(account);
}

// Only the one field is copied under the lock, not the whole account.
std::string ProgramState::CurrentExchange() const {
    std::lock_guard lock(m_account_mutex);
    return m_account.CurrentExchange;
}

std::string ProgramState::ApiAccessKey() const {
    std::lock_guard lock(m_account_mutex);
    return m_account.ApiAccessKey;
}

std::string ProgramState::ApiSecretKey() const {
    std::lock_guard lock(m_account_mutex);
    return m_account.ApiSecretKey;
}

SmsSettings ProgramState::Sms() const {
    std::lock_guard lock(m_sms_mutex);
    return m_sms;
}

void ProgramState::SetSms(SmsSettings sms) {
    std::lock_guard lock(m_sms_mutex);
    m_sms = std::move(sms);
}

int32_t ProgramState::SmsReminderOn() const {
    std::lock_guard lock(m_sms_mutex);
    return m_sms.SmsReminderOn;
}

std::string ProgramState::SmsPhone() const {
    std::lock_guard lock(m_sms_mutex);
    return m_sms.SmsPhone;
}

TaskRecord ProgramState::SelectedTask() const {
    std::lock_guard lock(m_work_mutex);
    return m_selected_task;
}

void ProgramState::SetSelectedTask(TaskRecord task) {
    std::lock_guard lock(m_work_mutex);
    m_selected_task = std::move(task);
}

TaskRecord ProgramState::SettingsWorkTask() const {
    std::lock_guard lock(m_work_mutex);
    return m_settings_work_task;
}

void ProgramState::SetSettingsWorkTask(TaskRecord task) {
    std::lock_guard lock(m_work_mutex);
    m_settings_work_task = std::move(task);
}

TaskRecord ProgramState::SimulatedTask() const {
    std::lock_guard lock(m_work_mutex);
    return m_simulated_task;
}

void ProgramState::SetSimulatedTask(TaskRecord task) {
    std::lock_guard lock(m_work_mutex);
    m_simulated_task = std::move(task);
}

void ProgramState::SetStartMonitorsHook(std::function<void()> hook) {
    std::lock_guard lock(m_hooks_mutex);
    m_start_monitors = std::move(hook);
}

void ProgramState::SetRefreshGridHook(std::function<void()> hook) {
    std::lock_guard lock(m_hooks_mutex);
    m_refresh_grid = std::move(hook);
}

void ProgramState::StartMonitors() {
    std::function<void()> hook;
    {
        std::lock_guard lock(m_hooks_mutex);
        hook = m_start_monitors;
    }
    // The call runs after the lock is released, so the hook may set hooks or request a refresh
    // itself. With no hook set, nothing happens.
    if (hook) hook();
}

void ProgramState::RequestGridRefresh() {
    std::function<void()> hook;
    {
        std::lock_guard lock(m_hooks_mutex);
        hook = m_refresh_grid;
    }
    if (hook) hook();
}

void ProgramState::StartDatabaseWatch() {
    // The watch is not started once the database is shut down. Its thread uses this object, which
    // Shutdown keeps alive by joining the thread before anything closes.
    if (m_database.IsShutDown()) return;
    m_watch.Start("database watch", [this] { DatabaseWatchThreadProc(*this); });
}

void ProgramState::StopDatabaseWatch() { m_watch.StopAndWait(); }

bool ProgramState::DatabaseWatchRunning() const { return m_watch.Running(); }

void ProgramState::Shutdown() {
    // The watch must be joined before the database closes, or it could reopen it. A statement
    // of the watch may wait on a locked file: the windows stay alive meanwhile.
    m_watch.StopAndWait();
    m_database.Shutdown();
}

namespace {
// The pointer is atomic, so a thread calling Globals sees the one SetGlobals stored.
std::atomic<ProgramState*> g_globals{nullptr};
}  // namespace

// The caller keeps ownership of `state`; storing nullptr makes HaveGlobals false again.
void SetGlobals(ProgramState* state) { g_globals.store(state); }

ProgramState& Globals() {
    ProgramState* state = g_globals.load();
    // Globals requires SetGlobals to have run; callers that cannot be sure of this check
    // HaveGlobals first.
    assert(state && "InitGlobals has not run");
    return *state;
}

bool HaveGlobals() { return g_globals.load() != nullptr; }

}  // namespace vantorel
