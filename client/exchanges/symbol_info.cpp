// Loading and looking up symbol data through the exchange's module. See symbol_info.h.
#include "client/exchanges/symbol_info.h"

#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_module.h"
#include "client/exchanges/exchange_time.h"
#include "platform/message_pump.h"

namespace exchanges {

bool LoadSymbolInfo(const ExchangeAccount& account) {
    const ExchangeModule* module = FindExchange(account.exchange);
    if (!module) return false;
    if (module->builtInSymbols) return LoadOkexSymbolTable(kOkexSymbolTable) > 0;
    if (platform::StopRequested()) return false;
    std::optional<SymbolPrecisionList> list = module->fetchSymbols(account);
    if (!list) return false;
    // The exchange's own order-count limits replace the documented ones of the limits in use.
    if (account.limits && account.limits->exchange() == account.exchange)
        account.limits->budget().SetOrderLimits(list->orderLimits);
    list->loadedAt = ExchangeNow();
    SetSymbolInfoCache(std::move(*list));
    return true;
}

bool SymbolListDue(std::string_view exchange) {
    const ExchangeModule* module = FindExchange(exchange);
    if (module && module->builtInSymbols) return true;
    const auto cache = SymbolInfoCache();
    if (cache->exchange != exchange || cache->pairs.empty()) return true;
    const auto age = ExchangeNow() - cache->loadedAt;
    return age >= kSymbolListMaxAge || age < std::chrono::seconds(0);
}

bool LoadSymbolInfoForMissingPair(const ExchangeAccount& account) {
    const std::string& exchange = account.exchange;
    if (!SymbolListDue(exchange)) return false;
    // Without any list of the exchange no order can go out, so each one tries again; the slot
    // only spares downloads of a list that is there and lacks the pair.
    const auto cache = SymbolInfoCache();
    const bool have_list = cache->exchange == exchange && !cache->pairs.empty();
    if (have_list && !ClaimMissingPairLoad(exchange, ExchangeNow(), kSymbolListMaxAge)) return false;
    return LoadSymbolInfo(account);
}

std::optional<PairPrecision> FindPairPrecision(std::string_view exchange, const vantorel::TradingPair& pair) {
    const ExchangeModule* module = FindExchange(exchange);
    if (!module) return std::nullopt;
    return module->pairPrecision(pair);
}

}  // namespace exchanges
