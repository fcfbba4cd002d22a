// OKEX (v1): requests, signing, answer readers and the module table. See okex.h.
#include "client/exchanges/okex.h"

#include <algorithm>
#include <vector>

#include "client/data/json_document.h"
#include "client/exchanges/answer_reading.h"
#include "client/exchanges/pass_reads.h"
#include "client/exchanges/read_retries.h"
#include "client/exchanges/request_pause.h"
#include "client/exchanges/symbol_tables.h"
#include "client/store/program_state.h"
#include "platform/number_text.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

std::string Host() { return platform::GetSettings().okex_host; }

}  // namespace

std::string OkexSymbol(const vantorel::TradingPair& pair) { return pair.coin + "_" + pair.quote; }

std::string OkexSortedForm(const RequestParameters& parameters) {
    RequestParameters sorted = parameters;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [name, value] : sorted) {
        if (!out.empty()) out += '&';
        out += name;
        out += '=';
        out += value;
    }
    return out;
}

std::string SignOkex(const RequestParameters& parameters, std::string_view secret_key) {
    std::string text = OkexSortedForm(parameters);
    text += "&secret_key=";
    text += secret_key;
    return Md5UpperHex(text);
}

namespace {

ExchangeReply TickerReply(const ExchangeAccount& account, const std::string& symbol) {
    return ReadExchange(account,
                        {HttpsUrl(Host(), "/api/v1/ticker.do?symbol=" + symbol), http::WinInetOptions{}});
}

}  // namespace

std::string FetchTickerOkex(const ExchangeAccount& account, const std::string& symbol) {
    return TickerReply(account, symbol).body;
}

namespace {

// OKEX v1 signs no time: the signing is the same at every try.
ExchangeReply UserInfoReply(const ExchangeAccount& account) {
    const std::string sign = SignOkex({{"api_key", account.accessKey}}, account.secretKey);
    return ReadExchange(account,
                        {HttpsUrl(Host(), "/api/v1/userinfo.do"),
                         http::WinInetOptions{.method = 1,
                                              .bodyText = "api_key=" + account.accessKey + "&sign=" + sign,
                                              .extraHeaders = kOkexFormContentType,
                                              .noRedirect = true}});
}

}  // namespace

std::string FetchUserInfoOkex(const ExchangeAccount& account) { return UserInfoReply(account).body; }

namespace {

ExchangeReply OrderInfoReply(const ExchangeAccount& account, const std::string& symbol,
                             const std::string& order_id) {
    const RequestParameters parameters = {
        {"api_key", account.accessKey}, {"order_id", order_id}, {"symbol", symbol}};
    const std::string body = "api_key=" + account.accessKey + "&order_id=" + order_id + "&symbol=" + symbol +
                             "&sign=" + SignOkex(parameters, account.secretKey);
    return ReadExchange(
        account,
        {HttpsUrl(Host(), "/api/v1/order_info.do"),
         http::WinHttpComOptions{
             .method = 1, .bodyText = body, .extraHeaders = kOkexFormContentType, .noRedirect = true}});
}

}  // namespace

std::string FetchOrderInfoOkex(const ExchangeAccount& account, const std::string& symbol,
                               const std::string& order_id) {
    return OrderInfoReply(account, symbol, order_id).body;
}

// {"date":"1528337700","ticker":{"buy":"0.03253","high":"0.03300","last":"0.03254",...}}
double ReadTickerPriceOkex(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    return AnswerNumber(doc.GetText("ticker.last"));
}

bool TickerNamesNoPairOkex(std::string_view answer) {
    data::JsonDocument doc;
    return doc.Parse(answer) && doc.GetType("error_code") == data::JsonDocument::kTypeNumber &&
           doc.GetText("error_code") == "1007";
}

// {"info":{"funds":{"free":{"btc":"0.5","usdt":"123.4567891"},"freezed":{...}}},"result":true}
std::optional<vantorel::PositionQuantity> ReadCoinBalanceOkex(std::string_view answer,
                                                              std::string_view coin) {
    data::JsonDocument doc;
    doc.Parse(answer);
    if (doc.GetType("info.funds.free") != data::JsonDocument::kTypeObject) return std::nullopt;
    vantorel::PositionQuantity q;
    std::vector<std::string> names;
    doc.GetPropertyNames(names, "info.funds.free");
    for (const std::string& name : names) {
        if (!SameCoin(name, coin)) continue;
        const std::optional<double> amount = AmountOf(doc.GetText("info.funds.free['" + name + "']"));
        if (!amount) return std::nullopt;
        q.available = *amount;
        break;
    }
    q.total = q.available;
    return q;
}

