/*
 * Builds the tail text of buy and sell journal rows and the amount text an order carries, and
 * checks whether an amount stays above 0 after the exchange's decimal cut.
 */
#include "client/engine/strategy_order.h"

#include <optional>

#include "client/store/number_texts.h"
#include "platform/number_text.h"

namespace engine {

std::string RowTail(const vantorel::TaskRecord& task, double last_trade_price) {
    return "上次成交价：" + platform::FormatDouble(last_trade_price) + ">>>满足条件" + task.rwxx.jzj_tj +
           "-" + task.rwxx.hl_ftzt;
}

std::string AmountText(double amount) { return platform::FormatDouble(amount); }

bool AmountSurvivesCut(const StepServices& services, const std::string& order_type, double amount,
                       const vantorel::TradingPair& pair) {
    const std::optional<int32_t> decimals = services.exchange.AmountDecimals(order_type, pair);
    // Unknown decimals: only the sign of the amount decides.
    if (!decimals) return amount > 0;
    // Cuts the amount text the order would carry, so 0.0004 with 3 decimals cuts to 0 and the
    // check fails.
    const std::string cut =
        vantorel::FormatTruncated(platform::ParseLeadingNumber(AmountText(amount)), *decimals);
    return platform::ParseLeadingNumber(cut) > 0;
}

}  // namespace engine
