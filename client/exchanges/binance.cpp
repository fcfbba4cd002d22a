// Binance: requests, signing, answer readers and the module table. See binance.h.
#include "client/exchanges/binance.h"

#include <algorithm>
#include <cstdlib>

#include "client/data/json_document.h"
#include "client/exchanges/answer_reading.h"
#include "client/exchanges/balance_lines.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/pass_reads.h"
#include "client/exchanges/read_retries.h"
#include "client/exchanges/request_pause.h"
#include "client/exchanges/symbol_tables.h"
#include "client/store/program_state.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

std::string ApiHost() { return platform::GetSettings().binance_host; }

std::string PublicGet(const ExchangeAccount& account, const std::string& path_and_query) {
    return ReadExchange(account,
                        {HttpsUrl(ApiHost(), path_and_query), http::WinHttpOptions{.proxy = BinanceProxy()}})
        .body;
}

// A signed GET, signed again whenever it waited for its turn. `documented`: the error answers the
// caller reads (exchange_transport.h).
ExchangeReply SignedGetReply(const ExchangeAccount& account, const std::string& path,
                             const std::string& parameters,
                             bool (*documented)(int, std::string_view) = nullptr) {
    return ReadExchange(account, [&] {
        const SignedRequest request = SignRequestBinance(
            "GET", ApiHost(), path, parameters, account.accessKey, account.secretKey, MakeUnixTimestamp());
        return ExchangeRequest{
            request.url,
            http::WinHttpOptions{
                .extraHeaders = request.headers, .noRedirect = true, .proxy = BinanceProxy()},
            documented};
    });
}

constexpr const char* kAccountPath = "/api/v3/account";
constexpr const char* kAccountParameters = "recvWindow=5000";

std::string OrderParameters(const std::string& symbol, const std::string& order_id) {
    return "symbol=" + symbol + "&orderId=" + order_id;
}

}  // namespace

std::string BinanceSymbol(const vantorel::TradingPair& pair) { return ToUpperText(pair.coin + pair.quote); }

SignedRequest SignRequestBinance(std::string_view method, std::string_view host, std::string_view path,
                                 std::string_view parameters, std::string_view access_key,
                                 std::string_view secret_key, std::string_view timestamp) {
    std::string query(parameters);
    if (!query.empty()) query += '&';
    query += "timestamp=";
    query += timestamp;
    const std::string signature = ComputeHmacSha256Hex(query, secret_key);
    query += "&signature=";
    query += signature;
    SignedRequest request;
    request.method = std::string(method);
    request.url = HttpsUrl(host, path);
    if (method == "POST") {
        request.body = std::move(query);
    } else {
        request.url += '?';
        request.url += query;
    }
    request.headers = "X-MBX-APIKEY: ";
    request.headers += access_key;
    return request;
}

namespace {

ExchangeReply TickerReply(const ExchangeAccount& account, const std::string& symbol) {
    return ReadExchange(
        account, {HttpsUrl(platform::GetSettings().binance_web_host, "/api/v3/ticker/price?symbol=" + symbol),
                  http::WinHttpOptions{.proxy = BinanceProxy()}});
}

// The error code of an order the exchange does not know: its error code table lists -2013
// NO_SUCH_ORDER, and its "Query order" page answers a missing order with
// {"code": -2013, "msg": "Order does not exist"} (developers.binance.com), with HTTP 400 as every
// error of the request's sender ("LIMITS"/"HTTP Return Codes": 4XX for a malformed request or an
// issue on the sender's side).
constexpr const char* kBinanceNoSuchOrder = "-2013";

// That answer is read by the order's state reader, not a failed request.
bool NoSuchOrderAnswer(int status, std::string_view body) {
    if (status != 400) return false;
    data::JsonDocument doc;
    return doc.Parse(body) && AsWrittenText(doc, "code") == kBinanceNoSuchOrder;
}

ExchangeReply OrderStateReply(const ExchangeAccount& account, const std::string& symbol,
                              const std::string& order_id) {
    return SignedGetReply(account, "/api/v3/order", OrderParameters(symbol, order_id), NoSuchOrderAnswer);
}

}  // namespace

