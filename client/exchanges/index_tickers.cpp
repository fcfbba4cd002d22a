#include "client/exchanges/index_tickers.h"

#include <cmath>

#include "client/data/json_document.h"
#include "client/exchanges/balance_monitor.h"
#include "client/exchanges/binance.h"
#include "client/exchanges/exchange_helpers.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/exchanges/okex.h"
#include "client/store/number_texts.h"
#include "client/store/program_state.h"
#include "client/store/wait_with_messages.h"
#include "platform/message_pump.h"
#include "platform/number_text.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

// One request of a refresh: the symbol asked and the slot its quote fills.
struct IndexRequest {
    const char* symbol;
    size_t slot;
};

// The slots' coin names per exchange (slot order) and the symbols in request order.
constexpr std::array<const char*, kIndexQuoteCount> kHuobiCoins = {"BTC", "ETH", "ETC", "LTC", "BCH"};
constexpr std::array<IndexRequest, kIndexQuoteCount> kHuobiRequests = {
    {{"btcusdt", 0}, {"etcusdt", 2}, {"ltcusdt", 3}, {"ethusdt", 1}, {"bchusdt", 4}}};
constexpr std::array<const char*, kIndexQuoteCount> kBinanceCoins = {"BTC", "ETH", "BNB", "LTC", "EOS"};
constexpr std::array<IndexRequest, kIndexQuoteCount> kBinanceRequests = {
    {{"BTCUSDT", 0}, {"BNBUSDT", 2}, {"LTCUSDT", 3}, {"ETHUSDT", 1}, {"EOSUSDT", 4}}};
constexpr std::array<const char*, kIndexQuoteCount> kFcoinCoins = {"BTC", "ETH", "ETC", "LTC", "FT"};
constexpr std::array<IndexRequest, kIndexQuoteCount> kFcoinRequests = {
    {{"btcusdt", 0}, {"etcusdt", 2}, {"ethusdt", 1}, {"ftusdt", 4}, {"ltcusdt", 3}}};
constexpr std::array<const char*, kIndexQuoteCount> kOkexCoins = {"BTC", "ETH", "ETC", "LTC", "OKB"};
constexpr std::array<IndexRequest, kIndexQuoteCount> kOkexRequests = {
    {{"btc_usdt", 0}, {"etc_usdt", 2}, {"eth_usdt", 1}, {"okb_usdt", 4}, {"ltc_usdt", 3}}};

std::string CutToSix(std::string_view value) {
    return vantorel::FormatTruncated(platform::ParseLeadingNumber(value), 6);
}

// The JSON text of a member: a quoted decimal comes back as the number, another word as "null".
std::string JsonTextOf(const data::JsonDocument& doc, std::string_view path) {
    return doc.GetObject(path).ToText();
}

// {"status":"ok","tick":{"open":6500,"close":6630.12345678,"amount":1234.56789012345,...}}
IndexQuote ReadQuoteHuobi(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    IndexQuote quote;
    quote.referencePrice = JsonTextOf(doc, "tick.open");
    quote.lastPrice = JsonTextOf(doc, "tick.close");
    quote.volume = CutToSix(JsonTextOf(doc, "tick.amount"));
    return quote;
}

// {"symbol":"BTCUSDT","lastPrice":"6630.12345678","openPrice":"6500.00000000","volume":"1234.5678",...}
IndexQuote ReadQuoteBinance(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    IndexQuote quote;
    quote.referencePrice = doc.GetText("openPrice");
    quote.lastPrice = doc.GetText("lastPrice");
    quote.volume = doc.GetText("volume");
    return quote;
}

// {"status":0,"data":{"ticker":[6630.12,0.01,6630.0,1.2,6630.5,0.8,6500.0,6700.0,6400.0,123.4,812345.67]}}
IndexQuote ReadQuoteFcoin(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    IndexQuote quote;
    quote.referencePrice = JsonTextOf(doc, "data.ticker[6]");
    quote.lastPrice = JsonTextOf(doc, "data.ticker[0]");
    quote.volume = CutToSix(JsonTextOf(doc, "data.ticker[10]"));
    return quote;
}

