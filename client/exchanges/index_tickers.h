// The index ticker monitor: every 10 seconds five index quotes of the linked exchange, published
// as IndexQuotes (exchange_state.h) and written as the first five panels of the status bar
// "状态条1".
//
// Each refresh builds a complete block, one answer per slot, then replaces the published block in
// one step; a request that fails leaves only its own slot without prices. The loop runs on a
// platform::ManagedThread (ExchangeMonitors), stops before a request or inside a wait, and hands the
// panel texts to a callback that the shell posts to the UI thread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/exchanges/exchange_state.h"

namespace exchanges {

inline constexpr const char* kIndexStatusBarName = "状态条1";

using IndexPanelTexts = std::array<std::string, kIndexQuoteCount>;

// The change from `reference` to `last` in percent, cut to 2 decimals; "" when either text is
// empty or the reference reads 0 (never "nan" or "inf").
std::string IndexChangePercent(std::string_view reference, std::string_view last);

// Five quotes of one snapshot of the linked account, one request per slot in the exchange's order
// (five empty quotes and no request when nothing is linked). A slot whose answer carries its
// reference and last price is marked answered. nullopt when the thread was asked to stop before
// the block was complete.
std::optional<IndexQuoteBlock> FetchIndexTickers();

// coin " " last price cut to 6 decimals " " change "% " volume.
std::string IndexPanelText(const IndexQuote& quote);
IndexPanelTexts IndexPanelTextsOf(const IndexQuoteBlock& block);

using IndexPanelSink = std::function<void(const IndexPanelTexts& panels)>;

// Fetches a block, publishes it as IndexQuotes and hands the five panel texts to `panels`. A
// refresh cut short by a stop publishes nothing. True when a block was published.
bool ShowIndexTickers(const IndexPanelSink& panels);

// Until the calling thread is asked to stop: ShowIndexTickers, then wait kMonitorPeriodSeconds.
void RunIndexTickerLoop(const IndexPanelSink& panels);

// The thread's body: RunIndexTickerLoop.
void IndexTickerThreadProc(const IndexPanelSink& panels);

}  // namespace exchanges