namespace {

// The error code of an order the exchange does not know: OKEX's v1 error code table lists 10009
// "订单不存在" (order does not exist).
constexpr const char* kOkexNoSuchOrder = "10009";

constexpr StateWord kOkexStates[] = {
    {"0", OrderState::Kind::Open},   {"1", OrderState::Kind::Open},           {"4", OrderState::Kind::Open},
    {"2", OrderState::Kind::Filled}, {"-1", OrderState::Kind::EndedUnfilled},
};

}  // namespace

// {"result":true,"orders":[{"amount":0.5,"avg_price":6500.1,"deal_amount":0.2,"order_id":10000591,
//   "price":6500.12,"status":-1,"symbol":"btc_usdt","type":"buy"}]}
// {"result":false,"error_code":10009}
OrderState ReadOrderStateOkex(std::string_view answer, const AskedOrder& asked) {
    data::JsonDocument doc;
    doc.Parse(answer);
    const std::string result = doc.GetPropertyJson("result");
    if (result == "false" && AsWrittenText(doc, "error_code") == kOkexNoSuchOrder)
        return OrderState::UnknownToExchange(kUnknownToExchangeText, kOkexNoSuchOrder);
    if (result != "true" || doc.GetType("orders") != data::JsonDocument::kTypeArray ||
        doc.GetCount("orders") == 0)
        return OrderState::Unreadable(UnreadableAnswerReason(answer));
    // The answer is a list: ours is the element that carries our id, wherever it stands.
    const int32_t count = doc.GetCount("orders");
    ElementPath path("orders");
    int32_t ours = -1;
    for (int32_t k = 0; k < count && ours < 0; ++k)
        if (AsWrittenText(doc, path.At(k, "order_id")) == asked.id) ours = k;
    if (ours < 0) return OrderState::Unreadable(kOtherOrderText);
    const std::string status = doc.GetObject(path.At(ours, "status")).ToText();
    if (status.empty() || status == "null") return OrderState::Unreadable(UnreadableAnswerReason(answer));
    std::string coins = AmountText(doc, path.At(ours, "deal_amount"));
    // The answer names no money filled: the coins times their average price, when both are read.
    std::string money;
    const std::optional<double> dealt = AmountOf(coins);
    const std::optional<double> average = AmountOf(AmountText(doc, path.At(ours, "avg_price")));
    if (dealt && average) money = platform::FormatDouble(*dealt * *average);
    // A market buy's amount is money, and that product carries the average price's rounding: no
    // upper bound is checked for it.
    const std::string comparable = AmountIsMoney(asked) ? std::string() : coins;
    return CheckedFill(StateOfWord(status, kOkexStates, std::move(coins), std::move(money)), asked,
                       comparable);
}

namespace {

ExchangeReply KlinesReply(const ExchangeAccount& account, const std::string& symbol,
                          const std::string& period, const std::string& count) {
    return ReadExchange(account, {HttpsUrl(Host(), "/api/v1/kline.do?size=" + count + "&symbol=" + symbol +
                                                       "&type=" + period),
                                  http::WinInetOptions{}});
}

}  // namespace

std::string FetchKlinesOkex(const ExchangeAccount& account, const std::string& symbol,
                            const std::string& period, const std::string& count) {
    return KlinesReply(account, symbol, period, count).body;
}

ExchangeReply PlaceOrderOkex(const ExchangeAccount& account, const std::string& symbol,
                             const std::string& type, const std::string& price, const std::string& amount) {
    const std::string& access_key = account.accessKey;
    RequestParameters parameters;
    const bool market = type.find("market") != std::string::npos;
    if (market && price.empty() && amount.empty()) {
        // Nothing to trade: the exchange refuses the empty form.
    } else if (market && !price.empty()) {
        parameters = {{"api_key", access_key}, {"price", price}, {"symbol", symbol}, {"type", type}};
    } else if (market) {
        parameters = {{"amount", amount}, {"api_key", access_key}, {"symbol", symbol}, {"type", type}};
    } else {
        parameters = {{"amount", amount},
                      {"api_key", access_key},
                      {"price", price},
                      {"symbol", symbol},
                      {"type", type}};
    }
    std::string body;
    if (!parameters.empty()) {
        const std::string sign = SignOkex(parameters, account.secretKey);
        parameters.emplace_back("sign", sign);
        body = OkexSortedForm(parameters);
    }
    return SendOrderRequest(account, [&] {
        return ExchangeRequest{
            HttpsUrl(Host(), "/api/v1/trade.do"),
            http::WinInetOptions{
                .method = 1, .bodyText = body, .extraHeaders = kOkexFormContentType, .noRedirect = true}};
    });
}

