// A stand-in of the trading client for the updater's tests: the client's own strategy step, order
// path, journal and store, on a worker thread, closing on SIGTERM the way the client does.
//
//   order_client_standin <data folder> <Huobi host> <CA file>
//
// It links the Huobi account "K"/"S", runs one strategy step of a btc_usdt task whose price has
// fallen far enough to buy (the order goes to the exchange at <Huobi host>), and waits for
// SIGTERM; then it stops the worker and joins it, as the client's close does: an order in flight
// runs to its answer and its journal row is written first. It ends with 0 once closed.
#include <signal.h>

#include <cstdio>
#include <string>

#include "client/engine/engine_session.h"
#include "client/engine/live_order_records.h"
#include "client/engine/sms_notice.h"
#include "client/engine/strategy_step.h"
#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/symbol_info.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/managed_thread.h"
#include "platform/settings.h"

namespace {

class NoSms final : public engine::SmsSender {
public:
    void Send(const std::string&, const std::string&) override {}
};

vantorel::TaskRecord BuyingTask() {
    vantorel::TaskRecord task;
    task.bz = {"btc", "usdt"};
    task.rwlx = "区间交易";
    task.qjsx = {10000, 0};
    task.qjxx = {1000, 0};
    task.sccjj = task.zgwj = task.zdwj = 7000;
    task.cjxdmr = 5;
    task.cjszmc = 5;
    task.mcmr = 0.1234;
    task.mrcs = 3;
    task.mrfs = 1;
    task.jccjzt = 1;
    task.mrxdjglx = "限价";
    task.mcxdjglx = "市价";
    task.rwxx.jzj_tj = "条件";
    task.rwxx.rwid = 100001;
    task.rwxx.rwzt = 1;
    return task;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    // SIGTERM is taken by sigwait below, on the main thread only.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);

    platform::MutableSettings().data_dir = argv[1];
    platform::MutableSettings().huobi_host = argv[2];
    platform::MutableSettings().ca_file = argv[3];
    vantorel::ProgramState state(argv[1]);
    if (!vantorel::OpenAndPrepare(state.TaskDatabase(), state.TaskDatabasePath())) return 3;
    state.SetAccount({vantorel::kHuobiName, "K", "S"});
    vantorel::SetGlobals(&state);
    // The exchanges' request limits, as the client keeps them.
    exchanges::ExchangeLimitsSet limits;
    exchanges::SetProgramLimits(&limits);
    exchanges::ResetExchangeState();
    state.OrderFeedbackDelay = 0;
    exchanges::LoadSymbolInfo(exchanges::LinkedAccount());
    exchanges::SetHuobiAccountId("K", "100009");

    // The order is put on record with its task row before it leaves: the row must exist.
    vantorel::TaskRecord task = BuyingTask();
    if (!vantorel::InsertTaskRow(state.TaskDatabase(), task)) return 3;

    NoSms sms;
    engine::LiveOrderRecords records(state);
    platform::ManagedThread worker;
    worker.Start("trading", [&] {
        engine::EngineSession session({state, sms, records, {}}, engine::TakeSnapshot(state));
        task.ssjg = session.exchange().QueryTickerPrice(task.bz);
        engine::RunRangeStrategyStep(task, session.StepServices());
    });
    int sig = 0;
    sigwait(&term, &sig);
    // The client's close: the worker stops and is joined, then the database closes.
    worker.Stop();
    state.TaskDatabase().Shutdown();
    exchanges::SetProgramLimits(nullptr);
    vantorel::SetGlobals(nullptr);
    std::puts("closed");
    return 0;
}
