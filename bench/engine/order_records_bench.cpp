// What putting orders on record before they leave costs, on a data.db on disk (a folder under the
// system's temporary directory, opened as the client opens it: the write-ahead log, synced at every
// commit). SQLite's syncs are counted through a pass-through file system
// (tests/support/power_cut_vfs.h) and printed per step (`syncs`).
//
// One step that buys, on the scripted exchange of the engine tests, with the rows it leaves. The
// exchange fills the order at once: the holding read after it has the coin bought, so the task
// row the step leaves differs from the one its outcome wrote, as at a real exchange.
//   BM_OrderStepOldWrites        the writes of before: the journal row, then the worker's task row
//                                (two commits)
//   BM_OrderStepWriteAhead       the order on record before it leaves, then its outcome with the
//                                task row; then the task row as the worker writes it: at once when
//                                the step changed what it decides on after the outcome, otherwise
//                                at the end of the pass (here a pass of this one task), with the
//                                holding read after the fill (three commits)
//   BM_OrderStepWriteAheadConfirmed  the same with fill confirmation: the accepted order's id goes
//                                with the outcome, after its state read (three commits)
// And the worker's row write of a step without an order, as before (a bare UPDATE) and now (in a
// transaction of its own, to learn why it failed): BM_TaskRowWriteBefore, BM_TaskRowWriteNow.
#include <benchmark/benchmark.h>

#include "client/engine/live_order_records.h"
#include "client/engine/strategy_step.h"
#include "client/engine/trading_worker.h"
#include "client/store/journal_store.h"
#include "client/store/task_store.h"
#include "tests/engine/step_fixture.h"
#include "tests/support/power_cut_vfs.h"
#include "tests/support/temp_data_folder.h"

namespace {

using enginetest::BaseTask;
using enginetest::StepBench;

// The syncs SQLite asked for since the last call.
int64_t SyncsSince(int64_t& last) {
    const int64_t now = vantorel::test_support::SyncsSoFar().total();
    const int64_t since = now - last;
    last = now;
    return since;
}

struct DiskSetup {
    DiskSetup() {
        task = BaseTask();
        vantorel::InsertTaskRow(data.state().TaskDatabase(), task);
        data.state().AppendTask(task);
    }
    vantorel::Database& db() { return data.state().TaskDatabase(); }
    // Before data.db is opened: every SQLite file goes through it.
    bool vfs = (vantorel::test_support::InstallPowerCutVfs(false), true);
    vantorel::test_support::TempDataFolder data;
    vantorel::TaskRecord task;
};

// A price that buys, a cent away from the last step's, so each row written changes as it does
// between real passes (a row written again unchanged costs SQLite no page and no sync).
double BuyingPrice(int64_t& steps) { return ++steps % 2 ? 7.2 : 7.19; }

// The scripted exchange fills each order at once: the next balance read has one coin more.
void FillOrders(StepBench& bench) {
    bench.exchange.on_order = [&bench] {
        vantorel::PositionQuantity& held = *bench.exchange.holding;
        held = enginetest::Holding(held.available + 1);
    };
}

void BM_OrderStepOldWrites(benchmark::State& state) {
    DiskSetup disk;
    StepBench bench;
    FillOrders(bench);
    int64_t syncs = 0, last = 0, steps = 0;
    SyncsSince(last);
    for (auto _ : state) {
        bench.exchange.holding = enginetest::Holding(0);
        vantorel::TaskRecord task = disk.task;
        const engine::StepResult result = bench.Step(task, BuyingPrice(steps));
        vantorel::InsertJournalRow(disk.db(), bench.journal.rows.at(0));
        vantorel::UpdateTaskRow(disk.db(), result.task);
        bench.journal.Clear();
        bench.exchange.orders.clear();
        syncs += SyncsSince(last);
    }
    state.counters["syncs"] = static_cast<double>(syncs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OrderStepOldWrites)->UseRealTime()->Unit(benchmark::kMillisecond);

void OrderStepWriteAhead(benchmark::State& state, int32_t confirm) {
    DiskSetup disk;
    engine::LiveOrderRecords records(disk.data.state());
    StepBench bench;
    FillOrders(bench);
    const engine::StepServices base = bench.Services();
    const engine::StepServices services{base.exchange, base.ticks, base.stop,        base.sound,
                                        base.sms,      records,    base.indexQuotes, base.settings};
    // With fill confirmation the order is read filled in the next pass (its ending the third commit).
    bench.exchange.state = exchanges::OrderState::Read(exchanges::OrderState::Kind::Filled, "filled", "");
    int64_t syncs = 0, last = 0, unwritten = 0, steps = 0, ordersPlaced = 0;
    SyncsSince(last);
    for (auto _ : state) {
        bench.exchange.holding = enginetest::Holding(0);
        vantorel::TaskRecord task = disk.task;
        task.jccjzt = confirm;
        task.ssjg = BuyingPrice(steps);
        const engine::StepResult result = engine::RunRangeStrategyStep(task, services);
        // As the worker: the row at once when the step decided something after the outcome,
        // otherwise with the pass's other rows at its end (a pass of this one task).
        if (engine::MustStore(result)) {
            records.StoreTask(result.task, true);
        } else {
            disk.data.state().ReplaceTask(result.task);
            if (!records.WriteTaskRows({result.task.rwxx.rwid})) ++unwritten;
        }
        if (confirm) {
            // The next pass, after the feedback delay: the state read ends the order with its
            // record, so the next iteration's task has none in flight and orders again.
            bench.ticks.now += static_cast<int64_t>(bench.settings.OrderFeedbackDelay) * 1000;
            vantorel::TaskRecord followed = result.task;
            engine::FollowTaskOrders(followed, services);
        }
        ordersPlaced += static_cast<int64_t>(bench.exchange.orders.size());
        bench.exchange.orders.clear();
        syncs += SyncsSince(last);
    }
    if (unwritten > 0) state.SkipWithError("a task row was not written");
    state.counters["orders"] = static_cast<double>(ordersPlaced) / static_cast<double>(state.iterations());
    state.counters["syncs"] = static_cast<double>(syncs) / static_cast<double>(state.iterations());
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
