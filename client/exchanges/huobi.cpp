// Huobi requests, signature version 2 and the readers of the answers. See huobi.h.
#include "client/exchanges/huobi.h"

#include "client/data/json_document.h"
#include "client/exchanges/exchange_helpers.h"
#include "client/exchanges/exchange_queries.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

std::string Host() { return platform::GetSettings().huobi_host; }

// A signed GET through HttpRequestWinInet.
std::string SignedGet(const std::string& path, const std::string& access_key, const std::string& secret_key) {
    const SignedRequest request =
        SignRequestHuobi("GET", Host(), path, access_key, secret_key, MakeTimestampHuobi());
    return WinInetAnswer(request.url);
}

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

std::string FetchTickerHuobi(const std::string& symbol) {
    return WinHttpAnswer(HttpsUrl(Host(), "/market/detail/merged?symbol=" + symbol),
                         {.extraHeaders = kHuobiUserAgentLine});
}

std::string FetchAccountIdHuobi(const std::string& access_key, const std::string& secret_key) {
    return SignedGet("/v1/account/accounts", access_key, secret_key);
}

std::string FetchBalanceHuobi(const std::string& access_key, const std::string& secret_key,
                              const std::string& account_id) {
    return SignedGet("/v1/account/accounts/" + account_id + "/balance", access_key, secret_key);
}

std::string FetchOrderHuobi(const std::string& access_key, const std::string& secret_key,
                            const std::string& order_id) {
    return SignedGet("/v1/order/orders/" + order_id, access_key, secret_key);
}

// {"status":"ok","ch":"market.btcusdt.detail.merged","tick":{"open":6500,"close":6630.12,...}}
double ReadTickerPriceHuobi(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    return AnswerNumber(doc.GetObject("tick.close").ToText());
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
vantorel::PositionQuantity ReadCoinBalanceHuobi(std::string_view answer, std::string_view coin) {
    data::JsonDocument doc;
    doc.Parse(answer);
    vantorel::PositionQuantity q;
    const int32_t count = doc.GetCount("data.list");
    ElementPath path("data.list");
    for (int32_t i = 0; i < count; ++i) {
        if (!SameCoin(doc.GetText(path.At(i, "currency")), coin)) continue;
        const std::string type = doc.GetText(path.At(i, "type"));
        if (type == "trade")
            q.available = AnswerNumber(doc.GetText(path.At(i, "balance")));
        else if (type == "frozen")
            q.frozen = AnswerNumber(doc.GetText(path.At(i, "balance")));
    }
    q.total = q.available + q.frozen;
    return q;
}

// {"status":"ok","data":{"id":59378,"symbol":"btcusdt","state":"filled",...}}
std::string ReadOrderStateHuobi(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    return doc.GetText("data.state") == "filled" ? kOrderFilled : kOrderNotFilled;
}

double TickerPriceHuobi(const vantorel::TradingPair& pair) {
    const std::string symbol = HuobiSymbol(pair);
    const std::string answer = RetryWhileEmpty([&] { return FetchTickerHuobi(symbol); });
    return ReadTickerPriceHuobi(answer);
}

vantorel::PositionQuantity CoinBalanceHuobi(const vantorel::TradingPair& pair, const std::string& access_key,
                                            const std::string& secret_key) {
    const std::string answer = RetryWhileEmpty([&] {
        const std::string account_id = ReadAccountIdHuobi(FetchAccountIdHuobi(access_key, secret_key));
        return FetchBalanceHuobi(access_key, secret_key, account_id);
    });
    return ReadCoinBalanceHuobi(answer, pair.coin);
}

std::string OrderStateHuobi(const std::string& order_id, const std::string& access_key,
                            const std::string& secret_key) {
    return ReadOrderStateHuobi(FetchOrderHuobi(access_key, secret_key, order_id));
}

}  // namespace exchanges
