// The reads a pass shares. See pass_reads.h.
#include "client/exchanges/pass_reads.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "client/exchanges/answer_reading.h"
#include "client/exchanges/exchange_time.h"

namespace exchanges {
namespace {

using Clock = std::chrono::system_clock;

// Counts the changes of balances anywhere; an answer read before the last one is stale, unless
// the change was its own pass's order, which that pass took off the answer.
std::atomic<uint64_t> g_balance_changes{0};

bool Fresh(Clock::time_point at, Clock::time_point now) { return now >= at && now - at <= kSharedReadMaxAge; }

std::string BalanceKey(const ExchangeAccount& account) { return account.exchange + "\n" + account.accessKey; }

bool Complete(const ExchangeReply& reply) {
    return reply.transfer.stage == http::TransferStage::kAnswered && reply.transfer.status < 400 &&
           !reply.body.empty();
}

// An order of the account may have moved `amount` (in `currency`'s own unit) out of its available
// balance.
void NoteTaken(const ExchangeAccount& account, const std::string& currency, double amount) {
    const uint64_t before = g_balance_changes.fetch_add(1);
    if (account.passReads) account.passReads->TakeOff(account, currency, amount, before);
}

}  // namespace

void PassReads::Begin() {
    m_balances.clear();
    m_prices.clear();
    m_sharing = true;
}

ExchangeReply PassReads::BalanceReply(const ExchangeAccount& account,
                                      const std::function<ExchangeReply()>& read) {
    if (!m_sharing) return read();
    const std::string key = BalanceKey(account);
    const uint64_t changes = g_balance_changes.load();
    const Clock::time_point now = ExchangeNow();
    const auto kept = m_balances.find(key);
    if (kept != m_balances.end() && Fresh(kept->second.at, now) &&
        (kept->second.changes == changes || account.holdingUse == HoldingUse::kShow))
        return kept->second.reply;
    ExchangeReply reply = read();
    // An error page or a limit answer is not kept: the next task asks (or is turned away) itself.
    if (Complete(reply))
        m_balances[key] = {reply, changes, now, {}};
    else
        m_balances.erase(key);
    return reply;
}

BalanceRead PassReads::LessTaken(const ExchangeAccount& account, const std::string& currency,
                                 BalanceRead read) const {
    if (!m_sharing || !read.readable()) return read;
    const auto kept = m_balances.find(BalanceKey(account));
    if (kept == m_balances.end()) return read;
    const auto taken = kept->second.taken.find(LowerAscii(currency));
    if (taken == kept->second.taken.end()) return read;
    vantorel::PositionQuantity& holding = *read.value;
    const double moved = std::clamp(taken->second, 0.0, std::max(holding.available, 0.0));
    holding.available -= moved;
    holding.frozen += moved;
    return read;
}

double PassReads::TickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair,
                              const std::function<double()>& read) {
    if (!m_sharing) return read();
    const std::string key = account.exchange + "\n" + pair.coin + "\n" + pair.quote;
    const Clock::time_point now = ExchangeNow();
    const auto kept = m_prices.find(key);
    if (kept != m_prices.end() && Fresh(kept->second.at, now)) return kept->second.price;
    const double price = read();
    if (price != 0)
        m_prices[key] = {price, now};
    else
        m_prices.erase(key);
    return price;
}

void PassReads::TakeOff(const ExchangeAccount& account, const std::string& currency, double amount,
                        uint64_t before) {
    if (!m_sharing) return;
    const auto kept = m_balances.find(BalanceKey(account));
    if (kept == m_balances.end()) return;
    if (!(amount >= 0)) {
        m_balances.erase(kept);
        return;
    }
    // An answer current up to this order stays current: the order is taken off it. A stale one
    // stays stale, with the order taken off it too for the holding shown.
    if (kept->second.changes == before) kept->second.changes = before + 1;
    kept->second.taken[LowerAscii(currency)] += amount;
}

ExchangeReply SharedBalanceReply(const ExchangeAccount& account, const std::function<ExchangeReply()>& read) {
    return account.passReads ? account.passReads->BalanceReply(account, read) : read();
}

BalanceRead LessTakenInPass(const ExchangeAccount& account, const std::string& currency, BalanceRead read) {
    return account.passReads ? account.passReads->LessTaken(account, currency, std::move(read)) : read;
}

double SharedTickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair,
                         const std::function<double()>& read) {
    return account.passReads ? account.passReads->TickerPrice(account, pair, read) : read();
}

void NoteSaleSent(const ExchangeAccount& account, const vantorel::TradingPair& pair, double coins) {
    NoteTaken(account, pair.coin, coins);
}

void NoteBuySent(const ExchangeAccount& account, const vantorel::TradingPair& pair, double money) {
    NoteTaken(account, pair.quote, money);
}

void NoteBalanceChanged() { g_balance_changes.fetch_add(1); }

}  // namespace exchanges
