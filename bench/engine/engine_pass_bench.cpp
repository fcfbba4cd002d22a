// The trading worker's pass over 50 running tasks against a fake Huobi on loopback (HTTPS, in this
// process), with the rows it writes, beside the bare requests the pass makes. The pass is the
// worker's own (RunTradingPass on the live collaborators): per task the ticker price, one strategy
// step and the task's row written to data.db. The bare pass makes the same requests through the
// routers and nothing else. Wall time counts: the pass is paced by its requests.
//
//   BM_PassOf50Tasks          the prices trigger no trade (most passes): ticker, balance, the row
//   BM_PassOf50TasksBuying    every task buys at market and waits for the fill: ticker, balance, the
//                             order on record before it leaves, the order, the order's state, its
//                             outcome on record, the balance again, the row
// Each iteration makes the bare requests of the pass, then the pass, and prints both and their ratio.
//
// Argument 0: data.db in memory (/dev/shm): the client's own work. 1: data.db on disk (the system's
// temporary folder; SQLite's rollback journal with synchronous FULL): what waiting for the disk at
// each commit adds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "client/engine/engine_session.h"
#include "client/engine/live_order_records.h"
#include "client/engine/trading_worker.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/number_text.h"
#include "tests/fake_exchanges/fake_exchanges.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTasks = 50;
constexpr double kLastTrade = 6600;  // the tasks' last trade price
constexpr double kNoTrade = 6500.5;  // 1.5 % below it: no buy
constexpr double kBuy = 6200.5;      // 6 % below it: every task buys

class NoSms final : public engine::SmsSender {
public:
    void Send(const std::string&, const std::string&) override {}
};

// The folder of data.db: in memory or on disk.
fs::path DataFolder(bool on_disk) {
    const fs::path base = on_disk ? fs::temp_directory_path() : fs::path("/dev/shm");
    return base / ("vantorel-pass-bench-" + std::to_string(getpid()));
}

struct Setup {
    explicit Setup(bool on_disk, double price) : folder(DataFolder(on_disk)) {
        huobi.AddKey("K", "S");
        scope.Use(huobi);
        huobi.SetTicker("btcusdt", fakes::FakeTicker{.last = platform::FormatDouble(price)});
        huobi.SetBalances({{"btc", "0.5"}, {"usdt", "100000"}});
        huobi.AddSymbol({.base = "btc", .quote = "usdt"});
        huobi.SetNewOrderStates({"filled"});
        exchanges::SetHuobiAccountId("K", "100009");
        vantorel::ProgramState& state = link.state();
        state.OrderFeedbackDelay = 0;
        state.AutoTradingOn = 1;
        fs::remove_all(folder);
        fs::create_directories(folder);
        ok = vantorel::OpenAndPrepare(state.TaskDatabase(), (folder / "data.db").string());
        for (int i = 0; i < kTasks; ++i) {
            vantorel::TaskRecord task;
            task.bz = {"btc", "usdt"};
            task.rwlx = vantorel::kRangeTradingType;
            task.rwxx.rwzt = 1;
            task.rwxx.rwid = i + 1;
            task.qjsx = {10000, 0};
            task.qjxx = {1000, 0};
            task.sccjj = task.zgwj = task.zdwj = kLastTrade;
            task.cjxdmr = 5;
            task.cjszmc = 5;
            task.mcmr = 10;
            task.mrcs = 1000;
            task.mrfs = 1;
            task.jccjzt = 1;
            task.mrxdjglx = task.mcxdjglx = "市价";
            ok = ok && vantorel::InsertTaskRow(state.TaskDatabase(), task);
            tasks.push_back(task);
        }
        state.AppendTasks(tasks);
    }
    ~Setup() {
        link.state().TaskDatabase().Shutdown();
        fs::remove_all(folder);
    }
    // Every task as it was before the pass, so each pass makes the same steps, and a price a cent
    // away from the last pass's, so each row written changes as it does between real passes.
    double Reset(double price) {
        link.state().EditTaskList([&](std::vector<vantorel::TaskRecord>& list) { list = tasks; });
        const double moved = price + 0.01 * static_cast<double>(++passes % 2);
        huobi.SetTicker("btcusdt", fakes::FakeTicker{.last = platform::FormatDouble(moved)});
        return moved;
    }
    int64_t passes = 0;

    fs::path folder;
    fakes::FakeHuobi huobi;
    fakes::FakeExchangeScope scope;
    fakes::LinkedAccount link{vantorel::kHuobiName, "K", "S"};
    std::vector<vantorel::TaskRecord> tasks;
    NoSms sms;
    engine::LiveOrderRecords records{link.state()};
    bool ok = false;
};

// The same requests as the worker's pass, through the routers, and nothing else.
__attribute__((noinline)) void BarePass(const Setup& setup, bool buying) {
    for (const vantorel::TaskRecord& task : setup.tasks) {
        const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
        benchmark::DoNotOptimize(exchanges::QueryTickerPrice(account, task.bz));
        benchmark::DoNotOptimize(exchanges::QueryCoinBalance(account, task.bz));
        if (!buying) continue;
        const exchanges::OrderOutcome order = exchanges::PlaceOrderOutcome(account, "buy-market", "10", "", task);
        benchmark::DoNotOptimize(exchanges::ReadOrderState(account, order.orderId, task.bz));
        benchmark::DoNotOptimize(exchanges::QueryCoinBalance(account, task.bz));
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The bare requests and the worker's pass take turns, so a machine whose speed drifts slows both
// alike: the row's time is the pass's median, ratio_median the median of the pairs' ratios.
void PassBesideItsRequests(benchmark::State& state, bool buying) {
    using Clock = std::chrono::steady_clock;
    const double price = buying ? kBuy : kNoTrade;
    Setup setup(state.range(0) == 1, price);
    if (!setup.ok) state.SkipWithError("data.db could not be made");
    const engine::TradingLoopDeps deps =
        engine::LiveLoopDeps({setup.link.state(), setup.sms, setup.records, {}});
    std::vector<double> bare_ms, pass_ms, ratios;
    double seen = price;
    for (auto _ : state) {
        seen = setup.Reset(price);
        const auto start = Clock::now();
        BarePass(setup, buying);
        const auto middle = Clock::now();
        engine::RunTradingPass(setup.link.state(), deps);
        const auto end = Clock::now();
        bare_ms.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        pass_ms.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        ratios.push_back(pass_ms.back() / bare_ms.back());
        state.SetIterationTime(pass_ms.back() / 1e3);
    }
    // The pass wrote its rows: the last one holds the price it saw.
    vantorel::Recordset row = setup.link.state().TaskDatabase().Query("SELECT ssjg FROM Task WHERE rwid = ?",
                                                                      {std::to_string(kTasks)});
    row.RewindAndCount();
    row.NextRow();
    if (platform::ParseLeadingNumber(row.FieldText("ssjg")) != seen) state.SkipWithError("the rows were not written");
    state.counters["bare_ms"] = Median(bare_ms);
    state.counters["pass_ms"] = Median(pass_ms);
    state.counters["ratio_median"] = Median(ratios);
    state.counters["orders_per_pass"] =
        static_cast<double>(setup.huobi.Orders().size()) / static_cast<double>(state.iterations()) / 2;
}

void BM_PassOf50Tasks(benchmark::State& state) { PassBesideItsRequests(state, false); }
BENCHMARK(BM_PassOf50Tasks)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_PassOf50TasksBuying(benchmark::State& state) { PassBesideItsRequests(state, true); }
BENCHMARK(BM_PassOf50TasksBuying)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
