// Huobi: requests, signing, answer readers and the module table. See huobi.h.
#include "client/exchanges/huobi.h"

#include <algorithm>
#include <iterator>

#include "client/data/json_document.h"
#include "client/data/json_text.h"
#include "client/exchanges/answer_reading.h"
#include "client/exchanges/balance_lines.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/pass_reads.h"
#include "client/exchanges/read_retries.h"
#include "client/exchanges/request_pause.h"
#include "client/exchanges/symbol_tables.h"
#include "client/exchanges/text_encoding.h"
#include "client/store/program_state.h"
#include "platform/message_pump.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

using data::JsonEscaped;

std::string Host() { return platform::GetSettings().huobi_host; }

// A signed GET through HttpRequestWinInet, signed again whenever it waited for its turn; it follows
// no redirect.
ExchangeReply SignedGetReply(const ExchangeAccount& account, const std::string& path) {
    return ReadExchange(account, [&] {
        const SignedRequest request =
            SignRequestHuobi("GET", Host(), path, account.accessKey, account.secretKey, MakeTimestampHuobi());
        return ExchangeRequest{request.url, http::WinInetOptions{.noRedirect = true}};
    });
}

// A public GET through HttpRequestWinHttp with the User-Agent line.
ExchangeReply PublicGetReply(const ExchangeAccount& account, const std::string& path_and_query) {
    return ReadExchange(account, {HttpsUrl(Host(), path_and_query),
                                  http::WinHttpOptions{.extraHeaders = kHuobiUserAgentLine}});
}

std::string OrderPath(const std::string& order_id) { return "/v1/order/orders/" + order_id; }
std::string BalancePath(const std::string& account_id) {
    return "/v1/account/accounts/" + account_id + "/balance";
}
constexpr const char* kAccountsPath = "/v1/account/accounts";

}  // namespace

std::string HuobiSymbol(const vantorel::TradingPair& pair) { return pair.coin + pair.quote; }

std::string HuobiAuthParameters(std::string_view access_key, std::string_view timestamp) {
    std::string out = "AccessKeyId=";
    out += access_key;
    out += "&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=";
    out += timestamp;
    return out;
}

std::string HuobiSignedText(std::string_view method, std::string_view host, std::string_view path,
                            std::string_view parameters) {
    std::string out(method);
    out += "\\n";
    out += host;
    out += "\\n";
    out += path;
    out += "\\n";
    out += parameters;
    return out;
}

SignedRequest SignRequestHuobi(std::string_view method, std::string_view host, std::string_view path,
                               std::string_view access_key, std::string_view secret_key,
                               std::string_view timestamp) {
    const std::string parameters = HuobiAuthParameters(access_key, timestamp);
    const std::string signature =
        SignHmacSha256Huobi(HuobiSignedText(method, host, path, parameters), secret_key);
    const std::string encoded = UrlEncode(signature, true, false);
    SignedRequest request;
    request.method = std::string(method);
    request.url.reserve(8 + host.size() + path.size() + parameters.size() + 12 + encoded.size());
    request.url += "https://";
    request.url += host;
    request.url += path;
    request.url += '?';
    request.url += parameters;
    request.url += "&Signature=";
    request.url += encoded;
    return request;
}

namespace {

ExchangeReply TickerReply(const ExchangeAccount& account, const std::string& symbol) {
    return PublicGetReply(account, "/market/detail/merged?symbol=" + symbol);
}

ExchangeReply KlinesReply(const ExchangeAccount& account, const std::string& symbol,
                          const std::string& period, const std::string& count) {
    return PublicGetReply(account,
                          "/market/history/kline?period=" + period + "&size=" + count + "&symbol=" + symbol);
}

}  // namespace

std::string FetchTickerHuobi(const ExchangeAccount& account, const std::string& symbol) {
    return TickerReply(account, symbol).body;
}

std::string FetchAccountIdHuobi(const ExchangeAccount& account) {
    return SignedGetReply(account, kAccountsPath).body;
}

std::string FetchBalanceHuobi(const ExchangeAccount& account, const std::string& account_id) {
    return SignedGetReply(account, BalancePath(account_id)).body;
}

std::string FetchOrderHuobi(const ExchangeAccount& account, const std::string& order_id) {
    return SignedGetReply(account, OrderPath(order_id)).body;
}

std::string FetchSymbolsHuobi(const ExchangeAccount& account) {
    return PublicGetReply(account, "/v1/common/symbols").body;
}

