// One strategy step's own CPU cost: everything but the network, on the scripted exchange of the
// tests (answers from memory, waits that only move a fake clock). Each case steps a copy of one
// task at one price, the way the worker steps a task once per pass.
#include <benchmark/benchmark.h>

#include "client/engine/strategy_step.h"
#include "tests/engine/step_fixture.h"

namespace {

using enginetest::BaseTask;
using enginetest::StepBench;

// A step inside the range that trades nothing: balance read, statistics, display texts.
void BM_StepInsideNoTrade(benchmark::State& state) {
    StepBench bench;
    bench.exchange.holding = vantorel::PositionQuantity{3, 0, 3};
    const vantorel::TaskRecord base = BaseTask();
    for (auto _ : state) {
        vantorel::TaskRecord task = base;
        benchmark::DoNotOptimize(bench.Step(task, 8.4));
    }
}
BENCHMARK(BM_StepInsideNoTrade);

// A step that buys: SMS notice handed over, sound, order, fill confirmation, journal row, balance
// read again.
void BM_StepWithConfirmedBuy(benchmark::State& state) {
    StepBench bench;
    bench.settings.SmsReminderOn = 1;
    const vantorel::TaskRecord base = BaseTask();
    for (auto _ : state) {
        vantorel::TaskRecord task = base;
        benchmark::DoNotOptimize(bench.Step(task, 7.2));
        state.PauseTiming();
        bench.exchange.orders.clear();
        bench.exchange.state_queries.clear();
        bench.journal.Clear();
        bench.sms.sent.clear();
        bench.sound.played.clear();
        bench.stop.waits.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StepWithConfirmedBuy);

// A step above the range that clears the holding.
void BM_StepClearingAboveRange(benchmark::State& state) {
    StepBench bench;
    bench.exchange.holding = vantorel::PositionQuantity{3, 0, 3};
    vantorel::TaskRecord base = BaseTask();
    base.cxcz = 1;
    for (auto _ : state) {
        vantorel::TaskRecord task = base;
        benchmark::DoNotOptimize(bench.Step(task, 11));
        state.PauseTiming();
        bench.exchange.orders.clear();
        bench.journal.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StepClearingAboveRange);

}  // namespace

BENCHMARK_MAIN();