std::string FetchTickerBinance(const ExchangeAccount& account, const std::string& symbol) {
    return TickerReply(account, symbol).body;
}

std::string FetchAccountBinance(const ExchangeAccount& account) {
    return SignedGetReply(account, kAccountPath, kAccountParameters).body;
}

std::string FetchOrderBinance(const ExchangeAccount& account, const std::string& symbol,
                              const std::string& order_id) {
    return OrderStateReply(account, symbol, order_id).body;
}

// {"symbol":"BTCUSDT","price":"3500.12000000"}
double ReadTickerPriceBinance(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    return AnswerNumber(doc.GetObject("price").ToText());
}

bool TickerNamesNoPairBinance(std::string_view answer) {
    data::JsonDocument doc;
    return doc.Parse(answer) && doc.GetType("code") == data::JsonDocument::kTypeNumber &&
           doc.GetText("code") == "-1121";
}

// {"makerCommission":10,...,"balances":[{"asset":"BTC","free":"0.50000000","locked":"0.10000000"},...]}
std::optional<vantorel::PositionQuantity> ReadCoinBalanceBinance(std::string_view answer,
                                                                 std::string_view coin) {
    // The first line of the asset gives its two amounts.
    struct Reader final : CoinBalanceReader {
        using CoinBalanceReader::CoinBalanceReader;
        bool Line(std::span<const LineValue> line) override {
            if (!IsCoin(line[0])) return true;
            const std::optional<double> free = AmountOfLine(line[1]);
            const std::optional<double> locked = AmountOfLine(line[2]);
            readable = free && locked;
            if (readable) {
                q.available = *free;
                q.frozen = *locked;
            }
            return false;
        }
    } reader(coin);
    return reader.Result(ReadBalanceLines(answer, {"balances"}, {"asset", "free", "locked"}, reader));
}

namespace {

// Binance's order states. A cancel asked for and not yet done is PENDING_CANCEL; an order the
// exchange ended for self-trade prevention is EXPIRED_IN_MATCH.
constexpr StateWord kBinanceStates[] = {
    {"NEW", OrderState::Kind::Open},
    {"PARTIALLY_FILLED", OrderState::Kind::Open},
    {"PENDING_CANCEL", OrderState::Kind::Open},
    {"FILLED", OrderState::Kind::Filled},
    {"CANCELED", OrderState::Kind::EndedUnfilled},
    {"REJECTED", OrderState::Kind::EndedUnfilled},
    {"EXPIRED", OrderState::Kind::EndedUnfilled},
    {"EXPIRED_IN_MATCH", OrderState::Kind::EndedUnfilled},
};

}  // namespace

// {"symbol":"BTCUSDT","orderId":28,"price":"6500.00","origQty":"0.50000000",
//  "executedQty":"0.20000000","cummulativeQuoteQty":"1300.00","status":"CANCELED","type":"LIMIT",...}
// {"code":-2013,"msg":"Order does not exist."}
OrderState ReadOrderStateBinance(std::string_view answer, const AskedOrder& asked) {
    data::JsonDocument doc;
    doc.Parse(answer);
    if (AsWrittenText(doc, "code") == kBinanceNoSuchOrder)
        return OrderState::UnknownToExchange(kUnknownToExchangeText, kBinanceNoSuchOrder);
    const std::string status = doc.GetText("status");
    if (doc.HasProperty("code") || status.empty())
        return OrderState::Unreadable(UnreadableAnswerReason(answer));
    if (AsWrittenText(doc, "orderId") != asked.id || doc.GetText("symbol") != BinanceSymbol(asked.pair))
        return OrderState::Unreadable(kOtherOrderText, status);
    std::string coins = AmountText(doc, "executedQty");
    std::string money = AmountText(doc, "cummulativeQuoteQty");
    // A market buy's amount is money (quoteOrderQty): the money spent, cummulativeQuoteQty, fits
    // it; an answer without that member checks no upper bound.
    const std::string comparable = AmountIsMoney(asked) ? money : coins;
    return CheckedFill(StateOfWord(status, kBinanceStates, std::move(coins), std::move(money)), asked,
                       comparable);
}

