/*
 * Ties the trading loop to one exchange connection for each set of pass settings. TakeSnapshot
 * reads the linked account and the settings a pass needs. An EngineSession built from such a
 * snapshot owns the exchange and its own ticks and backoff, and hands out the service bundles for
 * strategy steps and flash sales. LiveLoopDeps builds the loop's callbacks around one shared
 * session slot, and replaces the session when a snapshot differs in account or settings.
 * FollowUnsteppedOrders lets the orders of tasks not stepped in a pass still learn how they ended.
 */
#include "client/engine/engine_session.h"

#include <algorithm>
#include <utility>

#include "client/engine/live_exchange.h"
#include "client/engine/order_life.h"
#include "client/engine/strategy_step.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"

namespace engine {

PassSnapshot TakeSnapshot(vantorel::ProgramState& state) {
    const vantorel::SmsSettings sms = state.Sms();
    PassSnapshot snapshot;
    snapshot.account = exchanges::LinkedAccount();
    // An atomic load, so a change made while a pass runs is seen only by the next snapshot.
    snapshot.settings.OrderFeedbackDelay = state.OrderFeedbackDelay.load();
    snapshot.settings.SmsReminderOn = sms.SmsReminderOn;
    snapshot.settings.SmsPhone = sms.SmsPhone;
    return snapshot;
}

PassSnapshot FlashSellSnapshot(PassSnapshot snapshot) {
    // Changes only the copy handed in; the caller's snapshot keeps its own flag.
    snapshot.account.oneTimeOutPerRead = true;
    return snapshot;
}

namespace {

// The snapshot with the environment's limits and the session's pass reads in its account.
PassSnapshot ForSession(const EngineEnvironment& environment, exchanges::PassReads& pass_reads,
                        PassSnapshot snapshot) {
    // When the environment has limits, they are looked up by exchange; otherwise the account keeps
    // what LinkedAccount gave.
    if (environment.limits) snapshot.account.limits = environment.limits->Of(snapshot.account.exchange);
    // The account points at the session's pass reads, so it must not outlive the session.
    snapshot.account.passReads = &pass_reads;
    return snapshot;
}

}  // namespace

// An environment can supply the exchange through exchangeFor; otherwise a LiveExchange is made on
// the session's account, which already carries the limits and pass reads.
EngineSession::EngineSession(const EngineEnvironment& environment, PassSnapshot snapshot)
    : m_environment(environment),
      m_snapshot(ForSession(environment, m_pass_reads, std::move(snapshot))),
      m_exchange(environment.exchangeFor ? environment.exchangeFor(m_snapshot.account)
                                         : std::make_unique<LiveExchange>(m_snapshot.account)) {}

engine::StepServices EngineSession::StepServices() {
    // The environment's ticks and backoff take precedence over the session's own. Either way the
    // services refer into the session or the environment, so they must not outlive them.
    return {*m_exchange,
            m_environment.ticks ? *m_environment.ticks : m_steady_ticks,
            m_stop,
            m_sound,
            m_environment.sms,
            m_environment.records,
            exchanges::IndexQuotes(),
            m_snapshot.settings,
            m_environment.backoff ? m_environment.backoff : &m_own_backoff};
}

engine::FlashSellServices EngineSession::FlashSellServices() {
    return {*m_exchange, m_stop, m_environment.records, m_snapshot.settings.OrderFeedbackDelay};
}

std::vector<StepResult> FollowUnsteppedOrders(vantorel::ProgramState& state, const StepServices& services,
                                              const std::vector<int32_t>& stepped) {
    const std::string market = services.exchange.Market();
    std::vector<int32_t> waiting;
    // Each task is listed once however many orders it has in flight on this market, and tasks
    // stepped in this pass are left out.
    for (const vantorel::PendingOrder& order : services.records.OrdersInFlight()) {
        const auto listed = [&](const std::vector<int32_t>& ids) {
            return std::find(ids.begin(), ids.end(), order.rwid) != ids.end();
        };
        if (order.market == market && !listed(stepped) && !listed(waiting)) waiting.push_back(order.rwid);
    }
    std::vector<StepResult> results;
    for (const int32_t rwid : waiting) {
        std::optional<vantorel::TaskRecord> task = state.FindTask(rwid);
        if (!task) {
            // A task deleted meanwhile: its journal row still learns how the order ended.
            FollowOrders(OrderServicesOf(services), rwid, nullptr);
            continue;
        }
        StepResult result = FollowTaskOrders(*task, services);
        // Only results the loop must keep, or whose records failed to write, are returned.
        if (MustKeep(result) || result.recordsFailed) results.push_back(std::move(result));
    }
    return results;
}

TradingLoopDeps LiveLoopDeps(const EngineEnvironment& environment) {
    // One session per snapshot, kept while the passes trade on the same one (a relink or new SMS
    // settings make the next pass's session).
    auto session = std::make_shared<std::unique_ptr<EngineSession>>();
    auto session_for = [session, environment](const PassSnapshot& snapshot) -> EngineSession& {
        // A match on the account and the three copied settings reuses the session; any difference
        // makes a new one and drops the old exchange.
        const bool same =
            *session && (*session)->snapshot().account == snapshot.account &&
            (*session)->snapshot().settings.OrderFeedbackDelay == snapshot.settings.OrderFeedbackDelay &&
            (*session)->snapshot().settings.SmsReminderOn == snapshot.settings.SmsReminderOn &&
            (*session)->snapshot().settings.SmsPhone == snapshot.settings.SmsPhone;
        if (!same) *session = std::make_unique<EngineSession>(environment, snapshot);
        return **session;
    };
    vantorel::ProgramState& state = environment.state;
    // The callbacks hold references to state and records, so both must outlive the returned deps.
    LiveOrderRecords& records = environment.records;
    TradingLoopDeps deps;
    deps.snapshot = [&state, session_for] {
        PassSnapshot snapshot = TakeSnapshot(state);
        // Each pass's tasks share one balance answer per account and one price per pair.
        session_for(snapshot).BeginPass();
        return snapshot;
    };
    deps.price = [session_for](const vantorel::TaskRecord& task, const PassSnapshot& snapshot) {
        return session_for(snapshot).exchange().QueryTickerPrice(task.bz);
    };
    deps.step = [session_for](vantorel::TaskRecord& task, const PassSnapshot& snapshot) {
        return RunRangeStrategyStep(task, session_for(snapshot).StepServices());
    };
    deps.store = [&records](const vantorel::TaskRecord& task, bool ordered) {
        return records.StoreTask(task, ordered);
    };
    deps.keep = [&state](const vantorel::TaskRecord& task) { state.ReplaceTask(task); };
    deps.writeRows = [&records](const std::vector<int32_t>& rwids) { records.WriteTaskRows(rwids); };
    deps.follow = [session_for, &state](const PassSnapshot& snapshot, const std::vector<int32_t>& stepped) {
        return FollowUnsteppedOrders(state, session_for(snapshot).StepServices(), stepped);
    };
    deps.refreshGrid = [&state] { state.RequestGridRefresh(); };
    return deps;
}

}  // namespace engine
