// The reads one pass of the trading worker shares between its tasks.
//
// A strategy step reads its pair's price and its coin's holding; every exchange answers the
// holding with the whole account, so 50 tasks of one account asked the same balance 50 times a
// pass (on Binance 10 request weight each) and the same price once per task of a pair. Within a
// pass the tasks of one account now share one balance answer, and the tasks of one pair one
// price, unless an order was sent since or a state read found an order ended (the holding may
// have changed): then the next step asks again. Sharing is for the thread that began a pass
// (the trading worker) and never holds an answer longer than kSharedReadMaxAge, so another
// thread (the balance monitor, a flash sell, the simulator) always asks afresh.
//
// Only a complete answer is shared; a read that got none is made again by the next task. Times
// are the exchange clock's (SetExchangeClock). Any thread.
#pragma once

#include <chrono>
#include <functional>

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

// `read()` (a ticker price, 0 when unreadable), or within a pass the price read for the pair on
// the same exchange earlier in the pass.
double SharedTickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair,
                         const std::function<double()>& read);

// An order was sent, or a state read found an order filled or ended: the balances kept by every
// thread are asked again.
void NoteBalanceChanged();

}  // namespace exchanges