std::string FetchTicker24hBinance(const ExchangeAccount& account, const std::string& symbol) {
    return PublicGet(account, "/api/v3/ticker/24hr?symbol=" + symbol);
}

std::string FetchSymbolsBinance(const ExchangeAccount& account) {
    return PublicGet(account, "/api/v3/exchangeInfo");
}

namespace {

ExchangeReply KlinesReply(const ExchangeAccount& account, const std::string& symbol,
                          const std::string& period, const std::string& count) {
    return ReadExchange(account, {HttpsUrl(ApiHost(), "/api/v3/klines?symbol=" + symbol +
                                                          "&interval=" + period + "&limit=" + count),
                                  http::WinHttpOptions{.proxy = BinanceProxy()}});
}

}  // namespace

std::string FetchKlinesBinance(const ExchangeAccount& account, const std::string& symbol,
                               const std::string& period, const std::string& count) {
    return KlinesReply(account, symbol, period, count).body;
}

ExchangeReply PlaceOrderBinance(const ExchangeAccount& account, const std::string& symbol,
                                const std::string& side, const std::string& type,
                                const std::string& time_in_force, const std::string& price,
                                const std::string& quantity) {
    std::string parameters = "symbol=" + symbol + "&side=" + side + "&type=" + type;
    if (type == "LIMIT") {
        parameters += "&timeInForce=" + time_in_force + "&quantity=" + quantity + "&price=" + price;
    } else if (type == "MARKET") {
        // A market buy names the money to spend; "quantity" would buy that many coins.
        parameters += (side == "BUY" ? "&quoteOrderQty=" : "&quantity=") + quantity;
    } else {
        return {};
    }
    return SendOrderRequest(account, [&] {
        const SignedRequest request =
            SignRequestBinance("POST", ApiHost(), "/api/v3/order", parameters, account.accessKey,
                               account.secretKey, MakeUnixTimestamp());
        return ExchangeRequest{request.url, http::WinHttpOptions{.method = 1,
                                                                 .body = request.body,
                                                                 .extraHeaders = request.headers,
                                                                 .noRedirect = true,
                                                                 .proxy = BinanceProxy()}};
    });
}

// "rateLimits":[{"rateLimitType":"ORDERS","interval":"SECOND","intervalNum":10,"limit":50},...]: the
// order-count limits the account is held to; none when it lists none.
static std::vector<RateWindow> ReadOrderLimitsBinance(const data::JsonDocument& doc) {
    std::vector<RateWindow> limits;
    doc.ForEachElement("rateLimits", [&](const data::JsonDocument& entry) {
        if (entry.GetText("rateLimitType") != "ORDERS") return true;
        const std::string interval = entry.GetText("interval");
        const int64_t unit = interval == "SECOND"   ? 1
                             : interval == "MINUTE" ? 60
                             : interval == "HOUR"   ? 3600
                             : interval == "DAY"    ? 86400
                                                    : 0;
        const int64_t count = std::atoll(entry.GetText("intervalNum").c_str());
        const int64_t limit = std::atoll(entry.GetText("limit").c_str());
        if (unit > 0 && count > 0 && limit > 0 && limit <= 100'000'000)
            limits.push_back({static_cast<int>(limit), std::chrono::seconds(unit * count)});
        return true;
    });
    return limits;
}

