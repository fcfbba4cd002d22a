// FCoin (v2): requests, signing, answer readers and the module table. See fcoin.h.
#include "client/exchanges/fcoin.h"

#include "client/data/json_document.h"
#include "client/data/json_text.h"
#include "client/exchanges/answer_reading.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/pass_reads.h"
#include "client/exchanges/read_retries.h"
#include "client/exchanges/request_pause.h"
#include "client/exchanges/symbol_tables.h"
#include "client/exchanges/text_encoding.h"
#include "client/store/program_state.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

using data::JsonEscaped;

// Read from the settings on every call, so each request built later uses the current host; the
// host goes into both the request URL and the signed payload.
std::string Host() { return platform::GetSettings().fcoin_host; }

// A signed GET, signed again whenever it waited for its turn.
ExchangeReply SignedGetReply(const ExchangeAccount& account, const std::string& path) {
    // ReadExchange gets a builder rather than a finished request, and each run of the lambda takes
    // a new timestamp; the lambda holds account and path by reference, which live as long as this
    // call.
    return ReadExchange(account, [&] {
        // Empty form parameters and body: a GET's payload is only method, full URL and timestamp.
        const SignedRequest request = SignRequestFcoin("GET", Host(), path, {}, {}, account.accessKey,
                                                       account.secretKey, MakeUnixTimestamp());
        return ExchangeRequest{request.url,
                               http::WinHttpOptions{.extraHeaders = request.headers, .noRedirect = true}};
    });
}

// The order id goes into the path as given, with no encoding, and that same path is signed: "abc"
// gives "/v2/orders/abc".
std::string OrderPath(const std::string& order_id) { return "/v2/orders/" + order_id; }
// The same constant is used by FetchBalanceFcoin, BalanceReply and the endpoint table, so the
// signed path and the path matched against the limit rules are one string.
constexpr const char* kBalancePath = "/v2/accounts/balance";

}  // namespace

// Letter case is kept as held: "btc" and "usdt" give "btcusdt", but "BTC" and "USDT" give
// "BTCUSDT".
std::string FcoinSymbol(const vantorel::TradingPair& pair) { return pair.coin + pair.quote; }

std::string FcoinSignaturePayload(std::string_view method, std::string_view url, std::string_view timestamp,
                                  std::string_view form_parameters) {
    std::string payload(method);
    payload += url;
    payload += timestamp;
    payload += form_parameters;
    return payload;
}

// form_parameters only feed the signature and never go into the request, and json_body is copied
// into the request unchanged, so the caller must keep the two in agreement.
SignedRequest SignRequestFcoin(std::string_view method, std::string_view host, std::string_view path,
                               std::string_view form_parameters, std::string_view json_body,
                               std::string_view access_key, std::string_view secret_key,
                               std::string_view timestamp) {
    SignedRequest request;
    request.method = std::string(method);
    request.url = HttpsUrl(host, path);
    request.body = std::string(json_body);
    // The payload is built from request.url, the full URL from HttpsUrl, not from the bare path,
    // so the signed URL and the requested URL are the same text.
    const std::string payload = FcoinSignaturePayload(method, request.url, timestamp, form_parameters);
    // The three header lines are joined by CR LF with none at the end; a caller that adds a line
    // must put its own CR LF in front, as PlaceOrderFcoin does.
    request.headers = "FC-ACCESS-KEY: ";
    request.headers += access_key;
    request.headers += "\r\nFC-ACCESS-SIGNATURE: ";
    request.headers += SignFcoinRequest(payload, secret_key);
    request.headers += "=\r\nFC-ACCESS-TIMESTAMP: ";
    request.headers += timestamp;
    return request;
}

namespace {

// Shared by FetchTickerFcoin and TickerPrice, so both take the same signed request and count
// against the same limit.
ExchangeReply TickerReply(const ExchangeAccount& account, const std::string& symbol) {
    return SignedGetReply(account, "/v2/market/ticker/" + symbol);
}

// The period comes before the symbol in the path: "M1" and "btcusdt" give
// "/v2/market/candles/M1/btcusdt". No count is sent.
ExchangeReply KlinesReply(const ExchangeAccount& account, const std::string& symbol,
                          const std::string& period) {
    return SignedGetReply(account, "/v2/market/candles/" + period + "/" + symbol);
}

}  // namespace

