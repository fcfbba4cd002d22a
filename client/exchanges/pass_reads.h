// The reads one pass of the trading worker shares between its tasks.
//
// A strategy step reads its pair's price and its coin's holding; every exchange answers the
// holding with the whole account, so 50 tasks of one account asked the same balance 50 times a
// pass (on Binance 10 request weight each) and the same price once per task of a pair. Within a
// pass the tasks of one account share one balance answer, and the tasks of one pair one price.
// An order the pass sends does not make the next task read again: what it may have booked is
// taken off the kept answer (a sale's coins off the coin's available balance, a buy's money off
// the quote's), so the next task decides on what is left. The balance is read again when a state
// read found an order filled or ended, when another thread sent an order, and when the answer is
// older than kSharedReadMaxAge. Sharing is for the thread that began a pass (the trading worker)
// only, so another thread (the balance monitor, a flash sell, the simulator) always asks afresh.
//
// Only a complete answer is shared; a read that got none is made again by the next task (an
// unreadable balance is never a zero). Times are the exchange clock's (SetExchangeClock). Any
// thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "client/exchanges/account_read.h"
#include "client/exchanges/exchange_account.h"
#include "client/exchanges/exchange_transport.h"
#include "client/store/task_record.h"

namespace exchanges {

inline constexpr std::chrono::seconds kSharedReadMaxAge{10};

// The calling thread shares its reads from now on; the answers it kept before are forgotten.
void BeginSharedPass();
// The calling thread stops sharing and forgets its answers.
void EndSharedPass();

// `read()` (one account's balance request with its retries), or within a pass the answer it gave
// for `account` earlier in the pass.
ExchangeReply SharedBalanceReply(const ExchangeAccount& account, const std::function<ExchangeReply()>& read);

// `read` of `currency` (as SharedBalanceReply's answer gives it) less what the calling thread's
// pass has taken off that answer since: the taken amount moves from available to frozen, as the
// exchange holds it for the order; available never goes below 0. `read` as it is outside a pass
// and when it is unreadable.
BalanceRead LessTakenInPass(const ExchangeAccount& account, const std::string& currency, BalanceRead read);

// `read()` (a ticker price, 0 when unreadable), or within a pass the price read for the pair on
// the same exchange earlier in the pass.
double SharedTickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair,
                         const std::function<double()>& read);

// An order that may be booked (accepted, or its answer lost) was sent for `pair`: a sale of
// `coins` of the pair's coin, or a buy spending `money` of the pair's quote. The calling thread's
// pass takes it off the account's kept answer; every other thread's kept balances are asked again.
void NoteSaleSent(const ExchangeAccount& account, const vantorel::TradingPair& pair, double coins);
void NoteBuySent(const ExchangeAccount& account, const vantorel::TradingPair& pair, double money);

// A state read found an order filled or ended, or the holding changed in a way no kept answer
// can follow: the balances kept by every thread are asked again.
void NoteBalanceChanged();

}  // namespace exchanges