// {"timezone":"UTC","serverTime":1565246363776,"symbols":[{"symbol":"BTCUSDT","status":"TRADING",
//   "filters":[{"filterType":"PRICE_FILTER","minPrice":"0.01000000","maxPrice":"1000000.00000000",
//   "tickSize":"0.01000000"},{"filterType":"LOT_SIZE","minQty":"0.00001000","maxQty":"9000.00000000",
//   "stepSize":"0.00001000"},...]},...]}
std::optional<SymbolPrecisionList> ReadSymbolsBinance(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    SymbolPrecisionList list{.exchange = vantorel::kBinanceName, .pairs = {}};
    list.pairs.reserve(static_cast<size_t>(std::max(doc.GetCount("symbols"), 0)));
    // The list is walked once and each symbol's filters found once: the answer is about 10 MB and
    // a symbol object has some twenty members, so finding them again per filter costs.
    // The texts are read where they lie in the answer (each scratch holds only a value that is no
    // text).
    std::string symbol_scratch, type_scratch, step_scratch;
    doc.ForEachElement("symbols", [&](const data::JsonDocument& entry) {
        const std::string_view symbol = entry.GetTextView("symbol", symbol_scratch);
        if (symbol.empty()) return true;
        PairPrecision precision;
        entry.ForEachElement("filters", [&](const data::JsonDocument& filter) {
            const std::string_view type = filter.GetTextView("filterType", type_scratch);
            if (type == "PRICE_FILTER")
                precision.priceDecimals = DecimalsOfStep(filter.GetTextView("tickSize", step_scratch));
            if (type == "LOT_SIZE")
                precision.amountDecimals = DecimalsOfStep(filter.GetTextView("stepSize", step_scratch));
            return true;
        });
        list.pairs.emplace(LowerAscii(symbol), precision);
        return true;
    });
    if (list.pairs.empty()) return std::nullopt;
    list.orderLimits = ReadOrderLimitsBinance(doc);
    return list;
}

// {"symbol":"BTCUSDT","orderId":28,"clientOrderId":"6gCrw2kRUAF9CvJDGP16IP","transactTime":1507725176595}
// {"code":-2010,"msg":"Account has insufficient balance for requested action."}
// {"code":-1007,"msg":"Timeout waiting for response from backend server. Send status unknown;
//  execution status unknown."}
OrderReading ReadOrderAnswerBinance(std::string_view answer) {
    data::JsonDocument doc;
    if (!doc.Parse(answer) || doc.GetType() != data::JsonDocument::kTypeObject) return {};
    if (doc.HasProperty("code")) {
        const std::string code = doc.GetText("code");
        if (code == "-1006" || code == "-1007") return {OrderOutcome::Unknown(code), true};
        if (doc.GetText("msg").find("Illegal characters found in parameter 'quantity'") != std::string::npos)
            return {OrderOutcome::Refused(kBinanceQuantityErrorText), true};
        return {OrderOutcome::Refused(RefusalText(code, doc.GetText("msg"))), true};
    }
    // An answer without an order id is no acceptance.
    const std::string order_id = doc.GetObject("orderId").ToText();
    if (order_id.empty() || order_id == "null") return {};
    return {OrderOutcome::Accepted(order_id), true};
}

namespace {

// A plain decimal: digits, optionally a point followed by digits.
bool IsPlainDecimal(std::string_view text) {
    const size_t point = text.find('.');
    const auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(text.substr(0, point))) return false;
    return point == std::string_view::npos || digits(text.substr(point + 1));
}

PriceRead TickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const std::string symbol = BinanceSymbol(pair);
    const ExchangeReply reply = RetryReplyWhileEmpty(account, [&] { return TickerReply(account, symbol); });
    return PriceFromReply(ReadTickerPriceBinance(reply.body), reply, TickerNamesNoPairBinance);
}

ExchangeReply AccountReply(const ExchangeAccount& account) {
    return RetryReplyWhileEmpty(account,
                                [&] { return SignedGetReply(account, kAccountPath, kAccountParameters); });
}

BalanceRead CoinBalance(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const ExchangeReply reply = SharedBalanceReply(account, [&] { return AccountReply(account); });
    return ReadFrom(ReadCoinBalanceBinance(reply.body, pair.coin), reply);
}

