// Symbol information: the linked exchange's symbol list with the decimals of each pair's price
// and amount, the embedded OKEX symbol table, and the precision lookup of order placement.
//
// A list is downloaded by the balance monitor, reduced to the pairs' decimals and published as
// SymbolInfoCache (exchange_state.h). A request that fails, or an answer without a symbol list,
// keeps the previous list: an empty one would send every order with 0 decimals. The lists change
// rarely and Binance's is about 10 MB, so the monitor fetches one when it holds none of the linked
// exchange or when it is kSymbolListMaxAge old, not in every 10-second pass.
//
// Decimals come from a step text as the count of its decimals without trailing zeros
// ("0.01000000" 2, "0.05" 2, "1.00000000" 0, "25" 0).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/exchanges/exchange_state.h"
#include "client/store/task_record.h"

namespace exchanges {

// The decimals of an order's amount and price on OKEX when the pair is not in the table, and in
// place of a count of 0 or less.
inline constexpr int32_t kOkexDefaultDecimals = 3;

// How old a symbol list may grow before the balance monitor fetches it again.
inline constexpr std::chrono::minutes kSymbolListMaxAge{10};

// The symbol table built into the program: "|" id "|" symbol "|" minimum size "|" price step "|"
// CR LF per row.
extern const std::string_view kOkexSymbolTable;

inline constexpr const char* kOkexTableRegexFailedText = "正则创建失败，请检查正则表达式语句是否有误！";
inline constexpr const char* kOkexTableNoMatchText = "匹配失败，请检检查正则语句是否有误，数量：0";

// The decimals a step text gives (see above); 0 for a text that is not a number.
int32_t DecimalsOfStep(std::string_view step);

// --- Requests (one try; the answer text, "" when the request failed) ---

// GET /v1/common/symbols on the Huobi host, with the Chrome/50 User-Agent line.
std::string FetchSymbolsHuobi();
// GET /api/v1/exchangeInfo on the Binance host, through the Binance proxy.
std::string FetchSymbolsBinance();
// GET /v2/public/symbols on the FCoin host, unsigned.
std::string FetchSymbolsFcoin();

// --- Readers (nullopt when the answer holds no symbol) ---

// {"status":"ok","data":[{"base-currency":"btc","quote-currency":"usdt","price-precision":2,
//   "amount-precision":4,...}]}  -> "btc_usdt": {2, 4}
std::optional<SymbolPrecisionList> ReadSymbolsHuobi(std::string_view answer);
// {"symbols":[{"symbol":"BTCUSDT","filters":[{"filterType":"PRICE_FILTER","minPrice":"0.01000000",
//   "tickSize":"0.01000000"},{"filterType":"LOT_SIZE","minQty":"0.00100000",...},...]}]}
//   -> "btcusdt": {2, 3}. The filters are found by filterType; a minPrice / minQty without a
//   non-zero digit gives way to tickSize / stepSize.
std::optional<SymbolPrecisionList> ReadSymbolsBinance(std::string_view answer);
// {"status":0,"data":[{"name":"btcusdt","price_decimal":2,"amount_decimal":4,...}]}
//   -> "btcusdt": {2, 4}
std::optional<SymbolPrecisionList> ReadSymbolsFcoin(std::string_view answer);

// Fills OkexPrecisions from `table` (rows as kOkexSymbolTable). Returns the rows loaded; when the
// expression cannot run or nothing matches, shows the Part's message box, returns 0 and leaves
// OkexPrecisions as it was.
int32_t LoadOkexSymbolTable(std::string_view table);

// True when SymbolInfoCache holds no list of `exchange` or one older than kSymbolListMaxAge by the
// exchange clock. OKEX's table is always due (it is built into the program and cheap to read).
bool SymbolListDue(std::string_view exchange);

// Refreshes the symbol data of `exchange` (one request; OKEX: the embedded table). Returns true
// when new data was published; on a failed request or an answer without symbols the previous
// SymbolInfoCache stays. Sends nothing when the thread is asked to stop.
bool LoadSymbolInfo(const std::string& exchange);

// The decimals of the pair on `exchange`: from SymbolInfoCache (when it was loaded for that
// exchange) or, on OKEX, from OkexPrecisions. Not found: 0 and 0; OKEX: kOkexDefaultDecimals for a
// pair not in the table and for a count of 0 or less.
PairPrecision FindPairPrecision(std::string_view exchange, const vantorel::TradingPair& pair);

}  // namespace exchanges