// {"result":true,"order_id":123456} or {"result":false,"error_code":10010}
OrderReading ReadOrderAnswerOkex(std::string_view answer) {
    data::JsonDocument doc;
    if (!doc.Parse(answer) || doc.GetType() != data::JsonDocument::kTypeObject) return {};
    const std::string result = doc.GetPropertyJson("result");
    if (result == "false")
        return {OrderOutcome::Refused(RefusalText(doc.GetText("['error_code']"), {})), true};
    if (result != "true") return {};
    const std::string id = doc.GetText("['order_id']");
    if (id.empty()) return {};
    return {OrderOutcome::Accepted(id), true};
}

namespace {

PriceRead TickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const std::string symbol = OkexSymbol(pair);
    const ExchangeReply reply = RetryReplyWhileEmpty(account, [&] { return TickerReply(account, symbol); });
    return PriceFromReply(ReadTickerPriceOkex(reply.body), reply, TickerNamesNoPairOkex);
}

BalanceRead CoinBalance(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const ExchangeReply reply = SharedBalanceReply(
        account, [&] { return RetryReplyWhileEmpty(account, [&] { return UserInfoReply(account); }); });
    return ReadFrom(ReadCoinBalanceOkex(reply.body, pair.coin), reply);
}

OrderState OrderStateOf(const ExchangeAccount& account, const AskedOrder& order) {
    return ReadStateReply(OrderInfoReply(account, OkexSymbol(order.pair), order.id), ReadOrderStateOkex,
                          order);
}

// One try; a missing amount reads as 0; an answer without the funds, or an amount that is no
// number, as unreadable.
AccountRead<std::string> UsdtBalance(const ExchangeAccount& account) {
    const ExchangeReply reply = UserInfoReply(account);
    data::JsonDocument doc;
    doc.Parse(reply.body);
    std::optional<std::string> amount;
    if (doc.GetType("info.funds.free") == data::JsonDocument::kTypeObject) {
        const std::string usdt = doc.GetText("info.funds.free.usdt");
        const bool listed = !doc.GetPropertyJson("info.funds.free.usdt").empty();
        if (!listed || AmountOf(usdt)) amount = CutToSixText(usdt);
    }
    return ReadFrom(std::move(amount), reply);
}

// The table row of the pair; kOkexDefaultDecimals for a pair outside it and for a count of 0 or
// less. The built-in table is read first when nothing has loaded it yet.
std::optional<PairPrecision> PairPrecisionOf(const vantorel::TradingPair& pair) {
    auto records = OkexPrecisions();
    if (records->empty()) {
        LoadOkexSymbolTable(kOkexSymbolTable);
        records = OkexPrecisions();
    }
    const std::string symbol = LowerAscii(pair.coin) + "_" + LowerAscii(pair.quote);
    PairPrecision precision{kOkexDefaultDecimals, kOkexDefaultDecimals};
    for (const OkexSymbolRecord& record : *records) {
        if (LowerAscii(record.symbol) != symbol) continue;
        precision = {DecimalsOfStep(record.priceStep), DecimalsOfStep(record.minSize)};
        break;
    }
    if (precision.priceDecimals <= 0) precision.priceDecimals = kOkexDefaultDecimals;
    if (precision.amountDecimals <= 0) precision.amountDecimals = kOkexDefaultDecimals;
    return precision;
}

OrderPlan PlanOrder(const ExchangeAccount& account, const OrderTicket& ticket) {
    OrderPlan plan;
    const bool market = ticket.kind == "market";
    const bool buy = ticket.side == "buy";
    plan.attribute = market ? ticket.side + "_market" : ticket.side;
    plan.read = ReadOrderAnswerOkex;
    // A market buy names its money as the price; a market sell has no price.
    const std::string price = market ? (buy ? ticket.amount : std::string()) : ticket.price;
    const std::string amount = market && buy ? std::string() : ticket.amount;
    plan.send = [=, symbol = OkexSymbol(ticket.pair), type = plan.attribute] {
        return PlaceOrderOkex(account, symbol, type, price, amount);
    };
    return plan;
}

ExchangeReply FetchCandles(const ExchangeAccount& account, const vantorel::TradingPair& pair,
                           const std::string& period, const std::string& count) {
    return KlinesReply(account, OkexSymbol(pair), period, count);
}

