#include "client/exchanges/balance_monitor.h"

#include <optional>

#include "client/exchanges/exchange_module.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_transport.h"
#include "client/exchanges/symbol_info.h"
#include "client/store/wait_with_messages.h"
#include "platform/message_pump.h"

namespace exchanges {

std::string BalanceLabelText(const std::string& amount) {
    return std::string(kBalanceLabelPrefix) + amount + kBalanceLabelSuffix;
}

std::string BalanceLabelTip(const std::string& last_failure) {
    if (last_failure.empty()) return {};
    return std::string(kBalanceTipPrefix) + last_failure;
}

std::string QueryUsdtBalance() {
    if (platform::StopRequested()) return {};
    // One snapshot of the account, so every request of the pass uses the same link.
    const ExchangeAccount account = LinkedAccount();
    const ExchangeModule* module = FindExchange(account.exchange);
    if (!module) return {};
    const std::optional<std::string> amount = module->usdtBalance(account);
    if (!amount) return {};
    if (SymbolListDue(module->name)) LoadSymbolInfo(module->name);
    return *amount;
}

void RunBalanceLoop(const BalanceLabelSink& label, const BalanceLabelSink& tip) {
    while (!platform::StopRequested()) {
        const std::string amount = QueryUsdtBalance();
        // A pass cut short by a stop shows nothing.
        if (platform::StopRequested()) break;
        if (label) label(BalanceLabelText(amount));
        if (tip) tip(BalanceLabelTip(LastExchangeFailure()));
        vantorel::WaitWithMessages(kMonitorPeriodSeconds, 1);
    }
}

void BalanceThreadProc(const BalanceLabelSink& label, const BalanceLabelSink& tip) {
    RunBalanceLoop(label, tip);
}

}  // namespace exchanges
