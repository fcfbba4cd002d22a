// FCoin (v2) requests, their signing and the readers of the answers. See fcoin.h.
#include "client/exchanges/fcoin.h"

#include "client/data/json_document.h"
#include "client/exchanges/exchange_helpers.h"
#include "client/exchanges/exchange_queries.h"
#include "client/store/number_texts.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

std::string Host() { return platform::GetSettings().fcoin_host; }

std::string SignedGet(const std::string& path, const std::string& access_key, const std::string& secret_key) {
    const SignedRequest request =
        SignRequestFcoin("GET", Host(), path, {}, {}, access_key, secret_key, MakeUnixTimestamp());
    return WinHttpAnswer(request.url, {.extraHeaders = request.headers});
}

double CutToSixDecimals(const std::string& text) {
    return AnswerNumber(vantorel::FormatTruncated(AnswerNumber(text), 6));
}

}  // namespace

std::string FcoinSymbol(const vantorel::TradingPair& pair) { return pair.coin + pair.quote; }

std::string FcoinSignaturePayload(std::string_view method, std::string_view url, std::string_view timestamp,
                                  std::string_view form_parameters) {
    std::string payload(method);
    payload += url;
    payload += timestamp;
    payload += form_parameters;
    return payload;
}

SignedRequest SignRequestFcoin(std::string_view method, std::string_view host, std::string_view path,
                               std::string_view form_parameters, std::string_view json_body,
                               std::string_view access_key, std::string_view secret_key,
                               std::string_view timestamp) {
    SignedRequest request;
    request.method = std::string(method);
    request.url = HttpsUrl(host, path);
    request.body = std::string(json_body);
    const std::string payload = FcoinSignaturePayload(method, request.url, timestamp, form_parameters);
    request.headers = "FC-ACCESS-KEY: ";
    request.headers += access_key;
    request.headers += "\r\nFC-ACCESS-SIGNATURE: ";
    request.headers += SignFcoinRequest(payload, secret_key);
    request.headers += "=\r\nFC-ACCESS-TIMESTAMP: ";
    request.headers += timestamp;
    return request;
}

std::string FetchTickerFcoin(const std::string& access_key, const std::string& secret_key,
                             const std::string& symbol) {
    return SignedGet("/v2/market/ticker/" + symbol, access_key, secret_key);
}

std::string FetchBalanceFcoin(const std::string& access_key, const std::string& secret_key) {
    return SignedGet("/v2/accounts/balance", access_key, secret_key);
}

std::string FetchOrderFcoin(const std::string& access_key, const std::string& secret_key,
                            const std::string& order_id) {
    return SignedGet("/v2/orders/" + order_id, access_key, secret_key);
}

// {"status":0,"data":{"type":"ticker.btcusdt","seq":680035,"ticker":[6630.12,0.01,6630.0,...]}}
double ReadTickerPriceFcoin(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    return AnswerNumber(doc.GetObject("data.ticker[0]").ToText());
}

// {"status":0,"data":[{"currency":"btc","available":"0.12345678","frozen":"0.000000000000000000",
//                      "balance":"0.12345678"},...]}
vantorel::PositionQuantity ReadCoinBalanceFcoin(std::string_view answer, std::string_view coin) {
    data::JsonDocument doc;
    doc.Parse(answer);
    vantorel::PositionQuantity q;
    const int32_t count = doc.GetCount("data");
    ElementPath path("data");
    for (int32_t i = 0; i < count; ++i) {
        if (!SameCoin(doc.GetText(path.At(i, "currency")), coin)) continue;
        q.available = CutToSixDecimals(doc.GetText(path.At(i, "available")));
        q.frozen = CutToSixDecimals(doc.GetText(path.At(i, "frozen")));
        break;
    }
    q.total = q.available + q.frozen;
    return q;
}

// {"status":0,"data":{"id":"9d17a03b...","symbol":"btcusdt","state":"filled",...}}
std::string ReadOrderStateFcoin(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    const std::string state = doc.GetText("data.state");
    // No state (a failed request, an error answer) says nothing about a fill.
    if (state.empty()) return kOrderUnknown;
    return state == "submitted" ? kOrderNotFilled : kOrderFilled;
}

double TickerPriceFcoin(const vantorel::TradingPair& pair, const std::string& access_key,
                        const std::string& secret_key) {
    const std::string symbol = FcoinSymbol(pair);
    return ReadTickerPriceFcoin(
        RetryWhileEmpty([&] { return FetchTickerFcoin(access_key, secret_key, symbol); }));
}

vantorel::PositionQuantity CoinBalanceFcoin(const vantorel::TradingPair& pair, const std::string& access_key,
                                            const std::string& secret_key) {
    const std::string answer = RetryWhileEmpty([&] { return FetchBalanceFcoin(access_key, secret_key); });
    return ReadCoinBalanceFcoin(answer, pair.coin);
}

std::string OrderStateFcoin(const std::string& order_id, const std::string& access_key,
                            const std::string& secret_key) {
    return ReadOrderStateFcoin(FetchOrderFcoin(access_key, secret_key, order_id));
}

}  // namespace exchanges
