#include "client/exchanges/order_placement.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "client/data/json_document.h"
#include "client/data/json_text.h"
#include "client/exchanges/binance.h"
#include "client/exchanges/exchange_helpers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/exchanges/okex.h"
#include "client/exchanges/order_error_log.h"
#include "client/exchanges/symbol_info.h"
#include "client/store/number_texts.h"
#include "client/store/program_state.h"
#include "client/store/wait_with_messages.h"
#include "platform/message_pump.h"
#include "platform/number_text.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

constexpr const char* kJsonContentTypeLine = "Content-Type:application/json";

// Order bodies escape their texts with the one JSON escaper, so no pair text can add or change a
// member.
using data::JsonEscaped;

// The failure texts of HttpRequestWinHttp for the stages before the request left this machine
// (up to and including a failed connection or send); 712 (no answer) and 713 (answer cut short)
// mean it may have reached the exchange.
bool NeverSent(const std::string& status_text) {
    static constexpr const char* kBeforeExchange[] = {"700 ", "701 ", "702 ", "703 ", "704 ", "705 ",
                                                      "707 ", "708 ", "709 ", "710 ", "711 "};
    return std::any_of(std::begin(kBeforeExchange), std::end(kBeforeExchange),
                       [&](const char* code) { return status_text.starts_with(code); });
}

// HttpRequestWinHttp's answer bytes; `reached` false when the request never left.
std::string SendWinHttp(const std::string& url, http::WinHttpOptions options, bool* reached) {
    std::string status;
    options.statusText = &status;
    std::string answer = WinHttpAnswer(url, std::move(options));
    if (reached) *reached = !(answer.empty() && NeverSent(status));
    return answer;
}

// HttpRequestWinInet tells no failure stage, so an empty answer may have been a lost one.
std::string SendWinInet(const std::string& url, const http::WinInetOptions& options, bool* reached) {
    if (reached) *reached = true;
    return WinInetAnswer(url, options);
}

// A plain decimal: digits, optionally a point followed by digits.
bool IsPlainDecimal(std::string_view text) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(whole)) return false;
    return point == std::string_view::npos || digits(text.substr(point + 1));
}

// What one exchange needs to send one order, and how to read its answer.
struct OrderPlan {
    std::string attribute;  // the order type sent, for the error log
    std::string amount;     // the amount logged, cut to the pair's decimals
    std::string price;      // the price logged, likewise
    std::function<std::string(bool* reached)> send;
    // The OrderResponse of a non-empty answer; `refused` tells whether it is a refusal.
    std::function<std::string(const std::string& answer, bool* refused)> normalise;
};

// {"status":"ok","data":"59378"} or {"status":"error","err-code":"...","err-msg":"...","data":null}:
// Huobi's own answers are already in the normalised form.
std::string NormaliseHuobi(const std::string& answer, bool* refused) {
    data::JsonDocument doc;
    const bool parsed = doc.Parse(answer) && doc.GetType() == data::JsonDocument::kTypeObject;
    const std::string status = parsed ? doc.GetText("status") : std::string();
    *refused = status != "ok";
    if (status == "ok" || status == "error") return answer;
    return OrderRefused(kOrderUnreadableText);
}

// {"symbol":"BTCUSDT","orderId":28,...} or {"code":-2010,"msg":"Account has insufficient balance..."}
std::string NormaliseBinance(const std::string& answer, bool* refused) {
    data::JsonDocument doc;
    *refused = true;
    if (!doc.Parse(answer) || doc.GetType() != data::JsonDocument::kTypeObject)
        return OrderRefused(kOrderUnreadableText);
    if (doc.HasProperty("code")) {
        if (doc.GetText("msg").find("Illegal characters found in parameter 'quantity'") != std::string::npos)
            return OrderRefused(kBinanceQuantityErrorText);
        return OrderRefused(doc.GetText("code"));
    }
    // An answer without an order id is no acceptance.
    const std::string order_id = doc.GetObject("orderId").ToText();
    if (order_id.empty() || order_id == "null") return OrderRefused(kOrderUnreadableText);
    *refused = false;
    return OrderAccepted(order_id);
}

// {"status":0,"data":"9d17a03b852e48c0b3920c7412867623"} or {"status":1016,"msg":"..."}
std::string NormaliseFcoin(const std::string& answer, bool* refused) {
    data::JsonDocument doc;
    *refused = true;
    if (!doc.Parse(answer) || doc.GetType() != data::JsonDocument::kTypeObject)
        return OrderRefused(kOrderUnreadableText);
    const std::string status = doc.GetObject("status").ToText();
    if (status != "0") return OrderRefused(kErrorCodePrefix + status);
    *refused = false;
    return OrderAccepted(doc.GetText("data"));
}

// {"result":true,"order_id":123456} or {"result":false,"error_code":10010}
std::string NormaliseOkex(const std::string& answer, bool* refused) {
    data::JsonDocument doc;
    *refused = true;
    if (!doc.Parse(answer) || doc.GetType() != data::JsonDocument::kTypeObject)
        return OrderRefused(kOrderUnreadableText);
    if (doc.GetPropertyJson("result") != "true")
        return OrderRefused(kErrorCodePrefix + doc.GetText("['error_code']"));
    *refused = false;
    return OrderAccepted(doc.GetText("['order_id']"));
}

