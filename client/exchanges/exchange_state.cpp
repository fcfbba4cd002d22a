// The published exchange data. See exchange_state.h.
#include "client/exchanges/exchange_state.h"

namespace exchanges {
namespace {

// Function-local statics: built on first use, whatever the order of static initialisation.
Published<IndexQuoteBlock>& IndexQuoteSlot() {
    // Every slot starts with a default-built value, never null, so readers such as IndexChangeText
    // dereference Get's result without a check.
    static Published<IndexQuoteBlock> slot(std::make_shared<const IndexQuoteBlock>());
    return slot;
}

Published<SymbolPrecisionList>& SymbolInfoSlot() {
    static Published<SymbolPrecisionList> slot(std::make_shared<const SymbolPrecisionList>());
    return slot;
}

Published<HuobiAccount>& HuobiAccountSlot() {
    static Published<HuobiAccount> slot(std::make_shared<const HuobiAccount>());
    return slot;
}

Published<OkexSymbolList>& OkexSlot() {
    static Published<OkexSymbolList> slot(std::make_shared<const OkexSymbolList>());
    return slot;
}

// The last claimed load of a symbol list for a missing pair.
struct MissingPairLoad {
    // Guards both fields, so checking and recording a claim is one step for all threads.
    std::mutex mutex;
    std::string exchange;
    std::chrono::system_clock::time_point claimedAt{};
};

MissingPairLoad& LastMissingPairLoad() {
    static MissingPairLoad last;
    return last;
}

}  // namespace

std::shared_ptr<const IndexQuoteBlock> IndexQuotes() { return IndexQuoteSlot().Get(); }

void SetIndexQuotes(IndexQuoteBlock block) {
    IndexQuoteSlot().Set(std::make_shared<const IndexQuoteBlock>(std::move(block)));
}

// Exact comparison: "ETC指数" gives 2, while "etc指数" or "ETC" gives -1.
int32_t IndexSlotOfName(std::string_view index_name) {
    static constexpr std::array<std::string_view, kIndexQuoteCount> kNames = {"BTC指数", "ETH指数", "ETC指数",
                                                                              "LTC指数", "BCH指数"};
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == index_name) return static_cast<int32_t>(i);
    return -1;
}

std::string IndexChangeText(std::string_view index_name) {
    const int32_t slot = IndexSlotOfName(index_name);
    if (slot < 0) return {};
    // The temporary shared pointer keeps the block alive until the string is copied, even if a
    // monitor publishes a new block meanwhile.
    return (*IndexQuotes())[static_cast<size_t>(slot)].changePercent;
}

std::shared_ptr<const SymbolPrecisionList> SymbolInfoCache() { return SymbolInfoSlot().Get(); }

void SetSymbolInfoCache(SymbolPrecisionList list) {
    SymbolInfoSlot().Set(std::make_shared<const SymbolPrecisionList>(std::move(list)));
}

bool ClaimMissingPairLoad(std::string_view exchange, std::chrono::system_clock::time_point now,
                          std::chrono::system_clock::duration interval) {
    MissingPairLoad& last = LastMissingPairLoad();
    std::lock_guard lock(last.mutex);
    // A clock set back counts as the interval passed.
    if (last.exchange == exchange && now >= last.claimedAt && now - last.claimedAt < interval) return false;
    last.exchange = std::string(exchange);
    last.claimedAt = now;
    return true;
}

// Only the id; callers that must know which key it belongs to use HuobiAccountRecord.
std::string HuobiAccountId() { return HuobiAccountSlot().Get()->id; }

std::shared_ptr<const HuobiAccount> HuobiAccountRecord() { return HuobiAccountSlot().Get(); }

void SetHuobiAccountId(std::string access_key, std::string id) {
    HuobiAccountSlot().Set(
        std::make_shared<const HuobiAccount>(HuobiAccount{std::move(access_key), std::move(id)}));
}

std::shared_ptr<const OkexSymbolList> OkexPrecisions() { return OkexSlot().Get(); }

void SetOkexPrecisions(OkexSymbolList list) {
    OkexSlot().Set(std::make_shared<const OkexSymbolList>(std::move(list)));
}

// Each value is replaced through its setter, so readers holding old snapshots keep them. The claim
// record is cleared under its mutex, so the next claim for any exchange succeeds.
void ResetExchangeState() {
    SetIndexQuotes({});
    SetSymbolInfoCache({});
    SetHuobiAccountId({}, {});
    SetOkexPrecisions({});
    MissingPairLoad& last = LastMissingPairLoad();
    std::lock_guard lock(last.mutex);
    last.exchange.clear();
    last.claimedAt = {};
}

}  // namespace exchanges
