// Binance requests, their signing and the readers of the answers. See binance.h.
#include "client/exchanges/binance.h"

#include "client/data/json_document.h"
#include "client/exchanges/exchange_helpers.h"
#include "client/exchanges/exchange_queries.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

std::string ApiHost() { return platform::GetSettings().binance_host; }

std::string SignedGet(const std::string& path, const std::string& parameters, const std::string& access_key,
                      const std::string& secret_key) {
    const SignedRequest request =
        SignRequestBinance("GET", ApiHost(), path, parameters, access_key, secret_key, MakeUnixTimestamp());
    return WinHttpAnswer(request.url, {.extraHeaders = request.headers, .proxy = BinanceProxy()});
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

std::string FetchTickerBinance(const std::string& symbol) {
    return WinHttpAnswer(
        HttpsUrl(platform::GetSettings().binance_web_host, "/api/v3/ticker/price?symbol=" + symbol),
        {.proxy = BinanceProxy()});
}

std::string FetchAccountBinance(const std::string& access_key, const std::string& secret_key) {
    return SignedGet("/api/v3/account", "recvWindow=5000", access_key, secret_key);
}

std::string FetchOrderBinance(const std::string& symbol, const std::string& access_key,
                              const std::string& secret_key, const std::string& order_id) {
    return SignedGet("/api/v3/order", "symbol=" + symbol + "&orderId=" + order_id, access_key, secret_key);
}

// {"symbol":"BTCUSDT","price":"3500.12000000"}
double ReadTickerPriceBinance(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    return AnswerNumber(doc.GetObject("price").ToText());
}

// {"makerCommission":10,...,"balances":[{"asset":"BTC","free":"0.50000000","locked":"0.10000000"},...]}
vantorel::PositionQuantity ReadCoinBalanceBinance(std::string_view answer, std::string_view coin) {
    data::JsonDocument doc;
    doc.Parse(answer);
    vantorel::PositionQuantity q;
    const int32_t count = doc.GetCount("balances");
    ElementPath path("balances");
    for (int32_t i = 0; i < count; ++i) {
        if (!SameCoin(doc.GetText(path.At(i, "asset")), coin)) continue;
        q.available = AnswerNumber(doc.GetText(path.At(i, "free")));
        q.frozen = AnswerNumber(doc.GetText(path.At(i, "locked")));
        break;
    }
    q.total = q.available + q.frozen;
    return q;
}

// {"symbol":"BTCUSDT","orderId":28,"status":"FILLED","type":"LIMIT","side":"BUY",...}
std::string ReadOrderStateBinance(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    return doc.GetText("status") == "FILLED" ? kOrderFilled : kOrderNotFilled;
}

double TickerPriceBinance(const vantorel::TradingPair& pair) {
    const std::string symbol = BinanceSymbol(pair);
    return ReadTickerPriceBinance(RetryWhileEmpty([&] { return FetchTickerBinance(symbol); }));
}

vantorel::PositionQuantity CoinBalanceBinance(const vantorel::TradingPair& pair,
                                              const std::string& access_key, const std::string& secret_key) {
    const std::string answer = RetryWhileEmpty([&] { return FetchAccountBinance(access_key, secret_key); });
    return ReadCoinBalanceBinance(answer, pair.coin);
}

std::string OrderStateBinance(const std::string& order_id, const vantorel::TradingPair& pair,
                              const std::string& access_key, const std::string& secret_key) {
    return ReadOrderStateBinance(FetchOrderBinance(BinanceSymbol(pair), access_key, secret_key, order_id));
}

}  // namespace exchanges
