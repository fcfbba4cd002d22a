// A worker-like pass of 50 tasks against a fake Huobi on loopback (HTTPS, in this process), beside
// the bare requests the pass makes. Each task of the pass: one engine session on a snapshot of the
// live collaborators, the ticker price, one strategy step (its balance read, statistics and texts;
// the prices trigger no trade, as in most passes, so nothing is written). The bare pass makes the same two
// requests per task through the routers and nothing else. Wall time counts: the pass is paced by its
// requests.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "client/engine/engine_session.h"
#include "client/engine/live_order_records.h"
#include "client/engine/strategy_step.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/store/program_state.h"
#include "tests/fake_exchanges/fake_exchanges.h"

namespace {

constexpr int kTasks = 50;

class NoSms final : public engine::SmsSender {
public:
    void Send(const std::string&, const std::string&) override {}
};

struct Setup {
    Setup() : link(vantorel::kHuobiName, "K", "S") {
        huobi.AddKey("K", "S");
        scope.Use(huobi);
        huobi.SetTicker("btcusdt", fakes::FakeTicker{.last = "6500.5"});
        huobi.SetBalances({{"btc", "0.5"}, {"usdt", "10000"}});
        exchanges::SetHuobiAccountId("K", "100009");
        for (int i = 0; i < kTasks; ++i) {
            vantorel::TaskRecord task;
            task.bz = {"btc", "usdt"};
            task.rwlx = "区间交易";
            task.qjsx = {10000, 0};
            task.qjxx = {1000, 0};
            task.sccjj = task.zgwj = task.zdwj = 6400 + i;
            task.cjxdmr = 5;
            task.cjszmc = 5;
            task.mcmr = 0.1;
            task.mrcs = 3;
            task.mrfs = 1;
            task.jccjzt = 1;
            task.mrxdjglx = task.mcxdjglx = "市价";
            task.rwxx.rwid = i + 1;
            tasks.push_back(task);
        }
    }
    fakes::FakeHuobi huobi;
    fakes::FakeExchangeScope scope;
    fakes::LinkedAccount link;
    std::vector<vantorel::TaskRecord> tasks;
    NoSms sms;
    engine::LiveOrderRecords records{link.state()};
};

void BM_PassOf50Tasks(benchmark::State& state) {
    Setup setup;
    for (auto _ : state) {
        for (vantorel::TaskRecord& task : setup.tasks) {
            engine::EngineSession session({setup.link.state(), setup.sms, setup.records, {}},
                                          engine::TakeSnapshot(setup.link.state()));
            task.ssjg = session.exchange().QueryTickerPrice(task.bz);
            benchmark::DoNotOptimize(engine::RunRangeStrategyStep(task, session.StepServices()));
        }
    }
    state.counters["tasks"] = kTasks;
}
BENCHMARK(BM_PassOf50Tasks)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareRequestsOf50Tasks(benchmark::State& state) {
    Setup setup;
    for (auto _ : state) {
        for (const vantorel::TaskRecord& task : setup.tasks) {
            const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
            benchmark::DoNotOptimize(exchanges::QueryTickerPrice(account, task.bz));
            benchmark::DoNotOptimize(exchanges::QueryCoinBalance(account, task.bz));
        }
    }
    state.counters["tasks"] = kTasks;
}
BENCHMARK(BM_BareRequestsOf50Tasks)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
