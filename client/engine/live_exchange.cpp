/*
 * Serves StepExchange on one ExchangeAccount by forwarding each call, with that account, to the
 * exchanges library. Balance reads come back either as a full BalanceRead or as its value alone.
 * The shown balance reads on a copy of the account marked kShow. Pause reasons come from the
 * account's limits and are empty when it has none.
 */
#include "client/engine/live_exchange.h"

#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/order_placement.h"
#include "client/exchanges/symbol_info.h"
#include "client/store/program_state.h"

namespace engine {

double LiveExchange::QueryTickerPrice(const vantorel::TradingPair& pair) {
    return exchanges::QueryTickerPrice(m_account, pair);
}

std::optional<vantorel::PositionQuantity> LiveExchange::QueryCoinBalance(const vantorel::TradingPair& pair) {
    // Keeps only the value; the read's failure text is dropped here.
    return exchanges::QueryCoinBalance(m_account, pair).value;
}

std::optional<vantorel::PositionQuantity> LiveExchange::ShownCoinBalance(const vantorel::TradingPair& pair) {
    // A copy, so the account's own holdingUse stays unchanged for the other reads.
    exchanges::ExchangeAccount shown = m_account;
    shown.holdingUse = exchanges::HoldingUse::kShow;
    return exchanges::QueryCoinBalance(shown, pair).value;
}

exchanges::BalanceRead LiveExchange::ReadCoinBalance(const vantorel::TradingPair& pair) {
    return exchanges::QueryCoinBalance(m_account, pair);
}

exchanges::OrderOutcome LiveExchange::PlaceOrder(const std::string& order_type, const std::string& amount,
                                                 const std::string& price,
                                                 const vantorel::TradingPair& pair) {
    // A blank task carrying only the pair, because the placement call takes a task record.
    vantorel::TaskRecord task;
    task.bz = pair;
    return exchanges::PlaceOrderOutcome(m_account, order_type, amount, price, task);
}

exchanges::OrderState LiveExchange::ReadOrderState(const exchanges::AskedOrder& order) {
    return exchanges::ReadOrderState(m_account, order);
}

std::optional<int32_t> LiveExchange::AmountDecimals(const std::string& order_type,
                                                    const vantorel::TradingPair& pair) {
    const auto precision = exchanges::FindPairPrecision(m_account.exchange, pair);
    // Pair precision unknown: no decimals, and callers such as flash sell then format the amount
    // uncut.
    if (!precision) return std::nullopt;
    // A Binance market buy names the money to spend, which carries the price's decimals.
    if (m_account.exchange == vantorel::kBinanceName && order_type == exchanges::kBuyMarket)
        return precision->priceDecimals;
    return precision->amountDecimals;
}

std::string LiveExchange::RequestPauseReason() {
    // The orders group's pause; an account without limits never reports one.
    return m_account.limits ? m_account.limits->PauseReason(exchanges::EndpointGroup::kOrders)
                            : std::string();
}

// The account group's pause, which flash sell checks after a failed balance read.
std::string LiveExchange::BalancePauseReason() {
    return m_account.limits ? m_account.limits->PauseReason(exchanges::EndpointGroup::kAccount)
                            : std::string();
}

}  // namespace engine
