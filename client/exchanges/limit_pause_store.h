// The pauses after rate-limit answers kept in data.db (table Limit_pause, one row per exchange and
// endpoint group, created when missing so an older data.db takes it), so a restart during a ban
// or a long Retry-After sends nothing before it ends: Binance lengthens a ban for requests made
// during it. Any thread: the connection has its own lock.
#pragma once

#include "client/exchanges/exchange_limits.h"
#include "client/store/database.h"

namespace exchanges {

class DatabasePauseStore final : public LimitPauseStore {
public:
    explicit DatabasePauseStore(vantorel::Database& db) : m_db(db) {}
    // nullopt while data.db is not open.
    std::optional<std::vector<SavedPause>> Load(const std::string& exchange) override;
    void Save(const std::string& exchange, const SavedPause& pause) override;

private:
    vantorel::Database& m_db;
};

}  // namespace exchanges
