// The exchanges' pauses kept in data.db: the LimitPauseStore (exchange_limits.h) that the program's
// limits keep their pauses in, over the store's Limit_pause table (client/store/limit_pause_store.h),
// so a restart during a ban or a long Retry-After sends nothing before it ends: Binance lengthens a
// ban for requests made during it. Any thread: the connection has its own lock.
#pragma once

#include "client/exchanges/exchange_limits.h"
#include "client/store/database.h"

namespace exchanges {

class DatabasePauseStore final : public LimitPauseStore {
public:
    explicit DatabasePauseStore(vantorel::Database& db) : m_db(db) {}
    // nullopt while data.db is not open. A row naming no endpoint group this client knows is skipped.
    std::optional<std::vector<SavedPause>> Load(const std::string& exchange) override;
    // A pause that cannot be kept still holds for this run.
    void Save(const std::string& exchange, const SavedPause& pause) override;

private:
    vantorel::Database& m_db;
};

}  // namespace exchanges
