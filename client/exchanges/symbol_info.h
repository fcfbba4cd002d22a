// Symbol information: the linked exchange's symbol list with the decimals of each pair's price
// and amount, and the precision lookup of order placement, through the exchange's module.
//
// A list is downloaded by the balance monitor (or by PlaceOrder when it holds no entry for a pair:
// at most once per kSymbolListMaxAge while a list is cached), reduced to the pairs' decimals and published as
// SymbolInfoCache (exchange_state.h). A request that fails, or an answer without a symbol list,
// keeps the previous list. The lists change rarely
// and Binance's is about 10 MB, so the monitor fetches one when it holds none of the linked
// exchange or when it is kSymbolListMaxAge old, not in every 10-second pass.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "client/exchanges/exchange_account.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/symbol_tables.h"
#include "client/store/task_record.h"

namespace exchanges {

// How old a symbol list may grow before the balance monitor fetches it again.
inline constexpr std::chrono::minutes kSymbolListMaxAge{10};

// True when SymbolInfoCache holds no list of `exchange` or one older than kSymbolListMaxAge by the
// exchange clock. A built-in table (OKEX) is always due (it is cheap to read).
bool SymbolListDue(std::string_view exchange);

// Refreshes the symbol data of the account's exchange (one request, with the account's limits: one
// held for the request limit goes when its turn comes; OKEX: the built-in table). Binance's list
// also gives its order-count limits, which replace the documented ones of the account's limits.
// Returns true when new data was published; on a failed request or an answer without symbols the
// previous SymbolInfoCache stays. Sends nothing when the thread is asked to stop or the exchange is
// none of the four.
bool LoadSymbolInfo(const ExchangeAccount& account);

// For an order whose pair the symbol data of the account's exchange lacks: LoadSymbolInfo, unless
// the list is younger than kSymbolListMaxAge (SymbolListDue) or, while a list of the exchange is
// cached, was loaded for a missing pair less than kSymbolListMaxAge ago, by the exchange clock. A
// pair the exchange does not list would otherwise fetch the whole list with every order; with no
// list at all, every order tries again. Returns true when new data was published.
bool LoadSymbolInfoForMissingPair(const ExchangeAccount& account);

// The decimals of the pair on `exchange` from the published symbol data; nullopt when it holds no
// entry for the pair. OKEX: from OkexPrecisions, kOkexDefaultDecimals for a pair not in the table
// and for a count of 0 or less (never nullopt once the table is loaded).
std::optional<PairPrecision> FindPairPrecision(std::string_view exchange, const vantorel::TradingPair& pair);

}  // namespace exchanges
