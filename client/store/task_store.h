// data.db: its schema, opening it at start, loading tasks, the linked account and the SMS
// settings, writing Task, Key_access and Remind_set rows, and the database watch.
//
// Every value is bound as a parameter, its UTF-8 text as it is (no code-page conversion: the
// program holds UTF-8 throughout); a multi-statement rewrite runs in one transaction. The
// exchange secret key lives in the platform secret store, never in data.db: a clear-text
// Key_access.Private left by an older client is moved there on load.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/store/data_file.h"
#include "client/store/database.h"
#include "client/store/market_account_store.h"
#include "client/store/program_state.h"
#include "client/store/task_record.h"

namespace vantorel {

// The message a reader shows when its table query fails.
inline constexpr const char* kRecordsetNotOpenText = "记录集没打开！";
inline constexpr const char* kRecordsetNotOpenTitle = "提示";

// The index that finds a task's row by its id: every statement that writes or deletes one task's
// row (kUpdateTaskSql, kDeleteTaskSql) looks its row up through it, so a row's write costs the same
// at 50 tasks as at 1,000 instead of reading the whole table. The rows' texts are unchanged by it.
inline constexpr const char* kTaskIdIndexSql = "CREATE INDEX IF NOT EXISTS Task_rwid ON Task(rwid)";

// The eight tables, then the record of orders in flight (pending_order_store.h), the pauses after
// refused orders (order_pause_store.h) and kTaskIdIndexSql, each created only when missing, in
// their order.
extern const std::array<std::string, 11> kSchemaStatements;

// How often the watch looks at the connection, in seconds.
inline constexpr int32_t kDatabaseWatchSeconds = 3;

// Opens `path` on `db` and, when open, creates every missing table (failures ignored).
bool OpenAndPrepare(Database& db, const std::string& path);

// The table-query protocol: runs `sql` and rewinds it. nullopt when it failed (the caller shows
// its message); otherwise the caller's own record set, which no later query can replace.
std::optional<Recordset> QueryTable(Database& db, std::string_view sql,
                                    const std::vector<std::string>& params = {});

// At start, on the UI thread: opens or creates data.db, settles the orders a previous run left in
// flight (pending_order_store.h; when that fails, ProgramState::RecoveryFailure says why), loads the tasks (an existing file only), the account and the
// SMS settings, starts the monitors when an exchange is linked, then the database watch. A file that cannot
// be used (data_file.h) gets one message saying what is wrong and nothing loaded (a read-only one is loaded);
// whenever the tasks are not loaded, task changes are refused for the run. A data.db-wal of another file
// is set aside first, with a box naming it (data_file.h). True when the database is open afterwards.
bool OpenTaskDatabase(ProgramState& state);

// While ProgramState::LoadPending: opens and checks data.db again and, when no other program holds
// it any longer, does what OpenTaskDatabase does after the open (settles the last run's orders,
// loads the tasks, the account and the SMS settings, starts the monitors) and lets task changes
// through again. Silent while the file is still held; another problem gets its box. True when
// nothing is pending afterwards. UI thread, while nothing trades.
bool RetryTaskDatabaseLoad(ProgramState& state);

// Appends the Task rows to TaskList in table order, then asks for one grid refresh. A row whose
// rwid an earlier row has gets a fresh id, written to that row (said on stderr; when it cannot be
// written, task changes are refused for the run). On a failed query shows kRecordsetNotOpenText
// and loads nothing. Not re-entered: a second call while one runs returns false at once. True
// when the rows were read.
bool LoadTasks(ProgramState& state);

// Sets the account from Key_access (the last row wins) and the SMS settings from Remind_set;
// moves a clear-text secret into the secret store, then removes the secrets this folder left
// unused (RemoveUnusedSecrets). A failed query shows kRecordsetNotOpenText
// and ends the routine (a failed Key_access leaves Remind_set unread). True when both were read.
bool LoadMarketKeysAndReminder(ProgramState& state);

// The watch: until its thread is asked to stop, opens the database whenever it is closed (never
// after Shutdown), then waits kDatabaseWatchSeconds.
void KeepDatabaseOpen(ProgramState& state);
void DatabaseWatchThreadProc(ProgramState& state);

// --- Writers. Each returns true when the change is in data.db.
// Inserts the task's row.
bool InsertTaskRow(Database& db, const TaskRecord& task);
// Rewrites the first row of the task's rwid; false also when no row has that id.
bool UpdateTaskRow(Database& db, const TaskRecord& task);
// Deletes the first row of that id; false also when no row had it (nothing was deleted).
bool DeleteTaskRow(Database& db, int32_t rwid);
bool DeleteAllTaskRows(Database& db);

// What ReplaceAndWriteTask did.
enum class TaskWriteOutcome {
    kWritten,        // TaskList holds the task and its row is rewritten
    kRowNotWritten,  // TaskList holds the task; data.db could not be changed (no such row, not open)
    kNotInList,      // no task of TaskList has that rwid: nothing changed
};

// The engine's write of a task after a step: replaces the first task of TaskList with
// task.rwxx.rwid and rewrites its row, both under the TaskList lock, so no other writer's change
// lands between the two and TaskList and data.db end with the same version. The list is replaced
// even when the row write fails: it then holds what happened on the exchange (a buy counted in
// ymcs), which a later step must see so it never orders twice; the caller logs the failed write.
// Any thread; the database write blocks readers of TaskList for its duration. `failure`, when
// given, says why a row was not written.
TaskWriteOutcome ReplaceAndWriteTask(ProgramState& state, const TaskRecord& task,
                                     WriteFailure* failure = nullptr);

// The engine's write at the end of a pass: rewrites the rows of these tasks, each as TaskList
// holds it, in one transaction under the TaskList lock (the lock order of ReplaceAndWriteTask).
// A task no longer in TaskList, or without a row, is skipped. False when the transaction failed;
// `failure`, when given, says why. `sync`: whether the commit waits for the disk.
bool WriteTaskRows(ProgramState& state, const std::vector<int32_t>& rwids, WriteFailure* failure = nullptr,
                   CommitSync sync = CommitSync::kDurable);

// Rewrites Remind_set as one row (phone, "真"/"假") in one transaction.
bool StoreReminderSettings(Database& db, const std::string& phone, int32_t reminder_on);

}  // namespace vantorel