// Only the body is kept; the rest of the reply is dropped.
std::string FetchTickerFcoin(const ExchangeAccount& account, const std::string& symbol) {
    return TickerReply(account, symbol).body;
}

std::string FetchBalanceFcoin(const ExchangeAccount& account) {
    return SignedGetReply(account, kBalancePath).body;
}

std::string FetchOrderFcoin(const ExchangeAccount& account, const std::string& order_id) {
    return SignedGetReply(account, OrderPath(order_id)).body;
}

// {"status":0,"data":{"type":"ticker.btcusdt","seq":680035,"ticker":[6630.12,0.01,6630.0,...]}}
double ReadTickerPriceFcoin(std::string_view answer) {
    // The parse result is not checked; whatever text the path yields is passed to AnswerNumber.
    data::JsonDocument doc;
    doc.Parse(answer);
    return AnswerNumber(doc.GetObject("data.ticker[0]").ToText());
}

// All four must hold: the answer parses, status is a JSON number, its text is 40003, and msg
// contains "symbol". So {"status":40003,"msg":"invalid amount"} gives false.
bool TickerNamesNoPairFcoin(std::string_view answer) {
    data::JsonDocument doc;
    return doc.Parse(answer) && doc.GetType("status") == data::JsonDocument::kTypeNumber &&
           doc.GetText("status") == "40003" && doc.GetText("msg").find("symbol") != std::string::npos;
}

// {"status":0,"data":[{"currency":"btc","available":"0.12345678","frozen":"0.000000000000000000",
//                      "balance":"0.12345678"},...]}
std::optional<vantorel::PositionQuantity> ReadCoinBalanceFcoin(std::string_view answer,
                                                               std::string_view coin) {
    data::JsonDocument doc;
    doc.Parse(answer);
    // An error answer has no data array; nullopt keeps it apart from a coin the list lacks, which
    // gives zeros.
    if (doc.GetType("data") != data::JsonDocument::kTypeArray) return std::nullopt;
    vantorel::PositionQuantity q;
    const int32_t count = doc.GetCount("data");
    ElementPath path("data");
    for (int32_t i = 0; i < count; ++i) {
        if (!SameCoin(doc.GetText(path.At(i, "currency")), coin)) continue;
        const std::string available = doc.GetText(path.At(i, "available"));
        const std::string frozen = doc.GetText(path.At(i, "frozen"));
        // A missing or non-numeric amount makes the whole read nullopt, not zero.
        if (!AmountOf(available) || !AmountOf(frozen)) return std::nullopt;
        q.available = CutToSixDecimals(available);
        q.frozen = CutToSixDecimals(frozen);
        // Only the first matching currency is used; later duplicates are ignored.
        break;
    }
    // With no match, q keeps its default amounts. The total is the sum of the already cut values:
    // available "0.12345678" and frozen "0.0" give 0.123456 and 0.
    q.total = q.available + q.frozen;
    return q;
}

namespace {

// The status of an order id the exchange does not know, 3008 ("order not found"), as FCoin's v2
// API answers a query of an order it has no record of. Its public error table could not be found
// to quote: the code is the one its answers carry.
constexpr const char* kFcoinNoSuchOrder = "3008";

// StateOfWord looks the state word up here. pending_cancel still counts as open until the exchange
// reports a final word.
constexpr StateWord kFcoinStates[] = {
    {"submitted", OrderState::Kind::Open},         {"partial_filled", OrderState::Kind::Open},
    {"pending_cancel", OrderState::Kind::Open},    {"filled", OrderState::Kind::Filled},
    {"canceled", OrderState::Kind::EndedUnfilled}, {"partial_canceled", OrderState::Kind::EndedUnfilled},
};

}  // namespace

