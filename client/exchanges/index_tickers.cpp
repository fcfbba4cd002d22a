/*
 * Fetches the linked exchange's index quotes and publishes them. FetchIndexTickers asks the
 * exchange's module for one quote per index request, then adds the slot's coin and percent change.
 * ShowIndexTickers publishes the finished block through SetIndexQuotes and hands the panel texts
 * to the sink. RunIndexTickerLoop repeats this until a stop is requested, pumping messages while
 * it waits.
 */
#include "client/exchanges/index_tickers.h"

#include <cmath>

#include "client/exchanges/answer_reading.h"
#include "client/exchanges/balance_monitor.h"
#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_module.h"
#include "client/exchanges/exchange_routers.h"
#include "client/store/number_texts.h"
#include "client/store/wait_with_messages.h"
#include "platform/message_pump.h"
#include "platform/number_text.h"

namespace exchanges {

// Worked example: reference "200" and last "203" give (203 - 200) / 200 * 100 = 1.5 before the cut
// to 2 decimals.
std::string IndexChangePercent(std::string_view reference, std::string_view last) {
    if (reference.empty() || last.empty()) return {};
    const double from = platform::ParseLeadingNumber(reference);
    // A zero reference would divide by zero, so it yields "".
    if (from == 0) return {};
    const double change = (platform::ParseLeadingNumber(last) - from) / from * 100;
    if (!std::isfinite(change)) return {};
    return vantorel::FormatTruncated(change, 2);
}

std::optional<IndexQuoteBlock> FetchIndexTickers() {
    const ExchangeAccount account = LinkedAccount();
    const ExchangeModule* module = FindExchange(account.exchange);
    IndexQuoteBlock block;
    // With no module for the linked exchange, a block of default quotes is returned rather than
    // nullopt, so it is still published.
    if (!module) return block;
    for (const IndexRequest& request : module->indexRequests) {
        if (platform::StopRequested()) return std::nullopt;
        IndexQuote quote = module->indexQuote(account, request.symbol);
        // request.slot, not the loop position, picks both the coin and the block entry.
        quote.coin = module->indexCoins[request.slot];
        quote.changePercent = IndexChangePercent(quote.referencePrice, quote.lastPrice);
        // Whatever texts the exchange sent count (one without a number changes by 0); a slot
        // without them was not read.
        quote.answered = !quote.referencePrice.empty() && !quote.lastPrice.empty();
        block[request.slot] = std::move(quote);
    }
    return block;
}

std::string IndexPanelText(const IndexQuote& quote) {
    return quote.coin + " " + CutToSixText(quote.lastPrice) + " " + quote.changePercent + "% " + quote.volume;
}
IndexPanelTexts IndexPanelTextsOf(const IndexQuoteBlock& block) {
    IndexPanelTexts panels;
    for (size_t i = 0; i < kIndexQuoteCount; ++i) panels[i] = IndexPanelText(block[i]);
    return panels;
}

bool ShowIndexTickers(const IndexPanelSink& panels) {
    std::optional<IndexQuoteBlock> block = FetchIndexTickers();
    if (!block) return false;
    // The texts are built before the block is moved into SetIndexQuotes.
    const IndexPanelTexts texts = IndexPanelTextsOf(*block);
    SetIndexQuotes(std::move(*block));
    if (panels) panels(texts);
    return true;
}

void RunIndexTickerLoop(const IndexPanelSink& panels) {
    while (!platform::StopRequested()) {
        ShowIndexTickers(panels);
        vantorel::WaitWithMessages(kMonitorPeriodSeconds, 1);
    }
}

void IndexTickerThreadProc(const IndexPanelSink& panels) { RunIndexTickerLoop(panels); }

}  // namespace exchanges
