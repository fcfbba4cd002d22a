// Pauses kept in data.db. See limit_pause_store.h.
#include "client/exchanges/limit_pause_store.h"

#include <algorithm>
#include <charconv>

#include "client/store/limit_pause_store.h"

namespace exchanges {
namespace {

// An end past any that can be meant (a damaged row) is read as this one, which the clock's
// nanoseconds still hold; the limits cut it to their longest pause anyway.
constexpr int64_t kLatestEndMs = int64_t{4'000'000'000} * 1000;  // the year 2096

// The endpoint column: the group's number, "" for the whole exchange.
std::string EndpointText(const std::optional<EndpointGroup>& group) {
    return group ? std::to_string(static_cast<int>(*group)) : std::string();
}

}  // namespace

std::optional<std::vector<SavedPause>> DatabasePauseStore::Load(const std::string& exchange) {
    const std::optional<std::vector<vantorel::LimitPauseRow>> rows =
        vantorel::ReadLimitPauses(m_db, exchange);
    if (!rows) return std::nullopt;
    std::vector<SavedPause> pauses;
    for (const vantorel::LimitPauseRow& row : *rows) {
        SavedPause pause;
        if (!row.endpoint.empty()) {
            int group = -1;
            std::from_chars(row.endpoint.data(), row.endpoint.data() + row.endpoint.size(), group);
            if (group < 0 || group >= static_cast<int>(kEndpointGroupCount)) continue;
            pause.group = static_cast<EndpointGroup>(group);
        }
        pause.until = std::chrono::system_clock::time_point(
            std::chrono::milliseconds(std::min(row.untilMs, kLatestEndMs)));
        pause.ban = row.ban;
        pauses.push_back(pause);
    }
    return pauses;
}

void DatabasePauseStore::Save(const std::string& exchange, const SavedPause& pause) {
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(pause.until.time_since_epoch()).count();
    vantorel::WriteLimitPause(m_db, {exchange, EndpointText(pause.group), ms, pause.ban});
}

}  // namespace exchanges
