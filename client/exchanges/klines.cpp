// Period codes and the chart's candle request over the linked account. See klines.h.
#include "client/exchanges/klines.h"

#include "client/exchanges/exchange_module.h"

namespace exchanges {

std::string KlinePeriodCode(std::string_view exchange, KlinePeriod period) {
    const ExchangeModule* module = FindExchange(exchange);
    if (!module) return {};
    const char* code = module->periodCodes[static_cast<size_t>(period)];
    return code ? code : "";
}

void FetchKlines(KlineList& candles, const vantorel::TradingPair& pair, const std::string& period,
                 const std::string& count) {
    FetchKlines(LinkedAccount(), candles, pair, period, count);
}

}  // namespace exchanges
