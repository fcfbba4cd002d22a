#include "client/store/task_store.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/store/flag_texts.h"
#include "client/store/order_pause_store.h"
#include "client/store/pending_order_store.h"
#include "client/store/wait_with_messages.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/secret_store.h"

namespace vantorel {
namespace {

std::string BuildTaskTableSql() {
    std::string sql = "CREATE TABLE IF NOT EXISTS Task( id INTEGER PRIMARY KEY, ";
    for (const auto column : kTaskColumns) sql += std::string(column) + " TEXT , ";
    return sql + "CreatedTime TimeStamp NOT NULL DEFAULT CURRENT_TIMESTAMP)";
}

void ShowRecordsetNotOpen() {
    platform::ShowMessageBox(kRecordsetNotOpenText, kRecordsetNotOpenTitle, platform::MessageIcon::Stop);
}

// A stored text as the programs hold it: UTF-8, a damaged sequence replaced.
std::string Field(const Recordset& rs, std::string_view column) {
    return platform::SanitizeUtf8(rs.FieldText(column));
}

// Tasks that share a rwid with an earlier row (a hand-edited or merged file) get fresh ids, written
// to their own rows (by row id) in one transaction: otherwise a change of one task and a deletion
// of the other would both reach the first row. The first row of an id keeps it. False when the
// new ids could not be written: TaskList then no longer names what the file holds.
bool GiveDuplicateIdsFreshOnes(Database& db, std::vector<TaskRecord>& tasks,
                               const std::vector<std::string>& row_ids) {
    std::set<int32_t> taken;
    std::vector<size_t> duplicates;
    for (size_t i = 0; i < tasks.size(); ++i)
        if (!taken.insert(tasks[i].rwxx.rwid).second) duplicates.push_back(i);
    if (duplicates.empty()) return true;
    std::string said;
    for (size_t i : duplicates) {
        int32_t id = DrawRandomTaskId();
        while (!taken.insert(id).second) id = DrawRandomTaskId();
        said.append(" ").append(std::to_string(tasks[i].rwxx.rwid)).append("->").append(std::to_string(id));
        tasks[i].rwxx.rwid = id;
    }
    const bool written = db.Transaction([&](Database& d) {
        for (size_t i : duplicates) {
            int64_t changes = 0;
            if (!d.Execute("UPDATE Task SET rwid = ? WHERE id = ?",
                           {std::to_string(tasks[i].rwxx.rwid), row_ids[i]}, &changes) ||
                changes != 1)
                return false;
        }
        return true;
    });
    std::fprintf(stderr, "vantorel: tasks sharing an id got new ones%s%s\n", said.c_str(),
                 written ? "" : " (not saved: task changes are refused for this run)");
    return written;
}

}  // namespace

const std::array<std::string, 11> kSchemaStatements = {
    "CREATE TABLE IF NOT EXISTS Collection( id INTEGER PRIMARY KEY, currency TEXT )",
    "CREATE TABLE IF NOT EXISTS Key_access( id INTEGER PRIMARY KEY, Trading_market TEXT , Public TEXT, "
    "Private TEXT )",
    "CREATE TABLE IF NOT EXISTS Results( id INTEGER PRIMARY KEY, currency TEXT , last TEXT, buy TEXT, sell "
    "TEXT, "
    "high TEXT, low TEXT, increase TEXT, total_buy TEXT, total_sell TEXT, total_net TEXT, Volume TEXT, date "
    "TEXT)",
    "CREATE TABLE IF NOT EXISTS Analysis( id INTEGER PRIMARY KEY, currency TEXT,attribute TEXT, value TEXT,"
    "CreatedTime TimeStamp NOT NULL DEFAULT CURRENT_TIMESTAMP)",
    "CREATE TABLE IF NOT EXISTS Remind_set( id INTEGER PRIMARY KEY, Phone TEXT ,isRemind TEXT )",
    "CREATE TABLE IF NOT EXISTS Single_record( id INTEGER PRIMARY KEY, Trading_market TEXT, currency TEXT, "
    "object TEXT, attribute TEXT, content TEXT, Transaction_status TEXT, "
    "CreatedTime TimeStamp NOT NULL DEFAULT (datetime('now','localtime')))",
    "CREATE TABLE IF NOT EXISTS Error_Info( id INTEGER PRIMARY KEY, Trading_market TEXT, currency TEXT, "
    "object TEXT, attribute TEXT, content TEXT, Parameter TEXT, "
    "CreatedTime TimeStamp NOT NULL DEFAULT (datetime('now','localtime')))",
    BuildTaskTableSql(),
    kPendingOrderTableSql,
    kOrderPauseTableSql,
    kTaskIdIndexSql,
};

bool OpenAndPrepare(Database& db, const std::string& path) {
    if (!db.Open(path)) return false;
    // A data.db left without tables (a failed first start, a file the watch created) is repaired.
    for (const auto& sql : kSchemaStatements) db.Execute(sql);
    return true;
}

std::optional<Recordset> QueryTable(Database& db, std::string_view sql,
                                    const std::vector<std::string>& params) {
    Recordset rs = db.Query(sql, params);
    if (!rs.RewindAndCount()) return std::nullopt;
    return rs;
}

namespace {

void TellDataFileProblem(DataFileProblem problem, const DataFileFindings& found) {
    const std::string text = DataFileProblemText(problem, found);
    std::fprintf(stderr, "vantorel: %s\n", text.c_str());
    platform::ShowMessageBox(text, kRecordsetNotOpenTitle, platform::MessageIcon::Stop);
}

// The path the connection opens: the folder's data.db, or the file it moved to at a halt.
std::string DataPathOf(ProgramState& state) {
    const std::string moved = state.TaskDatabase().Path();
    return moved.empty() ? state.TaskDatabasePath() : moved;
}

// The start's open of data.db with its checks (OpenDataFile), and the box of a log it set aside.
DataFileProblem OpenAndTellLogSetAside(ProgramState& state, const std::string& path, int lock_wait_ms,
                                       DataFileFindings& found) {
    const DataFileProblem problem = OpenDataFile(state.TaskDatabase(), path, lock_wait_ms, &found);
    if (!found.log_set_aside.empty()) {
        const std::string text = LogSetAsideText(found.log_set_aside);
        std::fprintf(stderr, "vantorel: %s\n", text.c_str());
        platform::ShowMessageBox(text, kRecordsetNotOpenTitle, platform::MessageIcon::Warning);
    }
    return problem;
}

// What follows a usable open of data.db: the last run's orders settled, then whatever can be read
// loaded.
void SettleAndLoad(ProgramState& state, DataFileProblem problem, bool existed) {
    Database& db = state.TaskDatabase();
    // Before anything can trade: an order a previous run sent without learning its outcome is
    // never sent again. When that cannot be written, nothing may trade until it is.
    if (problem == DataFileProblem::kNone) {
        WriteFailure why = WriteFailure::kNone;
        if (!RecoverInterruptedOrders(db, &why)) {
            state.RecoveryFailure = why == WriteFailure::kNone ? WriteFailure::kOther : why;
            std::fprintf(stderr, "vantorel: the orders the last run left in flight could not be settled\n");
        }
    }
    const bool readable = problem == DataFileProblem::kNone || problem == DataFileProblem::kReadOnly ||
                          problem == DataFileProblem::kReadOnlyFolder || problem == DataFileProblem::kDiskFull;
    if (existed && readable) {
        if (!LoadTasks(state)) state.TaskChangesRefused = true;
        LoadMarketKeysAndReminder(state);
    }
    if (!state.CurrentExchange().empty()) state.StartMonitors();
}

}  // namespace

bool OpenTaskDatabase(ProgramState& state) {
    Database& db = state.TaskDatabase();
    const std::string path = state.TaskDatabasePath();
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    // The folder's lock makes data.db empty where there was none.
    const bool made_new = !existed || std::filesystem::file_size(path, ec) == 0;
    DataFileFindings found;
    const DataFileProblem problem = OpenAndTellLogSetAside(state, path, kStartLockWaitMs, found);
    state.LastToldProblem = problem;
    if (problem != DataFileProblem::kNone) {
        state.TaskChangesRefused = true;
        TellDataFileProblem(problem, found);
    } else if (made_new) {
        // Where the rows of an earlier run went when its data.db was moved away while it ran.
        if (const std::vector<std::string> earlier = EarlierDataFiles(state.DataFolder()); !earlier.empty()) {
            const std::string text = EarlierDataFilesText(earlier);
            std::fprintf(stderr, "vantorel: %s\n", text.c_str());
            platform::ShowMessageBox(text, kRecordsetNotOpenTitle, platform::MessageIcon::Warning);
        }
    }
    // A file another program holds is loaded when it lets go (RetryTaskDatabaseLoad).
    if (problem == DataFileProblem::kLocked || problem == DataFileProblem::kLogInUse) {
        state.LoadPending = true;
    } else {
        SettleAndLoad(state, problem, existed);
    }
    state.StartDatabaseWatch();
    return db.IsOpen();
}

bool RetryTaskDatabaseLoad(ProgramState& state) {
    if (!state.LoadPending) return true;
    Database& db = state.TaskDatabase();
    if (db.IsShutDown()) return true;
    // On the UI thread, every few seconds: the other program's lock is not waited for.
    DataFileFindings found;
    const DataFileProblem problem = OpenAndTellLogSetAside(state, DataPathOf(state), 0, found);
    if (problem == DataFileProblem::kLocked || problem == DataFileProblem::kLogInUse) return false;
    std::fprintf(stderr, "vantorel: data.db is no longer held by another program\n");
    state.LoadPending = false;
    state.LastToldProblem = problem;
    if (problem == DataFileProblem::kNone) {
        state.TaskChangesRefused = false;
    } else {
        TellDataFileProblem(problem, found);
    }
    SettleAndLoad(state, problem, true);
    return true;
}

bool LoadTasks(ProgramState& state) {
    bool idle = false;
    if (!state.LoadingTasks.compare_exchange_strong(idle, true)) return false;
    struct Done {
        ProgramState& s;
        ~Done() { s.LoadingTasks = false; }
    } done{state};

    // The query reads every row before it returns, and nothing here processes events, so no other
    // handler can run a query or change TaskList halfway through the load.
    std::vector<TaskRecord> tasks;
    std::vector<std::string> row_ids;
    // Every row has the same columns: their places are found in the first one.
    std::array<int, kTaskColumnCount> places{};
    int row_id_place = -1;
    bool placed = false;
    TaskRowViews texts;
    const bool read = state.TaskDatabase().ForEachRow("select * from Task", {}, [&](const RowView& row) {
        if (!placed) {
            for (size_t i = 0; i < kTaskColumnCount; ++i) places[i] = row.ColumnIndex(kTaskColumns[i]);
            row_id_place = row.ColumnIndex("id");
            placed = true;
        }
        for (size_t i = 0; i < kTaskColumnCount; ++i) texts[i] = row.Text(places[i]);
        tasks.push_back(ReadTaskRow(texts));
        row_ids.emplace_back(row.Text(row_id_place));
    });
    if (!read) {
        ShowRecordsetNotOpen();
        return false;
    }
    if (!GiveDuplicateIdsFreshOnes(state.TaskDatabase(), tasks, row_ids)) state.TaskChangesRefused = true;
    state.AppendTasks(std::move(tasks));
    state.RequestGridRefresh();
    return true;
}

bool LoadMarketKeysAndReminder(ProgramState& state) {
    Database& db = state.TaskDatabase();
    std::optional<Recordset> keys = QueryTable(db, "select * from Key_access");
    if (!keys) {
        ShowRecordsetNotOpen();
        return false;
    }
    std::optional<std::string> linked_secret_name;
    if (keys->RowCount() != 0) {
        MarketAccount account;
        std::string row_id;
        std::string clear_secret;
        for (keys->NextRow(); !keys->End(); keys->NextRow()) {  // the last row wins
            account.ApiAccessKey = Field(*keys, "Public");
            clear_secret = Field(*keys, "Private");
            account.CurrentExchange = Field(*keys, "Trading_market");
            row_id = keys->FieldText("id");
        }
        keys->Close();
        linked_secret_name = ExchangeSecretName(account.CurrentExchange, account.ApiAccessKey);
        // An account without its secret is not linked: nothing may be signed with an empty key.
        if (auto secret = ResolveMarketSecret(db, row_id, account.CurrentExchange, account.ApiAccessKey,
                                              clear_secret)) {
            account.ApiSecretKey = std::move(*secret);
            state.SetAccount(std::move(account));
        }
    }
    // What a link cut short by a kill left in the secret store.
    RemoveUnusedSecrets(db, linked_secret_name);

    std::optional<Recordset> remind = QueryTable(db, "select * from Remind_set");
    if (!remind) {
        ShowRecordsetNotOpen();
        return false;
    }
    if (remind->RowCount() != 0) {
        SmsSettings sms;
        for (remind->NextRow(); !remind->End(); remind->NextRow()) {
            sms.SmsPhone = Field(*remind, "Phone");
            sms.SmsReminderOn = ParseBoolText(remind->FieldText("isRemind"));
        }
        remind->Close();
        state.SetSms(std::move(sms));
    }
    return true;
}

void KeepDatabaseOpen(ProgramState& state) {
    Database& db = state.TaskDatabase();
    while (!platform::StopRequested() && !db.IsShutDown()) {
        // A load that waits for another program is retried by its own path (RetryTaskDatabaseLoad).
        // Otherwise a closed connection is opened as the start opens it, with the same checks and
        // boxes; a problem already told is not told again.
        if (!state.LoadPending && !db.IsOpen()) {
            DataFileFindings found;
            const DataFileProblem problem = OpenAndTellLogSetAside(state, DataPathOf(state), 0, found);
            if (problem != state.LastToldProblem.exchange(problem) && problem != DataFileProblem::kNone)
                TellDataFileProblem(problem, found);
        }
        WaitWithMessages(kDatabaseWatchSeconds, 1);
    }
}

void DatabaseWatchThreadProc(ProgramState& state) { KeepDatabaseOpen(state); }

bool InsertTaskRow(Database& db, const TaskRecord& task) {
    return db.Execute(kInsertTaskSql, InsertTaskParameters(task));
}

bool UpdateTaskRow(Database& db, const TaskRecord& task) {
    int64_t changes = 0;
    return db.Execute(kUpdateTaskSql, UpdateTaskParameters(task), &changes) && changes > 0;
}

bool DeleteTaskRow(Database& db, int32_t rwid) {
    int64_t changes = 0;
    return db.Execute(kDeleteTaskSql, {std::to_string(rwid)}, &changes) && changes > 0;
}

bool DeleteAllTaskRows(Database& db) { return db.Execute(kDeleteAllTasksSql); }

TaskWriteOutcome ReplaceAndWriteTask(ProgramState& state, const TaskRecord& task, WriteFailure* failure) {
    Database& db = state.TaskDatabase();
    TaskWriteOutcome outcome = TaskWriteOutcome::kNotInList;
    state.EditTaskList([&](std::vector<TaskRecord>& tasks) {
        for (TaskRecord& t : tasks) {
            if (t.rwxx.rwid != task.rwxx.rwid) continue;
            t = task;
            // In a transaction of its own only to learn why it failed: the same one sync.
            bool missing_row = false;
            const bool written = db.Transaction(
                [&](Database& d) {
                    missing_row = !UpdateTaskRow(d, task);
                    return !missing_row;
                },
                failure);
            if (!written && failure && *failure == WriteFailure::kOther && missing_row)
                *failure = WriteFailure::kMissingRow;
            outcome = written ? TaskWriteOutcome::kWritten : TaskWriteOutcome::kRowNotWritten;
            return;
        }
    });
    return outcome;
}

bool WriteTaskRows(ProgramState& state, const std::vector<int32_t>& rwids, WriteFailure* failure,
                   CommitSync sync) {
    bool written = false;
    state.EditTaskList([&](std::vector<TaskRecord>& tasks) {
        // Each task found once, the first of its id as the row's UPDATE finds the first row: a
        // search of the list per id would grow with the square of the tasks.
        std::unordered_map<int32_t, const TaskRecord*> by_id;
        by_id.reserve(tasks.size());
        for (const TaskRecord& t : tasks) by_id.emplace(t.rwxx.rwid, &t);
        written = state.TaskDatabase().Transaction(
            [&](Database& db) {
                for (int32_t rwid : rwids) {
                    const auto task = by_id.find(rwid);
                    if (task == by_id.end()) continue;
                    if (!db.Execute(kUpdateTaskSql, UpdateTaskParameters(*task->second))) return false;
                }
                return true;
            },
            failure, sync);
    });
    return written;
}

bool StoreReminderSettings(Database& db, const std::string& phone, int32_t reminder_on) {
    return db.Transaction([&](Database& d) {
        return d.Execute("DELETE FROM Remind_set") &&
               d.Execute("INSERT INTO Remind_set (Phone, isRemind) VALUES (?, ?)",
                         {phone, BoolToText(reminder_on)});
    });
}

}  // namespace vantorel