// {"status":0,"data":{"id":"9d17a03b...","symbol":"btcusdt","amount":"0.5","state":"partial_canceled",
//  "filled_amount":"0.2","executed_value":"1300.02",...}}
// {"status":3008,"msg":"order not found"}
OrderState ReadOrderStateFcoin(std::string_view answer, const AskedOrder& asked) {
    data::JsonDocument doc;
    doc.Parse(answer);
    // Kept as JSON text and compared with "0" further down, after the not-found check.
    const std::string status = doc.GetPropertyJson("status");
    // This check must come before the state check: a 3008 answer has no data.state and would
    // otherwise be read as unreadable.
    if (AsWrittenText(doc, "status") == kFcoinNoSuchOrder)
        return OrderState::UnknownToExchange(kUnknownToExchangeText, kFcoinNoSuchOrder);
    const std::string state = doc.GetText("data.state");
    if (status != "0" || state.empty()) return OrderState::Unreadable(UnreadableAnswerReason(answer));
    // An answer about another order is never taken for the asked one; its state word is kept as
    // the detail.
    if (AsWrittenText(doc, "data.id") != asked.id) return OrderState::Unreadable(kOtherOrderText, state);
    // Both amounts go into the state. Only the comparable one is checked against the order: for a
    // market buy of 1300.02 USDT it is executed_value "1300.02", and for a limit sell of 0.5 it is
    // filled_amount "0.2".
    std::string coins = AmountText(doc, "data['filled_amount']");
    std::string money = AmountText(doc, "data['executed_value']");
    // A market buy's amount is money: the money spent, executed_value, fits it.
    const std::string comparable = AmountIsMoney(asked) ? money : coins;
    return CheckedFill(StateOfWord(state, kFcoinStates, std::move(coins), std::move(money)), asked,
                       comparable);
}

// Unsigned, with default options; the endpoint table gives this path weight 0.
std::string FetchSymbolsFcoin(const ExchangeAccount& account) {
    return ReadExchange(account, {HttpsUrl(Host(), "/v2/public/symbols"), http::WinHttpOptions{}}).body;
}

std::string FetchKlinesFcoin(const ExchangeAccount& account, const std::string& symbol,
                             const std::string& period) {
    return KlinesReply(account, symbol, period).body;
}

ExchangeReply PlaceOrderFcoin(const ExchangeAccount& account, const std::string& amount,
                              const std::string& price, const std::string& side, const std::string& symbol,
                              const std::string& type) {
    // Only the exact word "market" leaves out the price; every other type sends one.
    const bool market = type == "market";
    // Body values are JSON-escaped and form values are not, because the form is only signed.
    // Members go in sorted order (amount, price, side, symbol, type), as the signature needs.
    std::string body = "{\"amount\": \"" + JsonEscaped(amount) + "\"";
    std::string form = "amount=" + amount;
    if (!market) {
        body += ", \"price\": \"" + JsonEscaped(price) + "\"";
        form += "&price=" + price;
    }
    body += ", \"side\": \"" + JsonEscaped(side) + "\", \"symbol\": \"" + JsonEscaped(symbol) +
            "\", \"type\": \"" + JsonEscaped(type) + "\"}";
    // The form must hold the same members in the same order as the body; a new member has to go at
    // its sorted place in both.
    form += "&side=" + side + "&symbol=" + symbol + "&type=" + type;
    // Body and form are built once outside the lambda; each run of the lambda only takes a new
    // timestamp and signs again.
    return SendOrderRequest(account, [&] {
        const SignedRequest request =
            SignRequestFcoin("POST", Host(), "/v2/orders", form, body, account.accessKey, account.secretKey,
                             MakeUnixTimestamp());
        // The Content-Type line is added after the signed headers and is not part of the
        // signature.
        return ExchangeRequest{
            request.url,
            http::WinHttpOptions{.method = 1,
                                 .body = request.body,
                                 .extraHeaders = request.headers + "\r\nContent-Type:application/json",
                                 .noRedirect = true}};
    });
}

namespace {

// The member text brings its own accessor: Element(2, ".name") gives "data[2].name", and
// Element(0, "['price_decimal']") gives "data[0]['price_decimal']".
std::string Element(int32_t k, const char* member) { return "data[" + std::to_string(k) + "]" + member; }

}  // namespace

// {"status":0,"data":[{"name":"btcusdt","base_currency":"btc","quote_currency":"usdt",
//   "price_decimal":2,"amount_decimal":4,"tradable":true},...]}
std::optional<SymbolPrecisionList> ReadSymbolsFcoin(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    SymbolPrecisionList list{.exchange = vantorel::kFcoinName, .pairs = {}};
    const int32_t count = doc.GetCount("data");
    for (int32_t k = 0; k < count; ++k) {
        // The name is a word: read as a text, never as a JSON value (which would make it null).
        const std::string name = doc.GetText(Element(k, ".name"));
        // Entries without a name are skipped, not stored under an empty key.
        if (name.empty()) continue;
        const PairPrecision precision{DecimalsAt(doc, Element(k, "['price_decimal']")),
                                      DecimalsAt(doc, Element(k, "['amount_decimal']"))};
        // emplace keeps the first entry for a name. Names are lowercased so that the key built by
        // PairPrecisionOf matches: "BTCUSDT" is stored as "btcusdt".
        list.pairs.emplace(LowerAscii(name), precision);
    }
    // An answer that gives no pairs, including an error answer, yields nullopt rather than an
    // empty list.
    if (list.pairs.empty()) return std::nullopt;
    return list;
}

