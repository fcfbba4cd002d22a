// The fake exchanges themselves: the verifiers against the documented vectors, order placement on
// each, the per-endpoint fault queue, the recorder. Requests are built with the client's signers
// and sent with the client's request routines, as the exchange modules do.
#include "tests/fake_exchanges/fake_exchanges.h"

#include <gtest/gtest.h>

#include <chrono>

#include "client/exchanges/binance.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/exchange_transport.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/exchanges/okex.h"
#include "client/http/win_http_request.h"
#include "client/http/win_inet_request.h"

namespace exchanges {
namespace {

using fakes::FaultStep;

TEST(FakeExchangesTest, FcoinVerifierTakesTheDocumentedVector) {
    fakes::FakeFcoin fcoin;
    fakes::FakeExchangeScope scope;
    fcoin.AddKey("KEY", "3600d0a74aa3410fb3b1996cca2419c8");
    // The vector's timestamp is fixed and lies far from the clock, so timestamp checking is turned
    // off to let only the signature decide.
    fcoin.SetStrictTimestamps(false);
    // The documented payload names api.fcoin.com; the fake rebuilds it from the Host header.
    const std::string body =
        R"({"amount":"100.0","price":"100.0","side":"buy","symbol":"btcusdt","type":"limit"})";
    const std::string headers =
        "Host: api.fcoin.com\r\nContent-Type:application/json\r\nFC-ACCESS-KEY: KEY\r\n"
        "FC-ACCESS-SIGNATURE: DeP6oftldIrys06uq3B7Lkh3a0U=\r\nFC-ACCESS-TIMESTAMP: 1523069544359";
    // The signature header is taken from the vector as it stands, not made by the client's signer.
    // The fake must therefore rebuild the exact signed payload to accept it.
    const std::string answer = http::HttpRequestWinHttp(HttpsUrl(fcoin.host(), "/v2/orders"),
                                                        {.method = 1, .body = body, .extraHeaders = headers});
    EXPECT_EQ(answer, R"({"status":0,"data":"9d17a03b852e48c0b3920c7400000000"})");
    ASSERT_EQ(fcoin.Orders().size(), 1u);
    EXPECT_EQ(fcoin.Orders()[0].amount, "100.0");

    // One character off: refused, nothing booked.
    std::string wrong = headers;
    // Changing a single character of the signature is enough to make the request fail
    // verification.
    wrong.replace(wrong.find("DeP6"), 4, "DeP7");
    EXPECT_EQ(http::HttpRequestWinHttp(HttpsUrl(fcoin.host(), "/v2/orders"),
                                       {.method = 1, .body = body, .extraHeaders = wrong}),
              fakes::FakeFcoin::kSignatureRefusal);
    // The refused request books nothing, so the count stays at the one order from the valid
    // request.
    EXPECT_EQ(fcoin.Orders().size(), 1u);
}

TEST(FakeExchangesTest, OrdersArePlacedAndQueried) {
    fakes::FakeHuobi huobi;
    fakes::FakeBinance binance;
    fakes::FakeFcoin fcoin;
    fakes::FakeOkex okex;
    fakes::FakeExchangeScope scope;
    huobi.AddKey("K", "S");
    binance.AddKey("K", "S");
    fcoin.AddKey("K", "S");
    okex.AddKey("K", "S");

    // Huobi H6: signed URL, unsigned JSON body.
    SignedRequest h =
        SignRequestHuobi("POST", huobi.host(), "/v1/order/orders/place", "K", "S", MakeTimestampHuobi());
    const std::string huobi_answer = http::HttpRequestWinInet(
        h.url,
        {.method = 1,
         .bodyText =
             R"({"account-id": "100009","amount": "0.5","price": "6500.12","source": "","symbol": "btcusdt","type": "buy-limit"})",
         .extraHeaders = "Content-Type:application/json"});
    EXPECT_EQ(huobi_answer, R"({"status":"ok","data":"59378"})");
    EXPECT_EQ(huobi.FindOrder("59378").value().price, "6500.12");

    // Binance B7: the signed form body; a quantity in exponent form is refused.
    auto binance_order = [&](const std::string& parameters) {
        const SignedRequest b = SignRequestBinance("POST", binance.host(), "/api/v3/order", parameters, "K",
                                                   "S", MakeUnixTimestamp());
        return http::HttpRequestWinHttp(
            b.url,
            {.method = 1, .body = b.body, .extraHeaders = b.headers, .proxy = binance.proxy_address()});
    };
    // Quantity 0.50 at price 6.0 is accepted, and the fake answers with order id 28.
    EXPECT_NE(binance_order("symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&quantity=0.50&price=6.0")
                  .find(R"("orderId":28)"),
              std::string::npos);
    // A trailing dot, exponent form and a negative sign are each refused with -1100.
    for (const char* quantity : {"3.", "1.234e-05", "-1"}) {
        EXPECT_NE(binance_order(std::string("symbol=BTCUSDT&side=SELL&type=MARKET&quantity=") + quantity)
                      .find("-1100"),
                  std::string::npos)
            << quantity;
    }
    // Only the first order is booked; the three refused ones leave the book unchanged.
    EXPECT_EQ(binance.Orders().size(), 1u);
    // The request count includes refused requests: one accepted plus three refused makes 4.
    EXPECT_EQ(binance.request_count("B7"), 4u);

    // FCoin F5: signed over the sorted members.
    const std::string fcoin_body =
        R"({"amount": "0.5", "price": "6500.12", "side": "buy", "symbol": "btcusdt", "type": "limit"})";
    // The sorted query string is what gets signed, while the JSON body carries the same members.
    SignedRequest f = SignRequestFcoin("POST", fcoin.host(), "/v2/orders",
                                       "amount=0.5&price=6500.12&side=buy&symbol=btcusdt&type=limit",
                                       fcoin_body, "K", "S", MakeUnixTimestamp());
    // The content type is appended after the signer's own headers, separated by a CRLF.
    EXPECT_EQ(
        http::HttpRequestWinHttp(
            f.url,
            {.method = 1, .body = f.body, .extraHeaders = f.headers + "\r\nContent-Type:application/json"}),
        R"({"status":0,"data":"9d17a03b852e48c0b3920c7400000000"})");

    // OKEX O5: the form with "sign" in its sorted place.
    RequestParameters p = {
        {"amount", "0.5"}, {"api_key", "K"}, {"price", "6500.12"}, {"symbol", "btc_usdt"}, {"type", "buy"}};
    // The signature is computed over the five members first and only then added, because SignOkex
    // reads p and must not see its own result.
    p.emplace_back("sign", SignOkex(p, "S"));
    EXPECT_EQ(http::HttpRequestWinInet(
                  HttpsUrl(okex.host(), "/api/v1/trade.do"),
                  {.method = 1, .bodyText = OkexSortedForm(p), .extraHeaders = kOkexFormContentType}),
              R"({"result":true,"order_id":10000591})");
    EXPECT_EQ(okex.FindOrder("10000591").value().type, "buy");

    // A total of zero refusals shows that every request in this test passed its fake's
    // verification.
    EXPECT_EQ(huobi.refusal_count() + binance.refusal_count() + fcoin.refusal_count() + okex.refusal_count(),
              0u);
}

TEST(FakeExchangesTest, FundsCheckRefusesWithTheExchangesWords) {
    fakes::FakeHuobi huobi;
    fakes::FakeOkex okex;
    fakes::FakeExchangeScope scope;
    for (fakes::FakeExchange* fake : std::initializer_list<fakes::FakeExchange*>{&huobi, &okex}) {
        fake->AddKey("K", "S");
        fake->AddSymbol({.base = "btc", .quote = "usdt"});
        // Each fake holds 100 usdt and 0.5 btc to check orders against.
        fake->SetBalances({{"usdt", "100", "0"}, {"btc", "0.5", "0"}});
        fake->SetCheckFunds(true);
    }
    auto huobi_order = [&](const std::string& type, const std::string& amount, const std::string& price) {
        const SignedRequest h =
            SignRequestHuobi("POST", huobi.host(), "/v1/order/orders/place", "K", "S", MakeTimestampHuobi());
        std::string body = R"({"account-id": "100009","amount": ")" + amount + R"(",)";
        if (!price.empty()) body += R"("price": ")" + price + R"(",)";
        body += R"("source": "","symbol": "btcusdt","type": ")" + type + R"("})";
        return http::HttpRequestWinInet(
            h.url, {.method = 1, .bodyText = body, .extraHeaders = "Content-Type:application/json"});
    };
    EXPECT_EQ(huobi_order("buy-limit", "0.5", "200.01"),
              fakes::FakeHuobi::kInsufficientBalance);  // 100.005 > 100
    // 0.5 × 200 is exactly 100, so an order that spends the whole balance is still accepted.
    EXPECT_NE(huobi_order("buy-limit", "0.5", "200").find(R"("status":"ok")"), std::string::npos);
    // Selling 0.6 btc exceeds the 0.5 btc held.
    EXPECT_EQ(huobi_order("sell-market", "0.6", ""), fakes::FakeHuobi::kInsufficientBalance);
    EXPECT_NE(huobi_order("buy-market", "100", "").find(R"("status":"ok")"), std::string::npos);
    EXPECT_NE(std::string(fakes::FakeHuobi::kInsufficientBalance).find(R"(余额不足","data":null})"),
              std::string::npos);
    // Only the two accepted orders are booked; the two refusals add nothing.
    EXPECT_EQ(huobi.Orders().size(), 2u);

