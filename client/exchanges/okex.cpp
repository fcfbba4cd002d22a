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

ExchangeReply TickerReply(const std::string& symbol) {
    return ReadWinInet(HttpsUrl(Host(), "/api/v1/ticker.do?symbol=" + symbol));
}

}  // namespace

std::string FetchTickerOkex(const std::string& symbol) { return TickerReply(symbol).body; }

namespace {

ExchangeReply UserInfoReply(const std::string& access_key, const std::string& secret_key) {
    const std::string sign = SignOkex({{"api_key", access_key}}, secret_key);
    return ReadWinInet(HttpsUrl(Host(), "/api/v1/userinfo.do"),
                       {.method = 1,
                        .bodyText = "api_key=" + access_key + "&sign=" + sign,
                        .extraHeaders = kOkexFormContentType,
                        .noRedirect = true});
}

}  // namespace

std::string FetchUserInfoOkex(const std::string& access_key, const std::string& secret_key) {
    return UserInfoReply(access_key, secret_key).body;
}

namespace {

ExchangeReply OrderInfoReply(const std::string& access_key, const std::string& secret_key,
                             const std::string& symbol, const std::string& order_id) {
    const RequestParameters parameters = {
        {"api_key", access_key}, {"order_id", order_id}, {"symbol", symbol}};
    const std::string body = "api_key=" + access_key + "&order_id=" + order_id + "&symbol=" + symbol +
                             "&sign=" + SignOkex(parameters, secret_key);
    return ReadWinHttpCom(
        HttpsUrl(Host(), "/api/v1/order_info.do"),
        {.method = 1, .bodyText = body, .extraHeaders = kOkexFormContentType, .noRedirect = true});
}

}  // namespace

std::string FetchOrderInfoOkex(const std::string& access_key, const std::string& secret_key,
                               const std::string& symbol, const std::string& order_id) {
    return OrderInfoReply(access_key, secret_key, symbol, order_id).body;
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

std::string FetchKlinesOkex(const std::string& symbol, const std::string& period, const std::string& count) {
    return WinInetAnswer(
        HttpsUrl(Host(), "/api/v1/kline.do?size=" + count + "&symbol=" + symbol + "&type=" + period));
}

ExchangeReply PlaceOrderOkex(const std::string& access_key, const std::string& secret_key,
                             const std::string& symbol, const std::string& type, const std::string& price,
                             const std::string& amount) {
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
        const std::string sign = SignOkex(parameters, secret_key);
        parameters.emplace_back("sign", sign);
        body = OkexSortedForm(parameters);
    }
    return SendWinInet(
        HttpsUrl(Host(), "/api/v1/trade.do"),
        {.method = 1, .bodyText = body, .extraHeaders = kOkexFormContentType, .noRedirect = true});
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

PriceRead TickerPrice(const ExchangeAccount&, const vantorel::TradingPair& pair) {
    const std::string symbol = OkexSymbol(pair);
    const ExchangeReply reply = RetryReplyWhileEmpty([&] { return TickerReply(symbol); });
    return PriceFromReply(ReadTickerPriceOkex(reply.body), reply, TickerNamesNoPairOkex);
}

BalanceRead CoinBalance(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const ExchangeReply reply = SharedBalanceReply(account, [&] {
        return RetryReplyWhileEmpty([&] { return UserInfoReply(account.accessKey, account.secretKey); });
    });
    return ReadFrom(ReadCoinBalanceOkex(reply.body, pair.coin), reply);
}

OrderState OrderStateOf(const ExchangeAccount& account, const AskedOrder& order) {
    return ReadStateReply(
        OrderInfoReply(account.accessKey, account.secretKey, OkexSymbol(order.pair), order.id),
        ReadOrderStateOkex, order);
}

// One try; a missing amount reads as 0; an answer without the funds, or an amount that is no
// number, as unreadable.
AccountRead<std::string> UsdtBalance(const ExchangeAccount& account) {
    const ExchangeReply reply = UserInfoReply(account.accessKey, account.secretKey);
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
        return PlaceOrderOkex(account.accessKey, account.secretKey, symbol, type, price, amount);
    };
    return plan;
}

std::string FetchCandles(const ExchangeAccount&, const vantorel::TradingPair& pair, const std::string& period,
                         const std::string& count) {
    return FetchKlinesOkex(OkexSymbol(pair), period, count);
}

// {"date":"1528337700","ticker":{"high":"0.03300","last":"0.03254","vol":"10532.696",...}}
// OKEX's ticker has no opening price; the change is measured from the day's high.
IndexQuote IndexQuoteOf(const ExchangeAccount&, const std::string& symbol) {
    data::JsonDocument doc;
    doc.Parse(FetchTickerOkex(symbol));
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
// OKEX REST API v1 documentation (www.okex.com/api/v1, "币币行情 API"): 20 requests per 2 s on
// each market endpoint (ticker.do, depth.do, kline.do ...), kept here per endpoint group. Its
// trading endpoints name no figure this client could confirm, and are not counted. A request over
// the limit is answered 429, or {"result":false,"error_code":10001} (request frequency too high).

bool IsLimitAnswer(int status, std::string_view body) {
    return status == 429 || StartsWithNumber(LimitAnswerValue(body, "\"error_code\""), "10001");
}

EndpointGroup GroupOf(int, std::string_view path_and_query) {
    const std::string_view path = path_and_query.substr(0, path_and_query.find('?'));
    if (path == "/api/v1/trade.do") return EndpointGroup::kOrders;
    if (path == "/api/v1/order_info.do") return EndpointGroup::kOrderQueries;
    if (path == "/api/v1/userinfo.do") return EndpointGroup::kAccount;
    return EndpointGroup::kMarketData;
}

int WeightOf(int method, std::string_view path_and_query) {
    return GroupOf(method, path_and_query) == EndpointGroup::kMarketData ? 1 : 0;
}

constexpr ExchangeLimitRules kLimits = {
    .isLimitAnswer = IsLimitAnswer,
    .groupOf = GroupOf,
    .weightOf = WeightOf,
    .weight = {20, std::chrono::seconds(2)},
    .weightPerGroup = true,
    .orders = {},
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