OrderState OrderStateOf(const ExchangeAccount& account, const AskedOrder& order) {
    return ReadStateReply(OrderStateReply(account, BinanceSymbol(order.pair), order.id),
                          ReadOrderStateBinance, order);
}

AccountRead<std::string> UsdtBalance(const ExchangeAccount& account) {
    const ExchangeReply reply = AccountReply(account);
    return ReadFrom(FindUsdtAmount(reply.body, "balances", "asset", "free"), reply);
}

std::optional<SymbolPrecisionList> FetchSymbols(const ExchangeAccount& account) {
    return ReadSymbolsBinance(FetchSymbolsBinance(account));
}

std::optional<PairPrecision> PairPrecisionOf(const vantorel::TradingPair& pair) {
    return CachedPairPrecision(vantorel::kBinanceName, LowerAscii(pair.coin) + LowerAscii(pair.quote));
}

OrderPlan PlanOrder(const ExchangeAccount& account, const OrderTicket& ticket) {
    OrderPlan plan;
    plan.attribute = ticket.orderType;
    plan.read = ReadOrderAnswerBinance;
    const bool market = ticket.kind == "market";
    // A market buy spends money, which carries the quote's decimals (those of the price).
    PairPrecision precision = ticket.precision;
    if (market && ticket.side == "buy") precision.amountDecimals = precision.priceDecimals;
    // The caller's texts go out as they are when they are plain and short enough for the pair;
    // otherwise both are cut.
    const bool as_given = IsPlainDecimal(ticket.givenAmount) &&
                          (market || IsPlainDecimal(ticket.givenPrice)) &&
                          ticket.givenAmount.size() <= static_cast<size_t>(precision.amountDecimals + 2) &&
                          ticket.givenPrice.size() <= static_cast<size_t>(precision.priceDecimals + 2);
    const std::string quantity =
        as_given ? ticket.givenAmount : OrderNumberText(ticket.givenAmount, precision.amountDecimals);
    const std::string price = as_given ? ticket.givenPrice : ticket.price;
    plan.send = [=, symbol = BinanceSymbol(ticket.pair), side = ToUpperText(ticket.side),
                 type = ToUpperText(ticket.kind)] {
        return PlaceOrderBinance(account, symbol, side, type, "GTC", price, quantity);
    };
    return plan;
}

ExchangeReply FetchCandles(const ExchangeAccount& account, const vantorel::TradingPair& pair,
                           const std::string& period, const std::string& count) {
    return KlinesReply(account, BinanceSymbol(pair), period, count);
}

// {"symbol":"BTCUSDT","lastPrice":"6630.12345678","openPrice":"6500.00000000","volume":"1234.5678",...}
IndexQuote IndexQuoteOf(const ExchangeAccount& account, const std::string& symbol) {
    data::JsonDocument doc;
    doc.Parse(FetchTicker24hBinance(account, symbol));
    IndexQuote quote;
    quote.referencePrice = doc.GetText("openPrice");
    quote.lastPrice = doc.GetText("lastPrice");
    quote.volume = doc.GetText("volume");
    return quote;
}

std::string WebPage(const vantorel::TradingPair& pair, ExchangePage) {
    return "https://" + platform::GetSettings().binance_web_host +
           "/trade.html?symbol=" + ToUpperText(pair.coin) + "_" + ToUpperText(pair.quote);
}

// Binance: [[1528337700000,"6500.1","6510.2","6490.3","6505.4","12.5",...],...] at the root,
// oldest first.
constexpr CandleLayout kCandleLayout = {"", "[0]", "[1]", "[4]", "[3]", "[2]", false, false};

