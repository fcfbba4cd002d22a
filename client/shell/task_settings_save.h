// What the OK button of TaskSettingsDialog stores, apart from its widgets: a new range-trading task
// built from the staged values, the changes a modified task takes, and the commits that put a task
// into TaskList and data.db together.
//
// A commit changes TaskList only when its row is in data.db: a task never trades in memory while
// its row is missing. The create commit tests for a duplicate pair, draws the id, inserts the row
// and appends the task in one step under the task list's lock, so the trading worker never sees a
// half-added task and no second task with the same pair or id can slip in between.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/shell/task_settings_values.h"
#include "client/store/program_state.h"
#include "client/store/task_record.h"

namespace vantorel {

inline constexpr const char* kNewTaskRemark = "等待买入";

// "区间交易 跌" + cjxdmr + "%买 涨" + cjszmc + "%卖", the numbers in "%.13g" form.
std::string TaskConditionText(double cjxdmr, double cjszmc);

// A new running task from the staged values: pair, bounds (crossed 0), settings, the typed last
// trade price as ssjg, zgwj, zdwj and cost price, the condition text and the remark "等待买入";
// every other value 0 or empty. Its id and coin position are set by the caller.
TaskRecord BuildNewTask(const SettingsDraftValues& draft);

// Writes the staged settings into an existing task: rwlx, ssjg/zgwj/zdwj (the typed last trade
// price), the bound prices (their crossed flags stay), every setting of the dialog, sccjl and the
// condition text. The pair, gwhl, dwft, cjxx, the time marks and the rest of the TaskState stay.
void ApplyDraftToModifiedTask(const SettingsDraftValues& draft, TaskRecord& task);

// True when the two pairs trade the same market: coin and quote equal without regard to ASCII
// letter case.
bool SamePair(const TradingPair& a, const TradingPair& b);

// Refused: the tasks were not loaded at start (ProgramState::TaskChangesRefused); nothing changes.
enum class CreateOutcome { Added, Duplicate, StoreFailed, Refused };

// Adds `task` as a new task: refused as Duplicate when a task of TaskList has the same pair
// (SamePair); otherwise draws an id with `draw_id` until it differs from every task's id, sets
// it into task.rwxx.rwid, inserts the row and, only when the row is stored, appends a copy of the
// task to TaskList. Neither waits nor processes events. Lock order: the task list, then the
// database (nothing takes them the other way round).
CreateOutcome CommitNewTask(ProgramState& state, TaskRecord& task,
                            const std::function<int32_t()>& draw_id = DrawRandomTaskId);

enum class ModifyOutcome { Replaced, Missing, StoreFailed, Refused };

// Replaces the first task of TaskList whose id is task.rwxx.rwid by `task`, once its row is
// updated in data.db. Missing when no task has that id (nothing is written); StoreFailed when the
// UPDATE failed (TaskList unchanged).
ModifyOutcome CommitModifiedTask(ProgramState& state, const TaskRecord& task);

}  // namespace vantorel
