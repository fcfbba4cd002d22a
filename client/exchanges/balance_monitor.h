// The balance monitor: every 10 seconds the linked account's available USDT for the label
// "透明标签_可用资产", and on the way the data order placement needs (the Huobi account id, the
// exchange's symbol list, the OKEX precision list).
//
// The loop runs on a platform::ManagedThread (ExchangeMonitors) and ends at the next safe point
// after a stop request: before a request or inside a wait. The label text reaches the window
// through a callback that the shell posts to the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/exchanges/account_read.h"
#include "client/exchanges/exchange_account.h"

namespace exchanges {

// The main window's label and the text it shows.
inline constexpr const char* kBalanceLabelName = "透明标签_可用资产";
inline constexpr const char* kBalanceLabelPrefix = "可用资产：";
inline constexpr const char* kBalanceLabelSuffix = " USDT";

// Seconds between two passes of either monitor.
inline constexpr int32_t kMonitorPeriodSeconds = 10;

// "可用资产：" + amount + " USDT".
std::string BalanceLabelText(const std::string& amount);

// The label's tooltip: "最近一次请求失败：" + the last failed exchange request's host and reason
// (exchange_transport.h), or the pass's own reason when its read names one: the exchange's
// refusal, or the status of an error page ("交易所返回HTTP 502", as the task dialog says it);
// "" while none failed.
inline constexpr const char* kBalanceTipPrefix = "最近一次请求失败：";
std::string BalanceLabelTip(const std::string& last_failure);

// The available USDT of `account` cut to 6 decimals ("1234.567890"); "" when the account lists no
// USDT or names no exchange; unreadable when the answer is an error or the tries ran out. OKEX
// reads a missing amount as "0". Sets HuobiAccountId and refreshes the symbol data on the way:
// on Huobi, Binance and FCoin in a pass that found the USDT when the list is due (SymbolListDue),
// on OKEX in every pass. Reads are tried 3 times while they come back empty (the OKEX balance
// once).
AccountRead<std::string> ReadUsdtBalance(const ExchangeAccount& account);

// ReadUsdtBalance of one snapshot of the linked account, "" when unreadable.
std::string QueryUsdtBalance();

using BalanceLabelSink = std::function<void(const std::string& text)>;

// Until the calling thread is asked to stop: ReadUsdtBalance of the linked account, hand the label
// text to `label` and its tooltip to `tip`, wait kMonitorPeriodSeconds. The first pass runs at
// once. A pass that could not read the amount leaves the label as the last pass of the same
// account left it (a failure is no amount) and says why in the tooltip; with no such pass the
// label shows no amount.
void RunBalanceLoop(const BalanceLabelSink& label, const BalanceLabelSink& tip = {});

// The thread's body: RunBalanceLoop.
void BalanceThreadProc(const BalanceLabelSink& label, const BalanceLabelSink& tip = {});

}  // namespace exchanges