    // This OKEX market buy carries no amount; its price of 100.01 is checked against the 100 usdt
    // held and refused.
    RequestParameters p = {
        {"api_key", "K"}, {"price", "100.01"}, {"symbol", "btc_usdt"}, {"type", "buy_market"}};
    p.emplace_back("sign", SignOkex(p, "S"));
    EXPECT_EQ(http::HttpRequestWinInet(
                  HttpsUrl(okex.host(), "/api/v1/trade.do"),
                  {.method = 1, .bodyText = OkexSortedForm(p), .extraHeaders = kOkexFormContentType}),
              fakes::FakeOkex::kInsufficientBalance);
    EXPECT_TRUE(okex.Orders().empty());
}

TEST(FakeExchangesTest, FaultQueueAppliesInTurn) {
    fakes::FakeOkex okex;
    fakes::FakeExchangeScope scope;
    // An empty ticker is set for the pair; only the fifth request below reaches it.
    okex.SetTicker("btc_usdt", {});
    okex.QueueFault("O1", FaultStep::EmptyBody());
    okex.QueueFault("O1", FaultStep::HtmlPage());
    okex.QueueFault("O1", FaultStep::HttpError(503, R"({"error_code":20100})"));
    okex.QueueFault("O1", FaultStep::Custom("not json"));
    // Each request to O1 takes the next queued fault in order. Once all four are used up, the
    // fifth request gets the normal ticker answer.
    const std::string url = HttpsUrl(okex.host(), "/api/v1/ticker.do?symbol=btc_usdt");
    std::string headers;
    EXPECT_EQ(http::HttpRequestWinInet(url), "");
    EXPECT_NE(http::HttpRequestWinInet(url, {.responseHeaders = &headers}).find("<html>"), std::string::npos);
    // The HTML fault comes with a 502 status line, which only the response headers reveal.
    EXPECT_TRUE(headers.starts_with("HTTP/1.1 502")) << headers;
    EXPECT_EQ(http::HttpRequestWinInet(url, {.responseHeaders = &headers}), R"({"error_code":20100})");
    EXPECT_TRUE(headers.starts_with("HTTP/1.1 503")) << headers;
    EXPECT_EQ(http::HttpRequestWinInet(url), "not json");
    EXPECT_NE(http::HttpRequestWinInet(url).find(R"("last":"6630.12345678")"), std::string::npos);
    // All five requests are counted, including those answered by faults. The O3 endpoint was never
    // called.
    EXPECT_EQ(okex.request_count("O1"), 5u);
    EXPECT_EQ(okex.request_count("O3"), 0u);

    // A fixed answer replaces every answer until cleared; unknown paths are no endpoint.
    okex.SetAnswer("O1", R"({"ticker":{"last":"1"}})");
    // The fixed answer stays in place until ClearFaults removes it.
    EXPECT_EQ(http::HttpRequestWinInet(url), R"({"ticker":{"last":"1"}})");
    okex.ClearFaults();
    EXPECT_NE(http::HttpRequestWinInet(url), R"({"ticker":{"last":"1"}})");
    // An empty endpoint name means the path maps to no endpoint.
    EXPECT_EQ(okex.EndpointOf("GET", "/api/v1/other.do"), "");
}

TEST(FakeExchangesTest, LostAnswerStillBooksTheOrder) {
    fakes::FakeOkex okex;
    fakes::FakeExchangeScope scope;
    okex.AddKey("K", "S");
    RequestParameters p = {
        {"amount", "0.5"}, {"api_key", "K"}, {"price", "1"}, {"symbol", "btc_usdt"}, {"type", "sell"}};
    p.emplace_back("sign", SignOkex(p, "S"));
    // An empty body after the work is done: the order is in the book, the client saw nothing.
    okex.QueueFault("O5", FaultStep::EmptyBody());
    // The fault replaces only the answer. The order is still booked, so a client that retries on
    // an empty body would place it twice.
    EXPECT_EQ(http::HttpRequestWinInet(
                  HttpsUrl(okex.host(), "/api/v1/trade.do"),
                  {.method = 1, .bodyText = OkexSortedForm(p), .extraHeaders = kOkexFormContentType}),
              "");
    EXPECT_EQ(okex.Orders().size(), 1u);
    EXPECT_EQ(okex.request_count("O5"), 1u);
}

// Binance answers market data on /api/v3 only: the retired /api/v1 paths are not found.
TEST(FakeExchangesTest, BinanceServesV3AndNotV1) {
    fakes::FakeBinance binance;
    fakes::FakeExchangeScope scope;
    // The fake is registered with via_proxy false, so the requests below are sent without any
    // proxy option.
    scope.Use(binance, /*via_proxy=*/false);
    binance.AddSymbol({.base = "btc", .quote = "usdt"});
    binance.SetTicker("BTCUSDT", {});
    binance.SetCandles("BTCUSDT", {{1528337700, "1", "2", "0.5", "1.5", "3"}});
    for (const std::string path : {"/api/v3/exchangeInfo", "/api/v3/ticker/24hr?symbol=BTCUSDT",
                                   "/api/v3/klines?symbol=BTCUSDT&interval=1m&limit=5"}) {
        std::string status;
        EXPECT_FALSE(
            http::HttpRequestWinHttp(HttpsUrl(binance.host(), path), {.statusText = &status}).empty())
            << path;
        EXPECT_EQ(status, "200 OK") << path;
        std::string v1 = path;
        // Position 5 of "/api/v3/..." starts "v3", so this replace turns each path into its
        // /api/v1 form.
        v1.replace(5, 2, "v1");
        http::HttpRequestWinHttp(HttpsUrl(binance.host(), v1), {.statusText = &status});
        EXPECT_EQ(status, "404 Not Found") << v1;
    }
}

// OKEX answers a request past its endpoint's documented frequency in any 2 s with 10001 (HTTP 200)
// and does none of its work: the 7th user info read, the 21st order; 2 s later they answer again.
TEST(FakeExchangesTest, OkexAnswersPastItsDocumentedFrequencyWith10001) {
    fakes::FakeOkex okex;
    fakes::FakeExchangeScope scope;
    okex.AddKey("K", "S");
    okex.SetBalances({{"usdt", "100000"}});
    auto now = std::chrono::system_clock::now();
    // The lambda holds a reference to the local now, so the clock is cleared at the end of the
    // test before now goes out of scope.
    okex.SetClock([&now] { return now; });
    const auto post = [&](const char* path, RequestParameters p) {
        p.emplace_back("sign", SignOkex(p, "S"));
        return http::HttpRequestWinInet(
            HttpsUrl(okex.host(), path),
            {.method = 1, .bodyText = OkexSortedForm(p), .extraHeaders = kOkexFormContentType});
    };
    const RequestParameters user = {{"api_key", "K"}};
    const RequestParameters order = {
        {"amount", "0.1"}, {"api_key", "K"}, {"price", "1"}, {"symbol", "btc_usdt"}, {"type", "buy"}};
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(post("/api/v1/userinfo.do", user), fakes::FakeOkex::kTooManyRequests);
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(post("/api/v1/trade.do", order), fakes::FakeOkex::kTooManyRequests);
    // At 1999 ms every earlier request still falls within the 2 s window. The 7th user info read
    // and the 21st order are therefore refused.
    now += std::chrono::milliseconds(1999);
    EXPECT_EQ(post("/api/v1/userinfo.do", user), fakes::FakeOkex::kTooManyRequests);
    EXPECT_EQ(post("/api/v1/trade.do", order), fakes::FakeOkex::kTooManyRequests);
    EXPECT_EQ(okex.Orders().size(), 20u) << "the order answered 10001 is not booked";
    // At 4000 ms in total, even the refused requests made at 1999 ms are more than 2 s old, so
    // both endpoints answer normally again.
    now += std::chrono::milliseconds(2001);
    EXPECT_NE(post("/api/v1/userinfo.do", user).find("\"result\":true"), std::string::npos);
    EXPECT_NE(post("/api/v1/trade.do", order).find("\"result\":true"), std::string::npos);
    okex.SetClock(nullptr);
}

}  // namespace
}  // namespace exchanges
