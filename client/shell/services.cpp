#include "client/shell/services.h"

namespace vantorel {

ShellServices& Services() {
    static ShellServices services;
    return services;
}

double QueryTickerPriceService(const TradingPair& pair) {
    const auto& query = Services().QueryTickerPrice;
    return query ? query(pair) : 0.0;
}

exchanges::BalanceRead QueryCoinBalanceService(const TaskRecord& task) {
    const auto& query = Services().QueryCoinBalance;
    return query ? query(task) : exchanges::BalanceRead::Read({});
}

}  // namespace vantorel