std::string FetchKlinesHuobi(const ExchangeAccount& account, const std::string& symbol,
                             const std::string& period, const std::string& count) {
    return KlinesReply(account, symbol, period, count).body;
}

ExchangeReply PlaceOrderHuobi(const ExchangeAccount& account, const std::string& account_id,
                              const std::string& amount, const std::string& price, const std::string& source,
                              const std::string& symbol, const std::string& order_type) {
    std::string body =
        "{\"account-id\": \"" + JsonEscaped(account_id) + "\",\"amount\": \"" + JsonEscaped(amount) + "\"";
    if (order_type.find("limit") != std::string::npos) body += ",\"price\": \"" + JsonEscaped(price) + "\"";
    body += ",\"source\": \"" + JsonEscaped(source) + "\",\"symbol\": \"" + JsonEscaped(symbol) +
            "\",\"type\": \"" + JsonEscaped(order_type) + "\"}";
    return SendOrderRequest(account, [&] {
        const SignedRequest request =
            SignRequestHuobi("POST", Host(), "/v1/order/orders/place", account.accessKey, account.secretKey,
                             MakeTimestampHuobi());
        return ExchangeRequest{request.url,
                               http::WinInetOptions{.method = 1,
                                                    .bodyText = body,
                                                    .extraHeaders = "Content-Type:application/json",
                                                    .noRedirect = true}};
    });
}

// {"status":"ok","ch":"market.btcusdt.detail.merged","tick":{"open":6500,"close":6630.12,...}}
double ReadTickerPriceHuobi(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    return AnswerNumber(doc.GetObject("tick.close").ToText());
}

bool TickerNamesNoPairHuobi(std::string_view answer) {
    data::JsonDocument doc;
    return doc.Parse(answer) && doc.GetText("status") == "error" &&
           doc.GetText("['err-msg']") == "invalid symbol";
}

// {"status":"ok","data":[{"id":100009,"type":"spot","subtype":"","state":"working"}]}
std::string ReadAccountIdHuobi(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    const int32_t count = doc.GetCount("data");
    if (count < 1) return {};
    int32_t chosen = 0;
    ElementPath path("data");
    for (int32_t i = 0; i < count; ++i) {
        if (doc.GetText(path.At(i, "type")) == "spot") {
            chosen = i;
            break;
        }
    }
    std::string id = doc.GetObject(path.At(chosen, "id")).ToText();
    return id == "null" ? std::string() : id;
}

// {"status":"ok","data":{"id":100009,"type":"spot","list":[
//   {"currency":"usdt","type":"trade","balance":"91.850043797676510303"},
//   {"currency":"usdt","type":"frozen","balance":"5.16"}]}}
std::optional<vantorel::PositionQuantity> ReadCoinBalanceHuobi(std::string_view answer,
                                                               std::string_view coin) {
    // Each line is looked at; the coin's "trade" and "frozen" lines give its two amounts.
    struct Reader final : CoinBalanceReader {
        using CoinBalanceReader::CoinBalanceReader;
        bool Line(std::span<const LineValue> line) override {
            const LineValue& type = line[1];
            if (!IsCoin(line[0])) return true;
            if (type.kind != LineValue::Kind::kText || (type.text != "trade" && type.text != "frozen"))
                return true;
            const std::optional<double> amount = AmountOfLine(line[2]);
            if (!amount) {
                readable = false;
                return false;
            }
            (type.text == "trade" ? q.available : q.frozen) = *amount;
            return true;
        }
    } reader(coin);
    return reader.Result(ReadBalanceLines(answer, {"data", "list"}, {"currency", "type", "balance"}, reader));
}

namespace {

// Huobi's order states. Older orders may still show "pre-submitted" and "submitting", a cancel
// asked for and not yet done "canceling".
// The error codes of an order id the exchange has no record of: "order-queryorder-invalid" is the
// one the error table of Huobi's spot API (huobiapi.github.io/docs/spot/v1) names for a query of
// an order that does not exist; "base-record-invalid" ("record invalid") is what it has been seen
// to answer all the same.
constexpr const char* kHuobiNoSuchOrderCodes[] = {"order-queryorder-invalid", "base-record-invalid"};

constexpr StateWord kHuobiStates[] = {
    {"pre-submitted", OrderState::Kind::Open},     {"submitting", OrderState::Kind::Open},
    {"submitted", OrderState::Kind::Open},         {"partial-filled", OrderState::Kind::Open},
    {"canceling", OrderState::Kind::Open},         {"filled", OrderState::Kind::Filled},
    {"canceled", OrderState::Kind::EndedUnfilled}, {"partial-canceled", OrderState::Kind::EndedUnfilled},
};

}  // namespace

