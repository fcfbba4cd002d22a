#include "client/shell/task_settings_save.h"

#include "client/store/flag_texts.h"
#include "client/store/task_store.h"
#include "platform/number_text.h"

namespace vantorel {
namespace {

// The settings both a new and a modified task take from the dialog.
void ApplySettings(const SettingsDraftValues& d, TaskRecord& t) {
    t.rwlx = kRangeTradingType;
    t.ssjg = d.sccjj;
    t.zgwj = d.sccjj;
    t.zdwj = d.sccjj;
    t.sfxzqztj = d.sfxzqztj;
    t.zfz = d.zfz;
    t.sfajg = d.sfajg;
    t.cxcz = d.cxcz;
    t.mcmr = d.mcmr;
    t.mcmc = d.mcmc;
    t.mrcs = d.mrcs;
    t.ymcs = d.ymcs;
    t.sccjj = d.sccjj;
    t.sccjl = d.sccjl;
    t.cjszmc = d.cjszmc;
    t.cjxdmr = d.cjxdmr;
    t.zdgdftmr = d.zdgdftmr;
    t.sfascmrgsd = d.sfascmrgsd;
    t.ascmrslmr = d.ascmrslmr;
    t.mrycqrsj = d.mrycqrsj;
    t.zdcc = d.zdcc;
    t.sfkqjhcbsm = d.sfkqjhcbsm;
    t.zggdhlmc = d.zggdhlmc;
    t.mcycqrsj = d.mcycqrsj;
    t.sfkqjhcbm = d.sfkqjhcbm;
    t.sfdcmrhycmc = d.sfdcmrhycmc;
    t.blcd = d.blcd;
    t.jccjzt = d.jccjzt;
    t.zs = d.zs;
    t.qzzftj = d.qzzftj;
    t.mrxdjglx = d.mrxdjglx;
    t.mcxdjglx = d.mcxdjglx;
    t.zdjsjz = d.zdjsjz;
    t.mrfs = d.mrfs;
    t.mcfs = d.mcfs;
    t.rwxx.jzj_tj = TaskConditionText(d.cjxdmr, d.cjszmc);
}

}  // namespace

std::string TaskConditionText(double cjxdmr, double cjszmc) {
    return "区间交易 跌" + platform::FormatDouble(cjxdmr) + "%买 涨" + platform::FormatDouble(cjszmc) + "%卖";
}

TaskRecord BuildNewTask(const SettingsDraftValues& draft) {
    TaskRecord t;  // every value 0 or empty: gwhl, dwft, cjxx, the time marks
    t.bz = draft.bz;
    t.qjsx = {draft.qjsx.price, 0};
    t.qjxx = {draft.qjxx.price, 0};
    ApplySettings(draft, t);
    t.rwxx.bz_tj = TradingPairText(draft.bz);
    t.rwxx.rwzt = 1;
    t.rwxx.cbj = draft.sccjj;
    t.rwxx.beizhu = kNewTaskRemark;
    return t;
}

void ApplyDraftToModifiedTask(const SettingsDraftValues& draft, TaskRecord& task) {
    ApplySettings(draft, task);
    task.qjsx.price = draft.qjsx.price;
    task.qjxx.price = draft.qjxx.price;
}

bool SamePair(const TradingPair& a, const TradingPair& b) {
    return EqualsIgnoringAsciiCase(a.coin, b.coin) && EqualsIgnoringAsciiCase(a.quote, b.quote);
}

CreateOutcome CommitNewTask(ProgramState& state, TaskRecord& task, const std::function<int32_t()>& draw_id) {
    if (state.TaskChangesRefused.load()) return CreateOutcome::Refused;
    Database& db = state.TaskDatabase();
    CreateOutcome outcome = CreateOutcome::Added;
    state.EditTaskList([&](std::vector<TaskRecord>& tasks) {
        for (const auto& t : tasks) {
            if (SamePair(t.bz, task.bz)) {
                outcome = CreateOutcome::Duplicate;
                return;
            }
        }
        auto id_taken = [&](int32_t id) {
            for (const auto& t : tasks)
                if (t.rwxx.rwid == id) return true;
            return false;
        };
        int32_t id = draw_id();
        while (id_taken(id)) id = draw_id();
        task.rwxx.rwid = id;
        // The worker must never see a task whose row is not stored: insert first, append after.
        if (!InsertTaskRow(db, task)) {
            outcome = CreateOutcome::StoreFailed;
            return;
        }
        tasks.push_back(task);
    });
    return outcome;
}

ModifyOutcome CommitModifiedTask(ProgramState& state, const TaskRecord& task) {
    if (state.TaskChangesRefused.load()) return ModifyOutcome::Refused;
    Database& db = state.TaskDatabase();
    ModifyOutcome outcome = ModifyOutcome::Missing;
    state.EditTaskList([&](std::vector<TaskRecord>& tasks) {
        for (auto& t : tasks) {
            if (t.rwxx.rwid != task.rwxx.rwid) continue;
            if (!UpdateTaskRow(db, task)) {
                outcome = ModifyOutcome::StoreFailed;
                return;
            }
            t = task;
            outcome = ModifyOutcome::Replaced;
            return;
        }
    });
    return outcome;
}

}  // namespace vantorel
