// The chart's period buttons read their codes from the exchange modules. See chart_periods.h.
#include "client/charts/chart_periods.h"

#include "client/exchanges/exchange_module.h"

namespace charts {

std::optional<std::string> ChartPeriodCode(std::string_view exchange, exchanges::KlinePeriod period) {
    std::string code = exchanges::KlinePeriodCode(exchange, period);
    if (code.empty()) return std::nullopt;
    return code;
}

bool IsKnownExchange(std::string_view exchange) { return exchanges::FindExchange(exchange) != nullptr; }

}  // namespace charts
