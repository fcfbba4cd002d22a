// The reads a pass shares. See pass_reads.h.
#include "client/exchanges/pass_reads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "client/exchanges/answer_reading.h"
#include "client/exchanges/exchange_time.h"

namespace exchanges {
namespace {

using Clock = std::chrono::system_clock;

// Counts the changes of balances anywhere; an answer read before the last one is not shared,
// unless the change was the keeping thread's own order, which it took off the answer.
std::atomic<uint64_t> g_balance_changes{0};

struct KeptBalance {
    ExchangeReply reply;
    uint64_t changes = 0;
    Clock::time_point at{};
    // What the pass's orders took off the answer since it was read, by lower-case currency, each
    // in that currency's own unit: a sale's coins under the coin, a buy's money under the quote.
    std::map<std::string, double> taken;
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

std::string BalanceKey(const ExchangeAccount& account) { return account.exchange + "\n" + account.accessKey; }

// An order of this thread may have moved `amount` (in `currency`'s own unit) out of the account's
// available balance. The kept answer follows it when nothing else changed since it was read or
// last followed; otherwise it goes, and the next task reads again.
void TakeOff(const ExchangeAccount& account, const std::string& currency, double amount) {
    const uint64_t before = g_balance_changes.fetch_add(1);
    if (!t_pass.sharing) return;
    const auto kept = t_pass.balances.find(BalanceKey(account));
    if (kept == t_pass.balances.end()) return;
    if (kept->second.changes != before || !(amount >= 0)) {
        t_pass.balances.erase(kept);
        return;
    }
    kept->second.changes = before + 1;
    kept->second.taken[LowerAscii(currency)] += amount;
}

}  // namespace

void BeginSharedPass() {
    t_pass = PassReads{};
    t_pass.sharing = true;
}

void EndSharedPass() { t_pass = PassReads{}; }

ExchangeReply SharedBalanceReply(const ExchangeAccount& account, const std::function<ExchangeReply()>& read) {
    if (!t_pass.sharing) return read();
    const std::string key = BalanceKey(account);
    const uint64_t changes = g_balance_changes.load();
    const Clock::time_point now = ExchangeNow();
    const auto kept = t_pass.balances.find(key);
    if (kept != t_pass.balances.end() && kept->second.changes == changes && Fresh(kept->second.at, now))
        return kept->second.reply;
    ExchangeReply reply = read();
    // An error page or a limit answer is not kept: the next task asks (or is turned away) itself.
    if (reply.transfer.stage == http::TransferStage::kAnswered && reply.transfer.status < 400 &&
        !reply.body.empty())
        t_pass.balances[key] = {reply, changes, now, {}};
    else
        t_pass.balances.erase(key);
    return reply;
}

BalanceRead LessTakenInPass(const ExchangeAccount& account, const std::string& currency, BalanceRead read) {
    if (!t_pass.sharing || !read.readable()) return read;
    const auto kept = t_pass.balances.find(BalanceKey(account));
    if (kept == t_pass.balances.end()) return read;
    const auto taken = kept->second.taken.find(LowerAscii(currency));
    if (taken == kept->second.taken.end()) return read;
    vantorel::PositionQuantity& holding = *read.value;
    const double moved = std::clamp(taken->second, 0.0, std::max(holding.available, 0.0));
    holding.available -= moved;
    holding.frozen += moved;
    return read;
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

void NoteSaleSent(const ExchangeAccount& account, const vantorel::TradingPair& pair, double coins) {
    TakeOff(account, pair.coin, coins);
}

void NoteBuySent(const ExchangeAccount& account, const vantorel::TradingPair& pair, double money) {
    TakeOff(account, pair.quote, money);
}

void NoteBalanceChanged() { g_balance_changes.fetch_add(1); }

}  // namespace exchanges
