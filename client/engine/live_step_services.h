// The strategy step's collaborators in the running program: the linked exchange through the
// account-taking routers (one account snapshot for everything the step does), with the clock,
// waits, sound and journal of live_collaborators.h. LiveStepServices takes everything one step
// reads once, when it is made.
//
// The next callers: the trading worker makes one LiveStepServices per task and step; flash sell
// and the simulator make one per operation. The SMS sender is the program's one SmsNotifier.
#pragma once

#include <optional>
#include <string>

#include "client/engine/live_collaborators.h"
#include "client/engine/step_services.h"
#include "client/exchanges/exchange_account.h"

namespace vantorel {
class ProgramState;
}

namespace engine {

// The exchange of one account snapshot, through the routers.
class LiveExchange final : public StepExchange {
public:
    explicit LiveExchange(exchanges::ExchangeAccount account) : m_account(std::move(account)) {}
    const exchanges::ExchangeAccount& account() const { return m_account; }

    std::string Market() const override { return m_account.exchange; }
    double QueryTickerPrice(const vantorel::TradingPair& pair) override;
    std::optional<vantorel::PositionQuantity> QueryCoinBalance(const vantorel::TradingPair& pair) override;
    exchanges::OrderOutcome PlaceOrder(const std::string& order_type, const std::string& amount,
                                       const std::string& price, const vantorel::TradingPair& pair) override;
    std::string QueryOrderState(const std::string& order_id, const vantorel::TradingPair& pair) override;
    std::optional<int32_t> AmountDecimals(const std::string& order_type,
                                          const vantorel::TradingPair& pair) override;

private:
    exchanges::ExchangeAccount m_account;
};

// Everything one step needs in the running program. Takes one snapshot of the linked account, the
// index quotes, the order feedback delay and the SMS settings when it is made.
class LiveStepServices {
public:
    LiveStepServices(vantorel::ProgramState& state, SmsSender& sms);
    LiveStepServices(const LiveStepServices&) = delete;
    LiveStepServices& operator=(const LiveStepServices&) = delete;

    StepServices services();
    LiveExchange& exchange() { return m_exchange; }

private:
    LiveExchange m_exchange;
    SteadyTicks m_ticks;
    PlatformStop m_stop;
    ProgramSound m_sound;
    DatabaseJournal m_journal;
    SmsSender& m_sms;
    std::shared_ptr<const exchanges::IndexQuoteBlock> m_quotes;
    StepSettings m_settings;
};

}  // namespace engine
