// The balance monitor's pass and loop. See balance_monitor.h.
#include "client/exchanges/balance_monitor.h"

#include <optional>

#include "client/exchanges/answer_reading.h"
#include "client/exchanges/exchange_limits.h"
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

AccountRead<std::string> ReadUsdtBalance(const ExchangeAccount& account) {
    if (platform::StopRequested()) return AccountRead<std::string>::Unreadable(kNoAnswerText);
    const ExchangeModule* module = FindExchange(account.exchange);
    if (!module) return AccountRead<std::string>::Read({});
    AccountRead<std::string> amount = module->usdtBalance(account);
    const bool found = amount.readable() && !amount.value->empty();
    if ((found || module->builtInSymbols) && SymbolListDue(module->name)) LoadSymbolInfo(account);
    return amount;
}

std::string QueryUsdtBalance() {
    // One snapshot of the account, so every request of the pass uses the same link.
    return ReadUsdtBalance(LinkedAccount()).value.value_or("");
}

namespace {

bool SameAccount(const ExchangeAccount& a, const ExchangeAccount& b) {
    return a.exchange == b.exchange && a.accessKey == b.accessKey;
}

// After an error answer or an error page the pass's own reason says more than the last failed
// request; of a failed connection the last failure names the host and the transport's words.
std::string TipOf(const ExchangeAccount& account, const AccountRead<std::string>& amount) {
    if (!amount.readable() && amount.failure != kNoAnswerText && amount.failure != kUnreadableAnswerText &&
        !IsNoConnectionReason(amount.failure))
        return BalanceLabelTip(amount.failure);
    return BalanceLabelTip(LastExchangeFailure(account));
}

}  // namespace

void RunBalanceLoop(const BalanceLabelSink& label, const BalanceLabelSink& tip) {
    // The account whose amount the label shows.
    std::optional<ExchangeAccount> shown;
    while (!platform::StopRequested()) {
        const ExchangeAccount account = LinkedAccount();
        const AccountRead<std::string> amount = ReadUsdtBalance(account);
        // A pass cut short by a stop shows nothing.
        if (platform::StopRequested()) break;
        // A failed read keeps the amount shown, but never one of another account.
        if (amount.readable() || !shown || !SameAccount(*shown, account)) {
            if (label) label(BalanceLabelText(amount.value.value_or("")));
            shown = account;
        }
        if (tip) tip(TipOf(account, amount));
        vantorel::WaitWithMessages(kMonitorPeriodSeconds, 1);
    }
}

void BalanceThreadProc(const BalanceLabelSink& label, const BalanceLabelSink& tip) {
    RunBalanceLoop(label, tip);
}

}  // namespace exchanges
