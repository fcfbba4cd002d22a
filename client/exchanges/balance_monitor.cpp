#include "client/exchanges/balance_monitor.h"

#include <optional>
#include <string_view>

#include "client/data/json_document.h"
#include "client/exchanges/binance.h"
#include "client/exchanges/exchange_helpers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/exchanges/okex.h"
#include "client/exchanges/symbol_info.h"
#include "client/store/number_texts.h"
#include "client/store/program_state.h"
#include "client/store/wait_with_messages.h"
#include "platform/message_pump.h"
#include "platform/number_text.h"

namespace exchanges {
namespace {

bool SameLetters(std::string_view a, std::string_view b) { return ToUpperText(a) == ToUpperText(b); }

std::string CutToSix(std::string_view value) {
    return vantorel::FormatTruncated(platform::ParseLeadingNumber(value), 6);
}

// The member `amount_member` of the first element of `list` whose `name_member` is USDT (any
// letter case) and, when `type` is given, whose "type" equals it; nullopt when there is none.
std::optional<std::string> FindUsdt(std::string_view answer, const char* list, const char* name_member,
                                    const char* amount_member, const char* type = nullptr) {
    data::JsonDocument doc;
    doc.Parse(answer);
    const int32_t count = doc.GetCount(list);
    for (int32_t i = 0; i < count; ++i) {
        const std::string element = std::string(list) + "[" + std::to_string(i) + "].";
        if (!SameLetters(doc.GetText(element + name_member), "usdt")) continue;
        if (type && doc.GetText(element + "type") != type) continue;
        return CutToSix(doc.GetText(element + amount_member));
    }
    return std::nullopt;
}

// Huobi lists the usable and the frozen USDT as two elements; the label shows the usable one.
std::optional<std::string> UsdtHuobi(const vantorel::MarketAccount& account) {
    const std::string& key = account.ApiAccessKey;
    const std::string& secret = account.ApiSecretKey;
    const std::string account_id =
        ReadAccountIdHuobi(RetryWhileEmpty([&] { return FetchAccountIdHuobi(key, secret); }));
    if (account_id.empty() || platform::StopRequested()) return std::nullopt;
    SetHuobiAccountId(key, account_id);
    const std::string answer = RetryWhileEmpty([&] { return FetchBalanceHuobi(key, secret, account_id); });
    return FindUsdt(answer, "data.list", "currency", "balance", "trade");
}

std::optional<std::string> UsdtBinance(const vantorel::MarketAccount& account) {
    const std::string answer =
        RetryWhileEmpty([&] { return FetchAccountBinance(account.ApiAccessKey, account.ApiSecretKey); });
    return FindUsdt(answer, "balances", "asset", "free");
}

std::optional<std::string> UsdtFcoin(const vantorel::MarketAccount& account) {
    const std::string answer =
        RetryWhileEmpty([&] { return FetchBalanceFcoin(account.ApiAccessKey, account.ApiSecretKey); });
    return FindUsdt(answer, "data", "currency", "available");
}

// One try; a missing amount reads as 0.
std::string UsdtOkex(const vantorel::MarketAccount& account) {
    data::JsonDocument doc;
    doc.Parse(FetchUserInfoOkex(account.ApiAccessKey, account.ApiSecretKey));
    return CutToSix(doc.GetText("info.funds.free.usdt"));
}

}  // namespace

std::string BalanceLabelText(const std::string& amount) {
    return std::string(kBalanceLabelPrefix) + amount + kBalanceLabelSuffix;
}

std::string QueryUsdtBalance() {
    if (!vantorel::HaveGlobals() || platform::StopRequested()) return {};
    // One reading of the account, so every request of the pass uses the same link.
    const vantorel::MarketAccount account = vantorel::Globals().Account();
    const std::string& exchange = account.CurrentExchange;
    if (exchange == vantorel::kOkexName) {
        const std::string amount = UsdtOkex(account);
        LoadSymbolInfo(exchange);
        return amount;
    }
    std::optional<std::string> amount;
    if (exchange == vantorel::kHuobiName) {
        amount = UsdtHuobi(account);
    } else if (exchange == vantorel::kBinanceName) {
        amount = UsdtBinance(account);
    } else if (exchange == vantorel::kFcoinName) {
        amount = UsdtFcoin(account);
    }
    if (!amount) return {};
    if (SymbolListDue(exchange)) LoadSymbolInfo(exchange);
    return *amount;
}

void RunBalanceLoop(const BalanceLabelSink& label) {
    while (!platform::StopRequested()) {
        const std::string amount = QueryUsdtBalance();
        // A pass cut short by a stop shows nothing.
        if (platform::StopRequested()) break;
        if (label) label(BalanceLabelText(amount));
        vantorel::WaitWithMessages(kMonitorPeriodSeconds, 1);
    }
}

void BalanceThreadProc(const BalanceLabelSink& label) { RunBalanceLoop(label); }

}  // namespace exchanges