// {"date":"1528337700","ticker":{"high":"0.03300","last":"0.03254","vol":"10532.696",...}}
// OKEX's ticker has no opening price; the change is measured from the day's high.
IndexQuote ReadQuoteOkex(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    IndexQuote quote;
    quote.referencePrice = doc.GetText("ticker.high");
    quote.lastPrice = doc.GetText("ticker.last");
    quote.volume = CutToSix(doc.GetText("ticker.vol"));
    return quote;
}

template <class Fetch, class Read>
std::optional<IndexQuoteBlock> FetchBlock(const std::array<const char*, kIndexQuoteCount>& coins,
                                          const std::array<IndexRequest, kIndexQuoteCount>& requests,
                                          Fetch fetch, Read read) {
    IndexQuoteBlock block;
    for (const IndexRequest& request : requests) {
        if (platform::StopRequested()) return std::nullopt;
        IndexQuote quote = read(fetch(std::string(request.symbol)));
        quote.coin = coins[request.slot];
        quote.changePercent = IndexChangePercent(quote.referencePrice, quote.lastPrice);
        block[request.slot] = std::move(quote);
    }
    return block;
}

}  // namespace

std::string FetchTicker24hBinance(const std::string& symbol) {
    return WinHttpAnswer(
        HttpsUrl(platform::GetSettings().binance_host, "/api/v1/ticker/24hr?symbol=" + symbol),
        {.proxy = BinanceProxy()});
}

std::string IndexChangePercent(std::string_view reference, std::string_view last) {
    if (reference.empty() || last.empty()) return {};
    const double from = platform::ParseLeadingNumber(reference);
    if (from == 0) return {};
    const double change = (platform::ParseLeadingNumber(last) - from) / from * 100;
    if (!std::isfinite(change)) return {};
    return vantorel::FormatTruncated(change, 2);
}

std::optional<IndexQuoteBlock> FetchIndexTickers() {
    if (!vantorel::HaveGlobals()) return IndexQuoteBlock{};
    const vantorel::MarketAccount account = vantorel::Globals().Account();
    const std::string& exchange = account.CurrentExchange;
    if (exchange == vantorel::kBinanceName) {
        return FetchBlock(kBinanceCoins, kBinanceRequests, FetchTicker24hBinance, ReadQuoteBinance);
    }
    if (exchange == vantorel::kHuobiName) {
        return FetchBlock(kHuobiCoins, kHuobiRequests, FetchTickerHuobi, ReadQuoteHuobi);
    }
    if (exchange == vantorel::kFcoinName) {
        const auto fetch = [&](const std::string& symbol) {
            return FetchTickerFcoin(account.ApiAccessKey, account.ApiSecretKey, symbol);
        };
        return FetchBlock(kFcoinCoins, kFcoinRequests, fetch, ReadQuoteFcoin);
    }
    if (exchange == vantorel::kOkexName) {
        return FetchBlock(kOkexCoins, kOkexRequests, FetchTickerOkex, ReadQuoteOkex);
    }
    return IndexQuoteBlock{};
}

std::string IndexPanelText(const IndexQuote& quote) {
    return quote.coin + " " + CutToSix(quote.lastPrice) + " " + quote.changePercent + "% " + quote.volume;
}

IndexPanelTexts IndexPanelTextsOf(const IndexQuoteBlock& block) {
    IndexPanelTexts panels;
    for (size_t i = 0; i < kIndexQuoteCount; ++i) panels[i] = IndexPanelText(block[i]);
    return panels;
}

bool ShowIndexTickers(const IndexPanelSink& panels) {
    std::optional<IndexQuoteBlock> block = FetchIndexTickers();
    if (!block) return false;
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
