// The exchange data the monitors refresh and the traders read: the five index quotes, the
// symbol precisions of the linked exchange, the Huobi account id and the OKEX precision list.
//
// Each is an immutable snapshot behind a shared pointer. A monitor builds a complete new value and
// publishes it in one step; a reader takes the pointer once and keeps a consistent value for as
// long as it holds it, however often the monitors replace it meanwhile. Nobody ever changes a
// published value in place. All functions here may run on any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/exchanges/limit_rules.h"

namespace exchanges {

// A value shared between threads as immutable snapshots. Get never sees a half-built value;
// Set releases the previous value outside the lock (its last reader may be elsewhere).
template <class T>
class Published {
public:
    explicit Published(std::shared_ptr<const T> initial) : m_value(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    std::shared_ptr<const T> Get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void Set(std::shared_ptr<const T> value) {
        std::shared_ptr<const T> previous;
        {
            std::lock_guard lock(m_mutex);
            previous = std::exchange(m_value, std::move(value));
        }
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const T> m_value;
};

// --- Index quotes ---------------------------------------------------------------------------------

// One index ticker; every field a text, empty when absent.
struct IndexQuote {
    std::string referencePrice;  // the price the change is measured from
    std::string coin;            // the slot's short coin name ("BTC")
    std::string lastPrice;
    std::string changePercent;  // cut to 2 decimals; empty when there is no reference
    std::string volume;
    // The exchange answered this slot with its prices. False before the first refresh and after a
    // request that failed or an answer without them: a change read from such a slot is no change.
    bool answered = false;
    bool operator==(const IndexQuote&) const = default;
};

inline constexpr size_t kIndexQuoteCount = 5;
using IndexQuoteBlock = std::array<IndexQuote, kIndexQuoteCount>;

// The current block (five empty quotes until the first refresh).
std::shared_ptr<const IndexQuoteBlock> IndexQuotes();
void SetIndexQuotes(IndexQuoteBlock block);

// The slot a strategy precondition reads under its index name: "BTC指数" 0, "ETH指数" 1,
// "ETC指数" 2, "LTC指数" 3, "BCH指数" 4; -1 for any other name.
int32_t IndexSlotOfName(std::string_view index_name);
// changePercent of that slot in the current block; "" for an unknown name.
std::string IndexChangeText(std::string_view index_name);

// --- Symbol precisions ------------------------------------------------------------------------------

// Decimals an order's price and amount may carry on the exchange.
struct PairPrecision {
    int32_t priceDecimals = 0;
    int32_t amountDecimals = 0;
    bool operator==(const PairPrecision&) const = default;
};

// The symbol list of one exchange, reduced to what orders need. Keys are lower case: "btc_usdt"
// (Huobi: base and quote), "btcusdt" (Binance symbol, FCoin name).
struct SymbolPrecisionList {
    std::string exchange;  // the CurrentExchange text the list was loaded for
    std::unordered_map<std::string, PairPrecision> pairs;
    std::chrono::system_clock::time_point loadedAt{};  // exchange clock when it was loaded
    // The order-count limits the exchange published with the list (Binance's rateLimits); none
    // when it publishes none.
    std::vector<RateWindow> orderLimits{};
};

// The last symbol list loaded (an empty list of no exchange until the first load).
std::shared_ptr<const SymbolPrecisionList> SymbolInfoCache();
void SetSymbolInfoCache(SymbolPrecisionList list);

// Claims, at `now`, the load of `exchange`'s symbol list for an order whose pair it lacks: true
// (and recorded) unless such a load of the same exchange was claimed less than `interval` before.
// Two threads never both get a claim for one interval.
bool ClaimMissingPairLoad(std::string_view exchange, std::chrono::system_clock::time_point now,
                          std::chrono::system_clock::duration interval);

// --- Huobi account id -------------------------------------------------------------------------------

struct HuobiAccount {
    std::string accessKey;  // the key the id was read with
    std::string id;
};
// The id read by the last Huobi balance pass ("" before it).
std::string HuobiAccountId();
std::shared_ptr<const HuobiAccount> HuobiAccountRecord();
void SetHuobiAccountId(std::string access_key, std::string id);

// --- OKEX precisions --------------------------------------------------------------------------------

// One row of the OKEX symbol table, texts as written there.
struct OkexSymbolRecord {
    std::string symbol;     // "btc_usdt"
    std::string minSize;    // minimum order size, "0.001"
    std::string priceStep;  // "0.00000001"
    bool operator==(const OkexSymbolRecord&) const = default;
};
using OkexSymbolList = std::vector<OkexSymbolRecord>;

// The list in table order (empty until the first OKEX pass).
std::shared_ptr<const OkexSymbolList> OkexPrecisions();
void SetOkexPrecisions(OkexSymbolList list);

// Puts every value back to its start state (tests, and the program's end).
void ResetExchangeState();

}  // namespace exchanges
