/*
 * Keeps each task's runs of refused orders per kind in a map guarded by one mutex, and turns them
 * into pauses. Check, Refused, Advanced, Reset and RunsOf each take the lock and first load the
 * runs on record once through the keeper, so they see saved runs after a restart. Refused and
 * Advanced change memory only; the caller writes RunsOf through PauseRowsOf with the order's
 * record, while Reset also deletes through the keeper. DataFilePauses converts between kept runs
 * and data.db rows by the side words in kSideWords.
 */
#include "client/engine/order_backoff.h"

#include <algorithm>
#include <cstdio>

#include "client/store/order_pause_store.h"

namespace engine {

int64_t RefusalPauseMs(int32_t refusals) {
    int64_t pause = kFirstRefusalPauseMs;
    // Doubles once per refusal after the first and stops at the cap, so a long run cannot
    // overflow: 3 refusals give 60000, 120000, 240000 ms; 6 would give 1920000, cut to 1800000.
    // Zero or fewer refusals give the first pause.
    for (int32_t i = 1; i < refusals && pause < kLongestRefusalPauseMs; ++i) pause *= 2;
    return std::min(pause, kLongestRefusalPauseMs);
}

void OrderBackoff::LoadLocked() const {
    if (m_loaded || !m_keeper) return;
    const std::optional<std::vector<KeptPause>> kept = m_keeper->Load();
    // A failed read leaves m_loaded false, so the next call reads again.
    if (!kept) return;
    m_loaded = true;
    // A run of this program wins over the one on record.
    for (const KeptPause& pause : *kept)
        m_runs.try_emplace({pause.rwid, pause.side}, Run{pause.refusals, pause.heldUntilMs});
}

OrderBackoff::Gate OrderBackoff::Check(int32_t rwid, OrderSide side, int64_t now_ms) const {
    std::lock_guard lock(m_mutex);
    LoadLocked();
    const auto run = m_runs.find({rwid, side});
    if (run == m_runs.end()) return Gate::kOpen;
    // A pause kept by a run on an earlier boot (the clock started again) holds at most its length.
    Run& kept = run->second;
    // The clamp also shortens the stored end. Example: 2 refusals held until 9000000 at now 1000
    // become held until 121000. A passed pause gives kRetry but keeps the run, so the next refusal
    // lengthens it.
    kept.heldUntilMs = std::min(kept.heldUntilMs, now_ms + RefusalPauseMs(kept.refusals));
    return now_ms < kept.heldUntilMs ? Gate::kHeld : Gate::kRetry;
}

int64_t OrderBackoff::Refused(int32_t rwid, OrderSide side, int64_t now_ms) {
    std::lock_guard lock(m_mutex);
    LoadLocked();
    // operator[] makes a zeroed run for a first refusal, which the increment turns into 1.
    Run& run = m_runs[{rwid, side}];
    run.refusals += 1;
    const int64_t pause = RefusalPauseMs(run.refusals);
    run.heldUntilMs = now_ms + pause;
    return pause;
}

// Erases all three kinds. When the load failed, rows may be on record though memory held none, so
// it still reports true.
bool OrderBackoff::EraseLocked(int32_t rwid) {
    LoadLocked();
    bool had = false;
    for (const OrderSide side : {OrderSide::Buy, OrderSide::Sell, OrderSide::Clearing})
        had = m_runs.erase({rwid, side}) > 0 || had;
    // Runs that could not be read may still be on record.
    return m_keeper && (had || !m_loaded);
}

bool OrderBackoff::Advanced(int32_t rwid) {
    std::lock_guard lock(m_mutex);
    return EraseLocked(rwid);
}

void OrderBackoff::Reset(int32_t rwid) {
    std::lock_guard lock(m_mutex);
    // EraseLocked is true only with a keeper, so m_keeper is non-null here.
    if (EraseLocked(rwid)) m_keeper->Forget(rwid);
}

std::vector<KeptPause> OrderBackoff::RunsOf(int32_t rwid) const {
    std::lock_guard lock(m_mutex);
    LoadLocked();
    std::vector<KeptPause> runs;
    for (const OrderSide side : {OrderSide::Buy, OrderSide::Sell, OrderSide::Clearing})
        if (const auto run = m_runs.find({rwid, side}); run != m_runs.end())
            runs.push_back({rwid, side, run->second.refusals, run->second.heldUntilMs});
    return runs;
}

namespace {

constexpr std::pair<OrderSide, const char*> kSideWords[] = {
    {OrderSide::Buy, "buy"}, {OrderSide::Sell, "sell"}, {OrderSide::Clearing, "clearing"}};

const char* SideWord(OrderSide side) {
    for (const auto& [kind, word] : kSideWords)
        if (kind == side) return word;
    // A side missing from kSideWords gets an empty word.
    return "";
}

}  // namespace

std::optional<std::vector<KeptPause>> DataFilePauses::Load() {
    const std::optional<std::vector<vantorel::OrderPauseRow>> rows = vantorel::ReadOrderPauses(m_db);
    if (!rows) return std::nullopt;
    std::vector<KeptPause> pauses;
    // Rows whose side matches no word in kSideWords are dropped.
    for (const vantorel::OrderPauseRow& row : *rows)
        for (const auto& [side, word] : kSideWords)
            if (row.side == word) pauses.push_back({row.rwid, side, row.refusals, row.heldUntilMs});
    return pauses;
}

void DataFilePauses::Forget(int32_t rwid) {
    // A failed delete only logs; memory is already cleared, but a restart loads the rows left on
    // record.
    if (!vantorel::DeleteOrderPauses(m_db, rwid))
        std::fprintf(stderr, "task %d: its pauses not deleted from data.db, a restart may wait them out\n",
                     rwid);
}

vantorel::TaskPauseRows PauseRowsOf(int32_t rwid, const std::vector<KeptPause>& runs) {
    vantorel::TaskPauseRows rows{rwid, {}};
    for (const KeptPause& run : runs)
        rows.rows.push_back({run.rwid, SideWord(run.side), run.refusals, run.heldUntilMs});
    return rows;
}

}  // namespace engine