// {"status":"ok","data":{"id":59378,"symbol":"btcusdt","amount":"0.5","price":"6500.12",
//   "type":"buy-limit","field-amount":"0.2","field-cash-amount":"1300.02","state":"partial-canceled"}}
// {"status":"error","err-code":"base-record-invalid","err-msg":"record invalid","data":null}
// {"status":"error","err-code":"order-queryorder-invalid","err-msg":"query order not exist","data":null}
OrderState ReadOrderStateHuobi(std::string_view answer, const AskedOrder& asked) {
    data::JsonDocument doc;
    doc.Parse(answer);
    const std::string status = doc.GetText("status");
    const std::string code = doc.GetText("['err-code']");
    if (status == "error" && std::find(std::begin(kHuobiNoSuchOrderCodes), std::end(kHuobiNoSuchOrderCodes),
                                       code) != std::end(kHuobiNoSuchOrderCodes))
        return OrderState::UnknownToExchange(kUnknownToExchangeText, code);
    const std::string state = doc.GetText("data.state");
    if (status != "ok" || state.empty()) return OrderState::Unreadable(UnreadableAnswerReason(answer));
    if (AsWrittenText(doc, "data.id") != asked.id) return OrderState::Unreadable(kOtherOrderText, state);
    // "field-amount" is the member's old spelling; newer answers carry "filled-amount" too; the
    // same for the money.
    const auto either = [&](const char* old_name, const char* new_name) {
        std::string text = AmountText(doc, old_name);
        return text.empty() ? AmountText(doc, new_name) : text;
    };
    std::string coins = either("data['field-amount']", "data['filled-amount']");
    std::string money = either("data['field-cash-amount']", "data['filled-cash-amount']");
    // A market buy's amount is money: its filled money (field-cash-amount) is what fits it.
    const std::string comparable = AmountIsMoney(asked) ? money : coins;
    return CheckedFill(StateOfWord(state, kHuobiStates, std::move(coins), std::move(money)), asked,
                       comparable);
}

namespace {

std::string Element(int32_t k, const char* member) { return "data[" + std::to_string(k) + "]" + member; }

}  // namespace

// {"status":"ok","data":[{"base-currency":"btc","quote-currency":"usdt","price-precision":2,
//   "amount-precision":4,"symbol-partition":"main","symbol":"btcusdt"},...]}
std::optional<SymbolPrecisionList> ReadSymbolsHuobi(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    SymbolPrecisionList list{.exchange = vantorel::kHuobiName, .pairs = {}};
    const int32_t count = doc.GetCount("data");
    for (int32_t k = 0; k < count; ++k) {
        const std::string base = doc.GetText(Element(k, "['base-currency']"));
        const std::string quote = doc.GetText(Element(k, "['quote-currency']"));
        if (base.empty() || quote.empty()) continue;
        const PairPrecision precision{DecimalsAt(doc, Element(k, "['price-precision']")),
                                      DecimalsAt(doc, Element(k, "['amount-precision']"))};
        // The first entry of a pair wins.
        list.pairs.emplace(LowerAscii(base) + "_" + LowerAscii(quote), precision);
    }
    if (list.pairs.empty()) return std::nullopt;
    return list;
}

// {"status":"ok","data":"59378"}
// {"status":"error","err-code":"account-frozen-balance-insufficient-error","err-msg":"..","data":null}
OrderReading ReadOrderAnswerHuobi(std::string_view answer) {
    data::JsonDocument doc;
    if (!doc.Parse(answer) || doc.GetType() != data::JsonDocument::kTypeObject) return {};
    const std::string status = doc.GetText("status");
    if (status == "ok") {
        const std::string id = doc.GetText("data");
        if (id.empty()) return {};
        return {OrderOutcome::Accepted(id), true};
    }
    if (status == "error") {
        const std::string code = doc.GetText("['err-code']");
        const std::string message = doc.GetText("['err-msg']");
        // A refusal without its message still names which one it is.
        return {OrderOutcome::Refused(message.empty() ? RefusalText(code, {}) : message, code), true};
    }
    return {};
}