// {"date":"1528337700","ticker":{"high":"0.03300","last":"0.03254","vol":"10532.696",...}}
// OKEX's ticker has no opening price; the change is measured from the day's high.
IndexQuote IndexQuoteOf(const ExchangeAccount& account, const std::string& symbol) {
    data::JsonDocument doc;
    doc.Parse(FetchTickerOkex(account, symbol));
    IndexQuote quote;
    quote.referencePrice = doc.GetText("ticker.high");
    quote.lastPrice = doc.GetText("ticker.last");
    quote.volume = CutToSixText(doc.GetText("ticker.vol"));
    return quote;
}

std::string WebPage(const vantorel::TradingPair& pair, ExchangePage) {
    return "https://www.okex.com/market?product=" + pair.coin + "_" + pair.quote;
}

// OKEX: [[1528337700000,6500.1,6510.2,6490.3,6505.4,12.5],...] at the root, oldest first.
constexpr CandleLayout kCandleLayout = {"", "[0]", "[1]", "[4]", "[3]", "[2]", false, false};

// --- Request limits ---------------------------------------------------------------------------
// OKEx's v1 spot REST document, "REST API for SPOT" (its GitHub API-docs-OKEx.com,
// API-For-Spot-CN/币币交易REST API.md; read in a copy, chencang/API-docs-OKEx.com; the English copy
// says "Request frequency 6 times/2s", "20 times/2s"), per endpoint:
//   POST /api/v1/userinfo.do "访问频率 6次/2秒", POST /api/v1/trade.do "访问频率 20次/2秒",
//   POST /api/v1/order_info.do "访问频率 20次/2秒(未成交)";
// its market endpoints name no figure there; an earlier copy of the same document
// (blog.csdn.net/weixin_30522183/article/details/97290678) gives GET /api/v1/ticker.do
// "访问频率 20次/2秒", and none for kline.do, which is not counted. Each endpoint is a group of its
// own here, counted in any 2 s; trade.do's figure is the order-count limit (what an order waits
// for: request_budget.h). The document's error code table answers a request over a limit with
// {"result":false,"error_code":10001} ("用户请求频率过快，超过该接口允许的限额"), with HTTP 200; a
// 429 is taken as one too.

LimitScope LimitAnswerOf(int status, std::string_view body) {
    const bool limited = status == 429 || StartsWithNumber(LimitAnswerValue(body, "\"error_code\""), "10001");
    return limited ? LimitScope::kGroup : LimitScope::kNone;
}

// Every request this module makes.
constexpr EndpointRule kEndpoints[] = {
    {0, "/api/v1/ticker.do", EndpointGroup::kMarketData, 1},
    {0, "/api/v1/kline.do", EndpointGroup::kMarketData, 0},
    {1, "/api/v1/userinfo.do", EndpointGroup::kAccount, 1},
    {1, "/api/v1/order_info.do", EndpointGroup::kOrderQueries, 1},
    {1, "/api/v1/trade.do", EndpointGroup::kOrders, 0},
};

constexpr std::chrono::seconds kTwoSeconds{2};

constexpr ExchangeLimitRules kLimits = {
    .limitAnswer = LimitAnswerOf,
    .endpoints = kEndpoints,
    .weight = {},
    .groupWeight = {{{0, kTwoSeconds}, {6, kTwoSeconds}, {20, kTwoSeconds}, {20, kTwoSeconds}}},
    .orders = {{{20, kTwoSeconds}, {}}},
    .usedWeightHeader = nullptr,
    .orderCountHeader = nullptr,
};

const ExchangeModule kModule = {
    .name = vantorel::kOkexName,
    .tickerPrice = TickerPrice,
    .coinBalance = CoinBalance,
    .orderState = OrderStateOf,
    .usdtBalance = UsdtBalance,
    .builtInSymbols = true,
    .fetchSymbols = nullptr,
    .pairPrecision = PairPrecisionOf,
    .planOrder = PlanOrder,
    .fetchCandles = FetchCandles,
    .candleLayout = kCandleLayout,
    // No month or year: the week.
    .periodCodes = {"1min", "5min", "15min", "30min", "1hour", "1day", "1week", nullptr,
                    nullptr},  // no month or year type
    .indexCoins = {"BTC", "ETH", "ETC", "LTC", "OKB"},
    .indexRequests = {{{"btc_usdt", 0}, {"etc_usdt", 2}, {"eth_usdt", 1}, {"okb_usdt", 4}, {"ltc_usdt", 3}}},
    .indexQuote = IndexQuoteOf,
    .webPage = WebPage,
    .marketSellInMoney = false,
    .limits = kLimits,
};

}  // namespace

const ExchangeModule& OkexModule() { return kModule; }

}  // namespace exchanges
