// OKEX (v1) requests, their signing and the readers of the answers. See okex.h.
#include "client/exchanges/okex.h"

#include <algorithm>
#include <vector>

#include "client/data/json_document.h"
#include "client/exchanges/exchange_helpers.h"
#include "client/exchanges/exchange_queries.h"
#include "client/http/win_http_com_request.h"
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

std::string FetchTickerOkex(const std::string& symbol) {
    return WinInetAnswer(HttpsUrl(Host(), "/api/v1/ticker.do?symbol=" + symbol));
}

std::string FetchUserInfoOkex(const std::string& access_key, const std::string& secret_key) {
    const std::string sign = SignOkex({{"api_key", access_key}}, secret_key);
    return WinInetAnswer(HttpsUrl(Host(), "/api/v1/userinfo.do"),
                         {.method = 1,
                          .bodyText = "api_key=" + access_key + "&sign=" + sign,
                          .extraHeaders = kOkexFormContentType});
}

std::string FetchOrderInfoOkex(const std::string& access_key, const std::string& secret_key,
                               const std::string& symbol, const std::string& order_id) {
    const RequestParameters parameters = {
        {"api_key", access_key}, {"order_id", order_id}, {"symbol", symbol}};
    const std::string body = "api_key=" + access_key + "&order_id=" + order_id + "&symbol=" + symbol +
                             "&sign=" + SignOkex(parameters, secret_key);
    return http::HttpRequestWinHttpCom(HttpsUrl(Host(), "/api/v1/order_info.do"),
                                       {.method = 1, .bodyText = body, .extraHeaders = kOkexFormContentType});
}

// {"date":"1528337700","ticker":{"buy":"0.03253","high":"0.03300","last":"0.03254",...}}
double ReadTickerPriceOkex(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    return AnswerNumber(doc.GetText("ticker.last"));
}

// {"info":{"funds":{"free":{"btc":"0.5","usdt":"123.4567891"},"freezed":{...}}},"result":true}
vantorel::PositionQuantity ReadCoinBalanceOkex(std::string_view answer, std::string_view coin) {
    data::JsonDocument doc;
    doc.Parse(answer);
    vantorel::PositionQuantity q;
    std::vector<std::string> names;
    doc.GetPropertyNames(names, "info.funds.free");
    for (const std::string& name : names) {
        if (!SameCoin(name, coin)) continue;
        q.available = AnswerNumber(doc.GetText("info.funds.free['" + name + "']"));
        break;
    }
    q.total = q.available;
    return q;
}

// {"result":true,"orders":[{"order_id":10000591,"status":2,"symbol":"btc_usdt",...}]}
std::string ReadOrderStateOkex(std::string_view answer) {
    data::JsonDocument doc;
    doc.Parse(answer);
    return doc.GetObject("orders[0].status").ToText() == "2" ? kOrderFilled : kOrderNotFilled;
}

double TickerPriceOkex(const vantorel::TradingPair& pair) {
    const std::string symbol = OkexSymbol(pair);
    return ReadTickerPriceOkex(RetryWhileEmpty([&] { return FetchTickerOkex(symbol); }));
}

vantorel::PositionQuantity CoinBalanceOkex(const vantorel::TradingPair& pair, const std::string& access_key,
                                           const std::string& secret_key) {
    const std::string answer = RetryWhileEmpty([&] { return FetchUserInfoOkex(access_key, secret_key); });
    return ReadCoinBalanceOkex(answer, pair.coin);
}

std::string OrderStateOkex(const std::string& order_id, const vantorel::TradingPair& pair,
                           const std::string& access_key, const std::string& secret_key) {
    return ReadOrderStateOkex(FetchOrderInfoOkex(access_key, secret_key, OkexSymbol(pair), order_id));
}

}  // namespace exchanges