// --- Request limits ---------------------------------------------------------------------------
// Binance spot REST API documentation, "LIMITS" (rest-api.md, developers.binance.com
// .../rest-api/limits) and the weights on each endpoint's page, as changed on 2023-08-25 (its
// CHANGELOG lists the earlier weights 10/2/10/1/1 and 1,200 a minute):
//   REQUEST_WEIGHT 6,000 a minute per IP, the IP's count in X-MBX-USED-WEIGHT-1M;
//   GET /api/v3/account 20, GET /api/v3/order 4, GET /api/v3/exchangeInfo 20, GET /api/v3/klines 2,
//   GET /api/v3/ticker/price and /ticker/24hr with one symbol 2, POST /api/v3/order 1;
//   ORDERS per account: its unfilled-order counts, published in exchangeInfo's rateLimits and
//   reported in X-MBX-ORDER-COUNT-10S; the documentation's example (GET /api/v3/rateLimit/order)
//   gives 50 per 10 s and 160,000 a day, kept until exchangeInfo is read.
// What an order waits for: request_budget.h. A request over a limit is answered 429 (with
// Retry-After): too much weight {"code":-1003}, too many orders {"code":-1015}; an IP that goes on
// is banned with 418 (2 minutes up to 3 days). The weight is the IP's, counted for every request:
// -1003 pauses all of them (every group) until its Retry-After or the minute's end, also when the
// answer carries no X-MBX-USED-WEIGHT-1M (one from something in front of Binance) that would have
// held them. Any other 429 pauses its request's group.

LimitScope LimitAnswerOf(int status, std::string_view body) {
    if (status == kIpBanStatus) return LimitScope::kBan;
    if (StartsWithNumber(LimitAnswerValue(body, "\"code\""), "-1003")) return LimitScope::kExchange;
    return status == 429 ? LimitScope::kGroup : LimitScope::kNone;
}

// Every request this module makes (the ticker price on the web host, the rest on the API host).
constexpr EndpointRule kEndpoints[] = {
    {0, "/api/v3/ticker/price", EndpointGroup::kMarketData, 2},
    {0, "/api/v3/ticker/24hr", EndpointGroup::kMarketData, 2},
    {0, "/api/v3/klines", EndpointGroup::kMarketData, 2},
    {0, "/api/v3/exchangeInfo", EndpointGroup::kMarketData, 20},
    {0, kAccountPath, EndpointGroup::kAccount, 20},
    {0, "/api/v3/order", EndpointGroup::kOrderQueries, 4},
    {1, "/api/v3/order", EndpointGroup::kOrders, 1},
};

constexpr ExchangeLimitRules kLimits = {
    .limitAnswer = LimitAnswerOf,
    .endpoints = kEndpoints,
    .weight = {6000, std::chrono::seconds(60)},
    .groupWeight = {},
    .orders = {{{50, std::chrono::seconds(10)}, {160000, std::chrono::hours(24)}}},
    .usedWeightHeader = "x-mbx-used-weight-1m",
    .orderCountHeader = "x-mbx-order-count-10s",
};

const ExchangeModule kModule = {
    .name = vantorel::kBinanceName,
    .tickerPrice = TickerPrice,
    .coinBalance = CoinBalance,
    .orderState = OrderStateOf,
    .usdtBalance = UsdtBalance,
    .builtInSymbols = false,
    .fetchSymbols = FetchSymbols,
    .pairPrecision = PairPrecisionOf,
    .planOrder = PlanOrder,
    .fetchCandles = FetchCandles,
    .candleLayout = kCandleLayout,
    // No year: the month.
    .periodCodes = {"1m", "5m", "15m", "30m", "1h", "1d", "1w", "1M", nullptr},  // no yearly interval
    .indexCoins = {"BTC", "ETH", "BNB", "LTC", "EOS"},
    .indexRequests = {{{"BTCUSDT", 0}, {"BNBUSDT", 2}, {"LTCUSDT", 3}, {"ETHUSDT", 1}, {"EOSUSDT", 4}}},
    .indexQuote = IndexQuoteOf,
    .webPage = WebPage,
    .marketSellInMoney = false,
    .limits = kLimits,
};

}  // namespace

const ExchangeModule& BinanceModule() { return kModule; }

}  // namespace exchanges
