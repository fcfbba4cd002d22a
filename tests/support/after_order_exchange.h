// The live exchange of a step, with a hook that runs on the engine thread each time an order has
// left (its answer in hand, before the step goes on): where a test changes the world under an
// order in flight.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/engine/live_exchange.h"

namespace vantorel::test_support {

class AfterOrderExchange final : public engine::StepExchange {
public:
    AfterOrderExchange(std::unique_ptr<engine::StepExchange> inner, std::function<void()> after_order)
        : m_inner(std::move(inner)), m_after(std::move(after_order)) {}
    std::string Market() const override { return m_inner->Market(); }
    double QueryTickerPrice(const TradingPair& pair) override { return m_inner->QueryTickerPrice(pair); }
    std::optional<PositionQuantity> QueryCoinBalance(const TradingPair& pair) override {
        return m_inner->QueryCoinBalance(pair);
    }
    exchanges::OrderOutcome PlaceOrder(const std::string& type, const std::string& amount,
                                       const std::string& price, const TradingPair& pair) override {
        exchanges::OrderOutcome outcome = m_inner->PlaceOrder(type, amount, price, pair);
        m_after();
        return outcome;
    }
    exchanges::OrderState ReadOrderState(const exchanges::AskedOrder& order) override {
        return m_inner->ReadOrderState(order);
    }
    std::optional<int32_t> AmountDecimals(const std::string& type, const TradingPair& pair) override {
        return m_inner->AmountDecimals(type, pair);
    }

private:
    std::unique_ptr<engine::StepExchange> m_inner;
    std::function<void()> m_after;
};

}  // namespace vantorel::test_support