// {"status":0,"data":"9d17a03b852e48c0b3920c7412867623"} or {"status":1016,"msg":"账户余额不足"}
OrderReading ReadOrderAnswerFcoin(std::string_view answer) {
    data::JsonDocument doc;
    // Not parseable, not an object, or no status: the empty reading, meaning the answer was not
    // understood.
    if (!doc.Parse(answer) || doc.GetType() != data::JsonDocument::kTypeObject || !doc.HasProperty("status"))
        return {};
    // Any status other than 0 is a refusal; only the code goes to RefusalText and msg is not used,
    // so 1016 gives a refusal built from "1016".
    const std::string status = doc.GetObject("status").ToText();
    if (status != "0") return {OrderOutcome::Refused(RefusalText(status, {})), true};
    const std::string id = doc.GetText("data");
    // A status of 0 with an empty or missing id is not taken as accepted.
    if (id.empty()) return {};
    return {OrderOutcome::Accepted(id), true};
}

namespace {

PriceRead TickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const std::string symbol = FcoinSymbol(pair);
    // Empty answers are asked again; TickerNamesNoPairFcoin lets PriceFromReply tell a pair FCoin
    // does not list apart from other failures.
    const ExchangeReply reply = RetryReplyWhileEmpty(account, [&] { return TickerReply(account, symbol); });
    return PriceFromReply(ReadTickerPriceFcoin(reply.body), reply, TickerNamesNoPairFcoin);
}

ExchangeReply BalanceReply(const ExchangeAccount& account) {
    return RetryReplyWhileEmpty(account, [&] { return SignedGetReply(account, kBalancePath); });
}

BalanceRead CoinBalance(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    // The balance is fetched through SharedBalanceReply, with BalanceReply as the way to ask; the
    // coin is then picked out of that reply's body.
    const ExchangeReply reply = SharedBalanceReply(account, [&] { return BalanceReply(account); });
    return ReadFrom(ReadCoinBalanceFcoin(reply.body, pair.coin), reply);
}

OrderState OrderStateOf(const ExchangeAccount& account, const AskedOrder& order) {
    return ReadStateReply(SignedGetReply(account, OrderPath(order.id)), ReadOrderStateFcoin, order);
}

AccountRead<std::string> UsdtBalance(const ExchangeAccount& account) {
    const ExchangeReply reply = BalanceReply(account);
    // Reads the "available" member of the usdt entry in data; unlike CoinBalance this does not go
    // through SharedBalanceReply.
    return ReadFrom(FindUsdtAmount(reply.body, "data", "currency", "available"), reply);
}

std::optional<SymbolPrecisionList> FetchSymbols(const ExchangeAccount& account) {
    return ReadSymbolsFcoin(FetchSymbolsFcoin(account));
}

std::optional<PairPrecision> PairPrecisionOf(const vantorel::TradingPair& pair) {
    // Both parts are lowercased and joined with no separator (BTC and USDT give "btcusdt"), the
    // same form as the keys stored by ReadSymbolsFcoin.
    return CachedPairPrecision(vantorel::kFcoinName, LowerAscii(pair.coin) + LowerAscii(pair.quote));
}

OrderPlan PlanOrder(const ExchangeAccount& account, const OrderTicket& ticket) {
    OrderPlan plan;
    plan.attribute = ticket.orderType;
    plan.read = ReadOrderAnswerFcoin;
    // Captures account and ticket by value, so the plan can be sent after the caller's objects are
    // gone; the symbol is worked out once, when the plan is made.
    plan.send = [=, symbol = FcoinSymbol(ticket.pair)] {
        return PlaceOrderFcoin(account, ticket.amount, ticket.price, ticket.side, symbol, ticket.kind);
    };
    return plan;
}

ExchangeReply FetchCandles(const ExchangeAccount& account, const vantorel::TradingPair& pair,
                           const std::string& period, const std::string&) {
    return KlinesReply(account, FcoinSymbol(pair), period);
}

