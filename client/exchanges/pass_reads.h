// The reads one pass of the trading worker shares between its tasks.
//
// A strategy step reads its pair's price and its coin's holding; every exchange answers the
// holding with the whole account, so 50 tasks of one account asked the same balance 50 times a
// pass (on Binance 20 request weight each) and the same price once per task of a pair. Within a
// pass the tasks of one account share one balance answer, and the tasks of one pair one price.
//
// The engine keeps one PassReads for its passes and hands it to every request of a pass with the
// account (ExchangeAccount::passReads); the routers and the modules pass it on with the account.
// A request whose account carries none, or one whose PassReads has begun no pass (a flash sell,
// the simulator, the balance monitor), asks the exchange itself.
//
// An order the pass sends does not make the next task read again: what it may have booked is
// taken off the kept answer (a sale's coins off the coin's available balance, a buy's money off
// the quote's), so the next task decides on what is left. A fill or an ending that a state read
// found, and an order sent outside the pass, make the kept answer stale: a holding that an order
// is decided on (HoldingUse::kDecide: a whole-holding sale, a clearing, a dust decision) is then
// read again, once, and shared from there; a holding that is only shown (HoldingUse::kShow: a
// step's statistics) is still taken from it, less what the pass's orders took. So the fills a
// pass reads cost one balance read when a step next decides on the holding, not one each. An
// answer older than kSharedReadMaxAge is read again for either use.
//
// Only a complete answer is shared; a read that got none is made again by the next task (an
// unreadable balance is never a zero). Times are the exchange clock's (SetExchangeClock).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "client/exchanges/account_read.h"
#include "client/exchanges/exchange_account.h"
#include "client/exchanges/exchange_transport.h"
#include "client/store/task_record.h"

namespace exchanges {

inline constexpr std::chrono::seconds kSharedReadMaxAge{10};

// The answers one pass shares. Used by the one thread that runs the passes (the trading worker);
// not locked.
class PassReads {
public:
    PassReads() = default;
    PassReads(const PassReads&) = delete;
    PassReads& operator=(const PassReads&) = delete;

    // A new pass: the answers kept so far are forgotten, and the reads share from now on.
    void Begin();
    bool sharing() const { return m_sharing; }

    // See SharedBalanceReply and the functions below, which call these for an account that
    // carries this object.
    ExchangeReply BalanceReply(const ExchangeAccount& account, const std::function<ExchangeReply()>& read);
    BalanceRead LessTaken(const ExchangeAccount& account, const std::string& currency,
                          BalanceRead read) const;
    double TickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair,
                       const std::function<double()>& read);
    // `amount` of `currency` may have left the account's available balance by an order of the pass;
    // `before` is the count of balance changes before this one was counted.
    void TakeOff(const ExchangeAccount& account, const std::string& currency, double amount, uint64_t before);

private:
    struct KeptBalance {
        ExchangeReply reply;
        uint64_t changes = 0;  // the count of balance changes the answer is current for
        std::chrono::system_clock::time_point at{};
        // What the pass's orders took off the answer since it was read, by lower-case currency,
        // each in that currency's own unit: a sale's coins under the coin, a buy's money under
        // the quote.
        std::map<std::string, double> taken;
    };
    struct KeptPrice {
        double price = 0;
        std::chrono::system_clock::time_point at{};
    };

    bool m_sharing = false;
    std::map<std::string, KeptBalance> m_balances;  // exchange "\n" access key
    std::map<std::string, KeptPrice> m_prices;      // exchange "\n" coin "\n" quote
};

// `read()` (one account's balance request with its retries), or within the account's pass the
// answer it gave earlier in the pass (for a read of account.holdingUse, as above).
ExchangeReply SharedBalanceReply(const ExchangeAccount& account, const std::function<ExchangeReply()>& read);

// `read` of `currency` (as SharedBalanceReply's answer gives it) less what the account's pass has
// taken off that answer since: the taken amount moves from available to frozen, as the exchange
// holds it for the order; available never goes below 0. `read` as it is outside a pass and when
// it is unreadable.
BalanceRead LessTakenInPass(const ExchangeAccount& account, const std::string& currency, BalanceRead read);

// `read()` (a ticker price, 0 when unreadable), or within the account's pass the price read for
// the pair on the same exchange earlier in the pass.
double SharedTickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair,
                         const std::function<double()>& read);

// An order that may be booked (accepted, or its answer lost) was sent for `pair`: a sale of
// `coins` of the pair's coin, or a buy spending `money` of the pair's quote. The account's pass
// takes it off its kept answer; every other pass's kept answers become stale.
void NoteSaleSent(const ExchangeAccount& account, const vantorel::TradingPair& pair, double coins);
void NoteBuySent(const ExchangeAccount& account, const vantorel::TradingPair& pair, double money);

// A state read found an order filled or ended, or the holding changed in a way no kept answer
// can follow: every kept answer becomes stale (read again before an order is decided on it).
void NoteBalanceChanged();

}  // namespace exchanges
