// The engine's live collaborators, in one place for everything that trades: the trading worker's
// passes, flash sells and the market simulator's steps of the program, and the end-to-end tests,
// the kill tests and the pass benchmark, which run what the program runs. An order therefore has
// one path: the step or the sale, the live exchange, and the records of LiveOrderRecords.
//
// EngineEnvironment is what lives as long as the program (the state, the SMS sender, the order
// records, the pauses after refused orders, the exchange factory, the exchanges' request limits).
// An EngineSession is made for one snapshot (an account, the SMS settings, the feedback delay) and
// hands out the services of a step or a sale on it. Its account carries the session's pass reads
// (pass_reads.h): the trading worker's passes begin a pass on them, so the tasks of a pass share
// their balance and price reads; a flash sell or a simulator step begins none and reads afresh.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "client/engine/flash_sell.h"
#include "client/engine/live_collaborators.h"
#include "client/engine/live_order_records.h"
#include "client/engine/step_services.h"
#include "client/engine/trading_worker.h"
#include "client/exchanges/exchange_account.h"
#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/pass_reads.h"
#include "client/store/program_state.h"

namespace engine {

// Makes the exchange one snapshot trades on. Tests put a fake or a wrapper here; empty: the live
// exchange clients (LiveExchange).
using ExchangeFactory = std::function<std::unique_ptr<StepExchange>(const exchanges::ExchangeAccount&)>;

struct EngineEnvironment {
    vantorel::ProgramState& state;
    SmsSender& sms;
    LiveOrderRecords& records;
    ExchangeFactory exchangeFor;
    // The pauses after refused orders of the program; none: each session keeps its own.
    OrderBackoff* backoff = nullptr;
    // The steps' clock; none: the steady clock. Tests put a fake one here.
    TickSource* ticks = nullptr;
    // The exchanges' request limits the sessions' accounts keep (exchange_limits.h); none: those
    // LinkedAccount hands out with the account (the program's). Tests bring their own here.
    exchanges::ExchangeLimitsSet* limits = nullptr;
};

// One snapshot of the linked account, the SMS settings and the order feedback delay.
PassSnapshot TakeSnapshot(vantorel::ProgramState& state);
// The snapshot of a flash sell, which the user waits for: its reads are not tried again after a
// time-out (ExchangeAccount::oneTimeOutPerRead), so a silent exchange costs one time-out per read,
// not three.
PassSnapshot FlashSellSnapshot(PassSnapshot snapshot);

// The collaborators of steps and sales on one snapshot. Made and used on one thread.
class EngineSession {
public:
    EngineSession(const EngineEnvironment& environment, PassSnapshot snapshot);
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    const PassSnapshot& snapshot() const { return m_snapshot; }
    StepExchange& exchange() { return *m_exchange; }
    // A new pass of the trading worker: its steps share their reads until the next one.
    void BeginPass() { m_pass_reads.Begin(); }
    // The services of one step; the index quotes are taken now.
    engine::StepServices StepServices();
    engine::FlashSellServices FlashSellServices();

private:
    EngineEnvironment m_environment;
    // Before the snapshot, whose account points at it.
    exchanges::PassReads m_pass_reads;
    PassSnapshot m_snapshot;
    std::unique_ptr<StepExchange> m_exchange;
    SteadyTicks m_steady_ticks;
    OrderBackoff m_own_backoff;
    PlatformStop m_stop;
    ProgramSound m_sound;
};

// After a pass's steps: the orders in flight on this exchange of the tasks not stepped (`stepped`
// lists those that were) asked about once each; one result per task of TaskList whose orders ended
// (a task deleted meanwhile has only its journal rows written).
std::vector<StepResult> FollowUnsteppedOrders(vantorel::ProgramState& state, const StepServices& services,
                                              const std::vector<int32_t>& stepped);

// The trading worker's collaborators on the live engine: a snapshot per pass, one session kept
// while the passes trade on the same snapshot, the step, the orders in flight of the tasks not
// stepped, and the row writes through the records.
TradingLoopDeps LiveLoopDeps(const EngineEnvironment& environment);

}  // namespace engine
