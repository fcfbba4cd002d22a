// The exchange the engine trades on in the running program: the linked exchange through the
// account-taking routers, for one account snapshot (everything one pass, sale or simulator step
// does goes to the same account). The engine session (engine_session.h) makes one per snapshot;
// the account it gives carries the session's pass reads (pass_reads.h), which the routers pass on.
#pragma once

#include <optional>
#include <string>

#include "client/engine/step_services.h"
#include "client/exchanges/exchange_account.h"

namespace engine {

// The exchange of one account snapshot, through the routers.
class LiveExchange final : public StepExchange {
public:
    explicit LiveExchange(exchanges::ExchangeAccount account) : m_account(std::move(account)) {}
    const exchanges::ExchangeAccount& account() const { return m_account; }

    std::string Market() const override { return m_account.exchange; }
    double QueryTickerPrice(const vantorel::TradingPair& pair) override;
    std::optional<vantorel::PositionQuantity> QueryCoinBalance(const vantorel::TradingPair& pair) override;
    std::optional<vantorel::PositionQuantity> ShownCoinBalance(const vantorel::TradingPair& pair) override;
    exchanges::BalanceRead ReadCoinBalance(const vantorel::TradingPair& pair) override;
    exchanges::OrderOutcome PlaceOrder(const std::string& order_type, const std::string& amount,
                                       const std::string& price, const vantorel::TradingPair& pair) override;
    exchanges::OrderState ReadOrderState(const exchanges::AskedOrder& order) override;
    std::optional<int32_t> AmountDecimals(const std::string& order_type,
                                          const vantorel::TradingPair& pair) override;
    std::string RequestPauseReason() override;
    std::string BalancePauseReason() override;

private:
    exchanges::ExchangeAccount m_account;
};

}  // namespace engine
