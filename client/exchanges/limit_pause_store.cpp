// Pauses kept in data.db. See limit_pause_store.h.
#include "client/exchanges/limit_pause_store.h"

#include <charconv>

namespace exchanges {
namespace {

constexpr const char* kCreateSql =
    "CREATE TABLE IF NOT EXISTS Limit_pause( market TEXT NOT NULL, endpoint TEXT NOT NULL, until_ms TEXT, "
    "ban TEXT, PRIMARY KEY (market, endpoint) )";
constexpr const char* kSaveSql =
    "INSERT OR REPLACE INTO Limit_pause (market, endpoint, until_ms, ban) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kLoadSql = "SELECT endpoint, until_ms, ban FROM Limit_pause WHERE market = ?1";

// The endpoint column: the group's number, "" for the whole exchange.
std::string EndpointText(const std::optional<EndpointGroup>& group) {
    return group ? std::to_string(static_cast<int>(*group)) : std::string();
}

}  // namespace

std::optional<std::vector<SavedPause>> DatabasePauseStore::Load(const std::string& exchange) {
    if (!m_db.IsOpen() || !m_db.Execute(kCreateSql)) return std::nullopt;
    std::vector<SavedPause> pauses;
    const bool read = m_db.ForEachRow(kLoadSql, {exchange}, [&](const vantorel::RowView& row) {
        const std::string_view endpoint = row.Text(0);
        const std::string_view until = row.Text(1);
        int64_t ms = 0;
        if (std::from_chars(until.data(), until.data() + until.size(), ms).ec != std::errc()) return;
        SavedPause pause;
        if (!endpoint.empty()) {
            int group = -1;
            std::from_chars(endpoint.data(), endpoint.data() + endpoint.size(), group);
            if (group < 0 || group >= static_cast<int>(kEndpointGroupCount)) return;
            pause.group = static_cast<EndpointGroup>(group);
        }
        pause.until = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
        pause.ban = row.Text(2) == "1";
        pauses.push_back(pause);
    });
    if (!read) return std::nullopt;
    return pauses;
}

void DatabasePauseStore::Save(const std::string& exchange, const SavedPause& pause) {
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(pause.until.time_since_epoch()).count();
    // A pause that cannot be kept still holds for this run.
    if (!m_db.IsOpen() || !m_db.Execute(kCreateSql)) return;
    m_db.Execute(kSaveSql, {exchange, EndpointText(pause.group), std::to_string(ms), pause.ban ? "1" : "0"});
}

}  // namespace exchanges