// {"status":0,"data":{"ticker":[6630.12,0.01,6630.0,1.2,6630.5,0.8,6500.0,6700.0,6400.0,123.4,812345.67]}}
IndexQuote IndexQuoteOf(const ExchangeAccount& account, const std::string& symbol) {
    data::JsonDocument doc;
    // The parse result is not checked. With the sample answer, the reference price is "6500.0"
    // (element 6), the last price "6630.12" (element 0), and the volume comes from "812345.67"
    // (element 10) cut to six decimals.
    doc.Parse(FetchTickerFcoin(account, symbol));
    IndexQuote quote;
    quote.referencePrice = doc.GetObject("data.ticker[6]").ToText();
    quote.lastPrice = doc.GetObject("data.ticker[0]").ToText();
    quote.volume = CutToSixText(doc.GetObject("data.ticker[10]").ToText());
    return quote;
}

// The page kind is ignored, so every kind gets the same URL; coin and quote keep their case, as in
// "btc-usdt".
std::string WebPage(const vantorel::TradingPair& pair, ExchangePage) {
    return "https://www.fcoin.com/exchange/" + pair.coin + "-" + pair.quote;
}

// FCoin: [{"id":1540809900,"open":6490.09,"close":6487.62,"low":6487.62,"high":6490.47,...},...] in
// "data", newest first; members read as their JSON text.
constexpr CandleLayout kCandleLayout = {"data", ".id", ".open", ".close", ".low", ".high", true, true};

// --- Request limits ---------------------------------------------------------------------------
// FCoin API v2 documentation, "访问限制" (developer.fcoin.com/zh.html): 100 requests per 10 s for
// each user on every request but the public ones (/v2/public/...); this client signs its tickers
// and candles too, so they count. Orders have no limit of their own: they count against the same
// 100 (what an order waits for: request_budget.h). A request over the limit is answered 429, or
// {"status":429,...}.

LimitScope LimitAnswerOf(int status, std::string_view body) {
    // Either an HTTP 429 or a body whose status value begins with 429; both count against the
    // shared group.
    const bool limited = status == 429 || StartsWithNumber(LimitAnswerValue(body, "\"status\""), "429");
    return limited ? LimitScope::kGroup : LimitScope::kNone;
}

// Every request this module makes.
constexpr EndpointRule kEndpoints[] = {
    {0, "/v2/market/ticker/*", EndpointGroup::kMarketData, 1},
    {0, "/v2/market/candles/*/*", EndpointGroup::kMarketData, 1},
    {0, "/v2/public/symbols", EndpointGroup::kMarketData, 0},
    {0, kBalancePath, EndpointGroup::kAccount, 1},
    {0, "/v2/orders/*", EndpointGroup::kOrderQueries, 1},
    {1, "/v2/orders", EndpointGroup::kOrders, 1},
};

// One budget of 100 weight per 10 s: endpoints of weight 1 draw from it and the public symbols of
// weight 0 do not. No group, order-count or header-based limits are set.
constexpr ExchangeLimitRules kLimits = {
    .limitAnswer = LimitAnswerOf,
    .endpoints = kEndpoints,
    .weight = {100, std::chrono::seconds(10)},
    .groupWeight = {},
    .orders = {},
    .usedWeightHeader = nullptr,
    .orderCountHeader = nullptr,
};

// builtInSymbols false: pair precisions come from FetchSymbols. In indexRequests each number is
// the position of that coin in indexCoins, e.g. ftusdt 4 and FT.
const ExchangeModule kModule = {
    .name = vantorel::kFcoinName,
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
    .periodCodes = {"M1", "M5", "M15", "M30", "H1", "D1", "W1", "MN", "MN"},
    .indexCoins = {"BTC", "ETH", "ETC", "LTC", "FT"},
    .indexRequests = {{{"btcusdt", 0}, {"etcusdt", 2}, {"ethusdt", 1}, {"ftusdt", 4}, {"ltcusdt", 3}}},
    .indexQuote = IndexQuoteOf,
    .webPage = WebPage,
    .marketSellInMoney = false,
    .limits = kLimits,
};

}  // namespace

// Returns a reference to a table of static storage, which stays valid for the whole run.
const ExchangeModule& FcoinModule() { return kModule; }

}  // namespace exchanges