// Sends the plan's request, again only while it provably never reached the exchange.
std::string SendOnce(const OrderPlan& plan, bool* reached) {
    std::string answer;
    for (int32_t attempt = 0; attempt < kReadTries; ++attempt) {
        if (attempt > 0) {
            if (platform::StopRequested()) break;
            vantorel::WaitWithMessages(platform::GetSettings().read_retry_pause_ms, 0);
            if (platform::StopRequested()) break;
        }
        *reached = true;
        answer = plan.send(reached);
        if (!answer.empty() || *reached) break;
    }
    return answer;
}

}  // namespace

std::string OrderAccepted(std::string_view order_id) {
    return "{\"status\":\"ok\",\"data\":\"" + JsonEscaped(order_id) + "\"}";
}

std::string OrderRefused(std::string_view error_text) {
    return std::string("{\"status\":\"error\",\"err-code\":\"") + kOrderRefusedCode + "\",\"err-msg\":\"" +
           JsonEscaped(error_text) + "\",\"data\":null}";
}

std::string OrderNumberText(std::string_view value, int32_t decimals) {
    return vantorel::FormatTruncated(platform::ParseLeadingNumber(value), std::max<int32_t>(decimals, 0));
}

std::string PlaceOrderHuobi(const std::string& account_id, const std::string& access_key,
                            const std::string& secret_key, const std::string& amount,
                            const std::string& price, const std::string& source, const std::string& symbol,
                            const std::string& order_type, bool* reached) {
    std::string body =
        "{\"account-id\": \"" + JsonEscaped(account_id) + "\",\"amount\": \"" + JsonEscaped(amount) + "\"";
    if (order_type.find("limit") != std::string::npos) body += ",\"price\": \"" + JsonEscaped(price) + "\"";
    body += ",\"source\": \"" + JsonEscaped(source) + "\",\"symbol\": \"" + JsonEscaped(symbol) +
            "\",\"type\": \"" + JsonEscaped(order_type) + "\"}";
    const SignedRequest request =
        SignRequestHuobi("POST", platform::GetSettings().huobi_host, "/v1/order/orders/place", access_key,
                         secret_key, MakeTimestampHuobi());
    return SendWinInet(request.url, {.method = 1, .bodyText = body, .extraHeaders = kJsonContentTypeLine},
                       reached);
}

std::string PlaceOrderBinance(const std::string& symbol, const std::string& side, const std::string& type,
                              const std::string& time_in_force, const std::string& price,
                              const std::string& quantity, const std::string& access_key,
                              const std::string& secret_key, bool* reached) {
    if (reached) *reached = false;
    std::string parameters = "symbol=" + symbol + "&side=" + side + "&type=" + type;
    if (type == "LIMIT") {
        parameters += "&timeInForce=" + time_in_force + "&quantity=" + quantity + "&price=" + price;
    } else if (type == "MARKET") {
        // A market buy names the money to spend; "quantity" would buy that many coins.
        parameters += (side == "BUY" ? "&quoteOrderQty=" : "&quantity=") + quantity;
    } else {
        return {};
    }
    const SignedRequest request =
        SignRequestBinance("POST", platform::GetSettings().binance_host, "/api/v3/order", parameters,
                           access_key, secret_key, MakeUnixTimestamp());
    return SendWinHttp(
        request.url,
        {.method = 1, .body = request.body, .extraHeaders = request.headers, .proxy = BinanceProxy()},
        reached);
}

std::string PlaceOrderFcoin(const std::string& access_key, const std::string& secret_key,
                            const std::string& amount, const std::string& price, const std::string& side,
                            const std::string& symbol, const std::string& type, bool* reached) {
    const bool market = type == "market";
    std::string body = "{\"amount\": \"" + JsonEscaped(amount) + "\"";
    std::string form = "amount=" + amount;
    if (!market) {
        body += ", \"price\": \"" + JsonEscaped(price) + "\"";
        form += "&price=" + price;
    }
    body += ", \"side\": \"" + JsonEscaped(side) + "\", \"symbol\": \"" + JsonEscaped(symbol) +
            "\", \"type\": \"" + JsonEscaped(type) + "\"}";
    form += "&side=" + side + "&symbol=" + symbol + "&type=" + type;
    const SignedRequest request = SignRequestFcoin("POST", platform::GetSettings().fcoin_host, "/v2/orders",
                                                   form, body, access_key, secret_key, MakeUnixTimestamp());
    return SendWinHttp(
        request.url,
        {.method = 1, .body = request.body, .extraHeaders = request.headers + "\r\n" + kJsonContentTypeLine},
        reached);
}

std::string PlaceOrderOkex(const std::string& access_key, const std::string& secret_key,
                           const std::string& symbol, const std::string& type, const std::string& price,
                           const std::string& amount, bool* reached) {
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
    return SendWinInet(HttpsUrl(platform::GetSettings().okex_host, "/api/v1/trade.do"),
                       {.method = 1, .bodyText = body, .extraHeaders = kOkexFormContentType}, reached);
}