namespace {

PriceRead TickerPrice(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const std::string symbol = HuobiSymbol(pair);
    const ExchangeReply reply = RetryReplyWhileEmpty(account, [&] { return TickerReply(account, symbol); });
    return PriceFromReply(ReadTickerPriceHuobi(reply.body), reply, TickerNamesNoPairHuobi);
}

OrderState OrderStateOf(const ExchangeAccount& account, const AskedOrder& order) {
    return ReadStateReply(SignedGetReply(account, OrderPath(order.id)), ReadOrderStateHuobi, order);
}

// The account list read now (empty answers asked again); its id is published for the key.
AccountRead<std::string> ReadAccountIdNow(const ExchangeAccount& account) {
    const ExchangeReply reply =
        RetryReplyWhileEmpty(account, [&] { return SignedGetReply(account, kAccountsPath); });
    std::string id = ReadAccountIdHuobi(reply.body);
    AccountRead<std::string> read =
        ReadFrom(id.empty() ? std::nullopt : std::optional<std::string>(std::move(id)), reply);
    if (read.readable()) SetHuobiAccountId(account.accessKey, *read.value);
    return read;
}

ExchangeReply BalanceReply(const ExchangeAccount& account, const std::string& account_id) {
    return RetryReplyWhileEmpty(account, [&] { return SignedGetReply(account, BalancePath(account_id)); });
}

// The account id of the account's key: the one the call carries, the one published for that key,
// or read now.
AccountRead<std::string> AccountIdFor(const ExchangeAccount& account) {
    if (!account.huobiAccountId.empty()) return AccountRead<std::string>::Read(account.huobiAccountId);
    const auto record = HuobiAccountRecord();
    if (record->accessKey == account.accessKey && !record->id.empty())
        return AccountRead<std::string>::Read(record->id);
    return ReadAccountIdNow(account);
}

// Without an account id no balance is asked: its path would hold none, and the exchange refuses
// that. Only the balance is asked again while its answer is empty.
BalanceRead CoinBalance(const ExchangeAccount& account, const vantorel::TradingPair& pair) {
    const AccountRead<std::string> id = AccountIdFor(account);
    if (!id.readable()) return BalanceRead::Unreadable(id.failure);
    const ExchangeReply reply = SharedBalanceReply(account, [&] { return BalanceReply(account, *id.value); });
    return ReadFrom(ReadCoinBalanceHuobi(reply.body, pair.coin), reply);
}

// Huobi lists the usable and the frozen USDT as two elements; the label shows the usable one (of
// type "trade"). The account list is read in every pass, so the published id follows the key.
AccountRead<std::string> UsdtBalance(const ExchangeAccount& account) {
    const AccountRead<std::string> id = ReadAccountIdNow(account);
    if (!id.readable()) return id;
    if (platform::StopRequested()) return AccountRead<std::string>::Unreadable(kNoAnswerText);
    const ExchangeReply reply = BalanceReply(account, *id.value);
    return ReadFrom(FindUsdtAmount(reply.body, "data.list", "currency", "balance", "trade"), reply);
}

std::optional<SymbolPrecisionList> FetchSymbols(const ExchangeAccount& account) {
    return ReadSymbolsHuobi(FetchSymbolsHuobi(account));
}

std::optional<PairPrecision> PairPrecisionOf(const vantorel::TradingPair& pair) {
    return CachedPairPrecision(vantorel::kHuobiName, LowerAscii(pair.coin) + "_" + LowerAscii(pair.quote));
}

OrderPlan PlanOrder(const ExchangeAccount& account, const OrderTicket& ticket) {
    OrderPlan plan;
    plan.attribute = ticket.orderType;
    plan.read = ReadOrderAnswerHuobi;
    const std::string account_id = AccountIdFor(account).value.value_or("");
    // An order without an account id is refused by the exchange whatever it holds.
    if (account_id.empty()) {
        plan.notSent = kHuobiNoAccountIdText;
        return plan;
    }
    plan.send = [=, symbol = HuobiSymbol(ticket.pair)] {
        return PlaceOrderHuobi(account, account_id, ticket.amount, ticket.price, "", symbol,
                               ticket.orderType);
    };
    return plan;
}

ExchangeReply FetchCandles(const ExchangeAccount& account, const vantorel::TradingPair& pair,
                           const std::string& period, const std::string& count) {
    return KlinesReply(account, HuobiSymbol(pair), period, count);
}

// {"status":"ok","tick":{"open":6500,"close":6630.12345678,"amount":1234.56789012345,...}}
IndexQuote IndexQuoteOf(const ExchangeAccount& account, const std::string& symbol) {
    data::JsonDocument doc;
    doc.Parse(FetchTickerHuobi(account, symbol));
    IndexQuote quote;
    quote.referencePrice = doc.GetObject("tick.open").ToText();
    quote.lastPrice = doc.GetObject("tick.close").ToText();
    quote.volume = CutToSixText(doc.GetObject("tick.amount").ToText());
    return quote;
}

std::string WebPage(const vantorel::TradingPair& pair, ExchangePage page) {
    return "https://www.huobi.pro/zh-cn/" + pair.coin + "_" + pair.quote +
           (page == ExchangePage::Market ? "/exchange/" : "/depth/?trade=exchange");
}

// Huobi: [{"id":1528337700,"open":6500.1,"close":6505.4,"low":6490.3,"high":6510.2,...},...] in
// "data", newest first.
constexpr CandleLayout kCandleLayout = {"data", ".id", ".open", ".close", ".low", ".high", false, true};

// --- Request limits ---------------------------------------------------------------------------
// Huobi's figure is kept on purpose as the stricter one: 100 signed requests per 10 s, for all
// signed endpoints (accounts, balance, orders, order state) together. Its API documentation gives
// 100 per 10 s: the wiki of its first REST API (github.com/huobiapi/API_Docs/wiki/REST_request,
// read in a copy, jinxue447461686/Huobi-API-Docs) "限制频率（每个接口，只针对交易api，行情api不限制）
// 为10秒100次" (per endpoint, market data not limited), and the 火币 API 文档 of 2019
// (huobiapi.github.io/docs/spot/v1/cn, "限频规则") "现货 / 杠杆（api.huobi.pro）：10秒100次",
// "单个 API Key 维度限制" (per API key). Today's HTX pages give, per UID and endpoint, 100 per 2 s
// for orders, accounts and balance and 50 per 2 s for an order's state; they are not in the
// reference this client could read, and all signed requests together at 100 per 10 s stay under
// each of these readings. The public market data is limited by IP far above this client's reads
// and is not counted. Orders have no limit of their own: they count against the same 100 (what an
// order waits for: request_budget.h). A request over the limit is answered 429 or an error whose
// err-code names too many or too frequent requests.

LimitScope LimitAnswerOf(int status, std::string_view body) {
    if (status == 429) return LimitScope::kGroup;
    const std::string_view code = LimitAnswerValue(body, "\"err-code\"");
    const std::string_view word = code.substr(0, code.find(','));
    const bool limited = word.find("too-many-request") != std::string_view::npos ||
                         word.find("too-frequent") != std::string_view::npos;
    return limited ? LimitScope::kGroup : LimitScope::kNone;
}

// Every request this module makes; the signed ones weigh 1.
constexpr EndpointRule kEndpoints[] = {
    {0, "/market/detail/merged", EndpointGroup::kMarketData, 0},
    {0, "/market/history/kline", EndpointGroup::kMarketData, 0},
    {0, "/v1/common/symbols", EndpointGroup::kMarketData, 0},
    {0, kAccountsPath, EndpointGroup::kAccount, 1},
    {0, "/v1/account/accounts/*/balance", EndpointGroup::kAccount, 1},
    {0, "/v1/order/orders/*", EndpointGroup::kOrderQueries, 1},
    {1, "/v1/order/orders/place", EndpointGroup::kOrders, 1},
};

constexpr ExchangeLimitRules kLimits = {
    .limitAnswer = LimitAnswerOf,
    .endpoints = kEndpoints,
    .weight = {100, std::chrono::seconds(10)},
    .groupWeight = {},
    .orders = {},
    .usedWeightHeader = nullptr,
    .orderCountHeader = nullptr,
};

const ExchangeModule kModule = {
    .name = vantorel::kHuobiName,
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
    .periodCodes = {"1min", "5min", "15min", "30min", "60min", "1day", "1week", "1mon", "1year"},
    .indexCoins = {"BTC", "ETH", "ETC", "LTC", "BCH"},
    .indexRequests = {{{"btcusdt", 0}, {"etcusdt", 2}, {"ltcusdt", 3}, {"ethusdt", 1}, {"bchusdt", 4}}},
    .indexQuote = IndexQuoteOf,
    .webPage = WebPage,
    .marketSellInMoney = true,
    .limits = kLimits,
};

}  // namespace

const ExchangeModule& HuobiModule() { return kModule; }

}  // namespace exchanges
