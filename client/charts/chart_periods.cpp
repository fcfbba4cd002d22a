#include "client/charts/chart_periods.h"

#include "client/store/program_state.h"

namespace charts {
namespace {

// Indexed by exchanges::KlinePeriod: 1min 5min 15min 30min 60min 1day 1week 1month 1year.
// nullptr: the exchange documents no such interval.
using CodeRow = std::array<const char*, 9>;
constexpr CodeRow kHuobi = {"1min", "5min", "15min", "30min", "60min", "1day", "1week", "1mon", "1year"};
constexpr CodeRow kBinance = {"1m", "5m", "15m", "30m", "1h", "1d", "1w", "1M", nullptr};
constexpr CodeRow kFcoin = {"M1", "M5", "M15", "M30", "H1", "D1", "W1", "MN", "MN"};
constexpr CodeRow kOkex = {"1min", "5min", "15min", "30min", "1hour", "1day", "1week", nullptr, nullptr};

const CodeRow* RowOf(std::string_view exchange) {
    if (exchange == vantorel::kHuobiName) return &kHuobi;
    if (exchange == vantorel::kBinanceName) return &kBinance;
    if (exchange == vantorel::kFcoinName) return &kFcoin;
    if (exchange == vantorel::kOkexName) return &kOkex;
    return nullptr;
}

}  // namespace

std::optional<std::string> ChartPeriodCode(std::string_view exchange, exchanges::KlinePeriod period) {
    const CodeRow* row = RowOf(exchange);
    const auto index = static_cast<size_t>(period);
    if (row == nullptr || index >= row->size() || (*row)[index] == nullptr) return std::nullopt;
    return std::string((*row)[index]);
}

bool IsKnownExchange(std::string_view exchange) { return RowOf(exchange) != nullptr; }

}  // namespace charts