std::string PlaceOrder(const std::string& order_type, const std::string& amount, const std::string& price,
                       const vantorel::TaskRecord& task) {
    if (!vantorel::HaveGlobals()) return {};
    // One reading of the account: every attempt of this order uses the same link.
    const vantorel::MarketAccount account = vantorel::Globals().Account();
    const std::string& exchange = account.CurrentExchange;
    if (exchange != vantorel::kHuobiName && exchange != vantorel::kBinanceName &&
        exchange != vantorel::kFcoinName && exchange != vantorel::kOkexName) {
        return {};
    }
    if (order_type != kBuyMarket && order_type != kBuyLimit && order_type != kSellMarket &&
        order_type != kSellLimit)
        return OrderRefused(kOrderTypeUnknownText);

    const vantorel::TradingPair& pair = task.bz;
    const std::string& key = account.ApiAccessKey;
    const std::string& secret = account.ApiSecretKey;
    const size_t dash = order_type.find('-');
    const std::string side = order_type.substr(0, dash);
    const std::string kind = order_type.substr(dash + 1);
    const bool market = kind == "market";
    PairPrecision precision = FindPairPrecision(exchange, pair);
    // A Binance market buy spends money, which carries the quote's decimals (those of the price).
    if (exchange == vantorel::kBinanceName && market && side == "buy")
        precision.amountDecimals = precision.priceDecimals;

    const std::string amount_text = OrderNumberText(amount, precision.amountDecimals);
    const std::string price_text = OrderNumberText(price, precision.priceDecimals);
    OrderPlan plan;
    plan.attribute = order_type;
    plan.amount = amount_text;
    plan.price = price_text;
    if (exchange == vantorel::kHuobiName) {
        const auto account_record = HuobiAccountRecord();
        // An id read with another key belongs to another account. Without one (the monitor has not
        // read it yet) it is read here: an order without it is always refused.
        std::string account_id = account_record->accessKey == key ? account_record->id : std::string();
        if (account_id.empty()) {
            account_id =
                ReadAccountIdHuobi(RetryWhileEmpty([&] { return FetchAccountIdHuobi(key, secret); }));
            if (!account_id.empty()) SetHuobiAccountId(key, account_id);
        }
        plan.send = [=, symbol = HuobiSymbol(pair)](bool* reached) {
            return PlaceOrderHuobi(account_id, key, secret, amount_text, price_text, "", symbol, order_type,
                                   reached);
        };
        plan.normalise = NormaliseHuobi;
    } else if (exchange == vantorel::kBinanceName) {
        // The caller's texts go out as they are when they are plain and short enough for the pair;
        // otherwise both are cut.
        const bool as_given = IsPlainDecimal(amount) && (market || IsPlainDecimal(price)) &&
                              amount.size() <= static_cast<size_t>(precision.amountDecimals + 2) &&
                              price.size() <= static_cast<size_t>(precision.priceDecimals + 2);
        const std::string quantity = as_given ? amount : amount_text;
        const std::string limit_price = as_given ? price : price_text;
        plan.send = [=, symbol = BinanceSymbol(pair), side_upper = ToUpperText(side),
                     type_upper = ToUpperText(kind)](bool* reached) {
            return PlaceOrderBinance(symbol, side_upper, type_upper, "GTC", limit_price, quantity, key,
                                     secret, reached);
        };
        plan.normalise = NormaliseBinance;
    } else if (exchange == vantorel::kFcoinName) {
        plan.send = [=, symbol = FcoinSymbol(pair)](bool* reached) {
            return PlaceOrderFcoin(key, secret, amount_text, price_text, side, symbol, kind, reached);
        };
        plan.normalise = NormaliseFcoin;
    } else {
        plan.attribute = market ? side + "_market" : side;
        // A market buy names its money as the price; a market sell has no price.
        const std::string okex_price = market ? (side == "buy" ? amount_text : std::string()) : price_text;
        const std::string okex_amount = market && side == "buy" ? std::string() : amount_text;
        plan.send = [=, symbol = OkexSymbol(pair), type = plan.attribute](bool* reached) {
            return PlaceOrderOkex(key, secret, symbol, type, okex_price, okex_amount, reached);
        };
        plan.normalise = NormaliseOkex;
    }

    bool reached = true;
    const std::string answer = SendOnce(plan, &reached);
    std::string response;
    bool refused = true;
    if (answer.empty()) {
        response = OrderRefused(reached ? kOrderNoAnswerText : kOrderNotSentText);
    } else {
        response = plan.normalise(answer, &refused);
    }
    if (refused) {
        // Without an answer the log keeps the reason instead, so the line says what happened.
        LogOrderError(kErrorLogObject, pair.coin + pair.quote, exchange, plan.attribute,
                      answer.empty() ? response : answer, "数量：" + plan.amount + "价格：" + plan.price);
    }
    return response;
}

}  // namespace exchanges
