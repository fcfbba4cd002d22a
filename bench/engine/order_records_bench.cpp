// What putting orders on record before they leave costs, on a data.db on disk (a folder under the
// system's temporary directory; SQLite's default rollback journal with synchronous FULL, so every
// commit waits for the disk).
//
// One step that buys, on the scripted exchange of the engine tests, with the rows it leaves:
//   BM_OrderStepOldWrites        the writes of before: the journal row, then the worker's task row
//                                (two commits)
//   BM_OrderStepWriteAhead       the order on record before it leaves, then its outcome with the
//                                task row; the worker writes the row again only when the step
//                                changed what it decides on after the outcome (two commits)
//   BM_OrderStepWriteAheadConfirmed  the same with fill confirmation: the accepted order's id goes
//                                with the outcome, after its state read (two commits)
// And the worker's row write of a step without an order, as before (a bare UPDATE) and now (in a
// transaction of its own, to learn why it failed): BM_TaskRowWriteBefore, BM_TaskRowWriteNow.
#include <benchmark/benchmark.h>

#include "client/engine/live_order_records.h"
#include "client/engine/strategy_step.h"
#include "client/engine/trading_worker.h"
#include "client/store/journal_store.h"
#include "client/store/task_store.h"
#include "tests/engine/step_fixture.h"
#include "tests/support/temp_data_folder.h"

namespace {

using enginetest::BaseTask;
using enginetest::StepBench;

struct DiskSetup {
    DiskSetup() {
        task = BaseTask();
        vantorel::InsertTaskRow(data.state().TaskDatabase(), task);
        data.state().AppendTask(task);
    }
    vantorel::Database& db() { return data.state().TaskDatabase(); }
    vantorel::test_support::TempDataFolder data;
    vantorel::TaskRecord task;
};

void BM_OrderStepOldWrites(benchmark::State& state) {
    DiskSetup disk;
    StepBench bench;
    for (auto _ : state) {
        vantorel::TaskRecord task = disk.task;
        const engine::StepResult result = bench.Step(task, 7.2);
        vantorel::InsertJournalRow(disk.db(), bench.journal.rows.at(0));
        vantorel::UpdateTaskRow(disk.db(), result.task);
        bench.journal.Clear();
        bench.exchange.orders.clear();
    }
}
BENCHMARK(BM_OrderStepOldWrites)->UseRealTime()->Unit(benchmark::kMillisecond);

void OrderStepWriteAhead(benchmark::State& state, int32_t confirm) {
    DiskSetup disk;
    engine::LiveOrderRecords records(disk.data.state());
    StepBench bench;
    const engine::StepServices base = bench.Services();
    const engine::StepServices services{base.exchange, base.ticks, base.stop,        base.sound,
                                        base.sms,      records,    base.indexQuotes, base.settings};
    for (auto _ : state) {
        vantorel::TaskRecord task = disk.task;
        task.jccjzt = confirm;
        task.ssjg = 7.2;
        const engine::StepResult result = engine::RunRangeStrategyStep(task, services);
        // As the worker: the row again only when the step decided something after the outcome.
        if (engine::MustStore(result)) records.StoreTask(result.task, true);
        bench.exchange.orders.clear();
    }
}
void BM_OrderStepWriteAhead(benchmark::State& state) { OrderStepWriteAhead(state, 0); }
void BM_OrderStepWriteAheadConfirmed(benchmark::State& state) { OrderStepWriteAhead(state, 1); }
BENCHMARK(BM_OrderStepWriteAhead)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderStepWriteAheadConfirmed)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TaskRowWriteBefore(benchmark::State& state) {
    DiskSetup disk;
    vantorel::TaskRecord task = disk.task;
    for (auto _ : state) {
        task.ssjg += 1;  // a row that changes, as a pass's price does
        // ReplaceAndWriteTask as it was: the list and a bare UPDATE under the list's lock.
        disk.data.state().EditTaskList([&](std::vector<vantorel::TaskRecord>& tasks) {
            tasks.front() = task;
            vantorel::UpdateTaskRow(disk.db(), task);
        });
    }
}
BENCHMARK(BM_TaskRowWriteBefore)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TaskRowWriteNow(benchmark::State& state) {
    DiskSetup disk;
    vantorel::TaskRecord task = disk.task;
    for (auto _ : state) {
        task.ssjg += 1;
        vantorel::ReplaceAndWriteTask(disk.data.state(), task);
    }
}
BENCHMARK(BM_TaskRowWriteNow)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
