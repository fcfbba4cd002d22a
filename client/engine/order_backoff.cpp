#include "client/engine/order_backoff.h"

#include <algorithm>

namespace engine {

int64_t RefusalPauseMs(int32_t refusals) {
    int64_t pause = kFirstRefusalPauseMs;
    for (int32_t i = 1; i < refusals && pause < kLongestRefusalPauseMs; ++i) pause *= 2;
    return std::min(pause, kLongestRefusalPauseMs);
}

OrderBackoff::Gate OrderBackoff::Check(int32_t rwid, OrderSide side, int64_t now_ms) const {
    std::lock_guard lock(m_mutex);
    const auto run = m_runs.find({rwid, side});
    if (run == m_runs.end()) return Gate::kOpen;
    return now_ms < run->second.heldUntilMs ? Gate::kHeld : Gate::kRetry;
}

void OrderBackoff::Refused(int32_t rwid, OrderSide side, int64_t now_ms) {
    std::lock_guard lock(m_mutex);
    Run& run = m_runs[{rwid, side}];
    run.refusals += 1;
    run.heldUntilMs = now_ms + RefusalPauseMs(run.refusals);
}

void OrderBackoff::Reset(int32_t rwid) {
    std::lock_guard lock(m_mutex);
    m_runs.erase({rwid, OrderSide::Buy});
    m_runs.erase({rwid, OrderSide::Sell});
    m_runs.erase({rwid, OrderSide::Clearing});
}

}  // namespace engine
