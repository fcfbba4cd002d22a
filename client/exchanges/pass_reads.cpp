// The reads a pass shares. See pass_reads.h.
#include "client/exchanges/pass_reads.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "client/exchanges/exchange_time.h"

namespace exchanges {
namespace {

using Clock = std::chrono::system_clock;

// Counts the changes of balances anywhere; an answer read before the last one is not shared.
std::atomic<uint64_t> g_balance_changes{0};

struct KeptBalance {
    ExchangeReply reply;
    uint64_t changes = 0;
    Clock::time_point at{};
};

struct KeptPrice {
    double price = 0;
    Clock::time_point at{};
};

struct PassReads {
    bool sharing = false;
    std::map<std::string, KeptBalance> balances;  // exchange "\n" access key
    std::map<std::string, KeptPrice> prices;      // exchange "\n" coin "\n" quote
};

thread_local PassReads t_pass;

bool Fresh(Clock::time_point at, Clock::time_point now) { return now >= at && now - at <= kSharedReadMaxAge; }

}  // namespace

void BeginSharedPass() {
    t_pass = PassReads{};
    t_pass.sharing = true;
}

void EndSharedPass() { t_pass = PassReads{}; }

ExchangeReply SharedBalanceReply(const ExchangeAccount& account, const std::function<ExchangeReply()>& read) {
    if (!t_pass.sharing) return read();
    const std::string key = account.exchange + "\n" + account.accessKey;
    const uint64_t changes = g_balance_changes.load();
    const Clock::time_point now = ExchangeNow();
    const auto kept = t_pass.balances.find(key);
    if (kept != t_pass.balances.end() && kept->second.changes == changes && Fresh(kept->second.at, now))
        return kept->second.reply;
    ExchangeReply reply = read();
    // An error page or a limit answer is not kept: the next task asks (or is turned away) itself.
    if (reply.transfer.stage == http::TransferStage::kAnswered && reply.transfer.status < 400 &&
        !reply.body.empty())
        t_pass.balances[key] = {reply, changes, now};
    else
        t_pass.balances.erase(key);
    return reply;
}

double SharedTickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair,
                         const std::function<double()>& read) {
    if (!t_pass.sharing) return read();
    const std::string key = account.exchange + "\n" + pair.coin + "\n" + pair.quote;
    const Clock::time_point now = ExchangeNow();
    const auto kept = t_pass.prices.find(key);
    if (kept != t_pass.prices.end() && Fresh(kept->second.at, now)) return kept->second.price;
    const double price = read();
    if (price != 0)
        t_pass.prices[key] = {price, now};
    else
        t_pass.prices.erase(key);
    return price;
}

void NoteBalanceChanged() { g_balance_changes.fetch_add(1); }

}  // namespace exchanges
