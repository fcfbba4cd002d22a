/*
 * Drives HttpRequestWinHttpCom against a loopback server and a recording proxy, passing options in
 * one designated-initializer struct whose pointer fields are out-parameters for status, headers
 * and cookies. The server records each request, so the tests check both what the routine returns
 * and what actually reached the wire. Parameterized suites cover timeouts, proxy credentials and
 * failures; the other tests pin the method numbering, the body choice, cookie merging and which
 * settings persist on a caller-supplied WinHttpRequestObject.
 */
#include "client/http/win_http_com_request.h"

#include <gtest/gtest.h>

#include "client/http/http_helpers.h"
#include "tests/fakes/loopback_server.h"

namespace http {
namespace {

using fakes::Fault;
using fakes::LoopbackServer;
using fakes::RecordingProxy;
using fakes::Reply;

// Every test starts with the order endpoint answering a fixed JSON body; url() is that endpoint's
// address on the loopback server.
class WinHttpComRequestTest : public testing::Test {
protected:
    void SetUp() override { server.Set("/api/v1/order_info.do", Reply{.body = R"({"result":true})"}); }
    std::string url() const { return server.url("/api/v1/order_info.do"); }
    LoopbackServer server;
};

// sentHeaders holds the caller's extra header first, then four default headers, joined by CRLF
// with none after the last; the Referer is the request URL itself. Method 1 sends POST.
TEST_F(WinHttpComRequestTest, OkexOrderQueryGetsFiveHeaders) {
    std::string sent;
    int status = -1;
    EXPECT_EQ(HttpRequestWinHttpCom(url(), {.method = 1,
                                            .bodyText = "api_key=k&order_id=1&symbol=x_y&sign=S",
                                            .extraHeaders = "Content-Type:application/x-www-form-urlencoded",
                                            .sentHeaders = &sent,
                                            .status = &status}),
              R"({"result":true})");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(
        sent,
        "Content-Type:application/x-www-form-urlencoded\r\nAccept: */*\r\nReferer: " + url() +
            "\r\nAccept-Language: zh-cn\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
    const fakes::RecordedRequest request = server.last_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "api_key=k&order_id=1&symbol=x_y&sign=S");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("Accept"), "*/*");
    EXPECT_EQ(request.Header("Referer"), url());
    EXPECT_EQ(request.Header("Accept-Language"), "zh-cn");
    EXPECT_EQ(request.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
}

// timeoutSeconds is the option passed in; expectedMs is what both object timeouts must read
// afterwards.
struct TimeoutCase {
    int timeoutSeconds;
    int expectedMs;
};

class WinHttpComTimeoutTest : public WinHttpComRequestTest,
                              public testing::WithParamInterface<TimeoutCase> {};

// Both timeouts start at 1234 so an untouched object shows: -1 leaves them, 0 and other negatives
// such as -5 give 15000 ms, and a positive count is seconds times 1000, so 20 gives 20000.
TEST_P(WinHttpComTimeoutTest, SetsTheObjectsTimeouts) {
    WinHttpRequestObject object;
    object.connectTimeoutMs = 1234;
    object.receiveTimeoutMs = 1234;
    HttpRequestWinHttpCom(url(), {.timeoutSeconds = GetParam().timeoutSeconds, .requestObject = &object});
    EXPECT_EQ(object.connectTimeoutMs, GetParam().expectedMs);
    EXPECT_EQ(object.receiveTimeoutMs, GetParam().expectedMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, WinHttpComTimeoutTest,
                         testing::Values(TimeoutCase{-1, 1234}, TimeoutCase{0, 15000}, TimeoutCase{-5, 15000},
                                         TimeoutCase{20, 20000}));

// The server stalls, so only the one-second timeout ends the call: the body and raw headers are
// empty and the status is 0. Release then lets the stalled server handler go.
TEST_F(WinHttpComRequestTest, ObjectTimeoutEndsASilentServer) {
    server.SetFault("/api/v1/order_info.do", Fault::kStall);
    int status = -1;
    std::string raw = "unset";
    EXPECT_EQ(HttpRequestWinHttpCom(url(), {.responseHeaders = &raw, .status = &status, .timeoutSeconds = 1}),
              "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(raw, "");
    server.Release();
}

// expected is the exact Proxy-Authorization value the proxy must record, or empty when it must
// record none.
struct ProxyAuthCase {
    const char* name;
    bool withProxy;
    const char* user;
    int authorization;
    const char* expected;  // Proxy-Authorization seen by the proxy, "" for none
};

class WinHttpComProxyTest : public WinHttpComRequestTest,
                            public testing::WithParamInterface<ProxyAuthCase> {};

// Credentials go only to a proxy, only with a non-empty user and a non-zero authorization flag,
// and the origin server never receives Proxy-Authorization; without a proxy the request goes
// direct and the proxy stays untouched.
TEST_P(WinHttpComProxyTest, SendsProxyCredentialsOnlyWhenDue) {
    const ProxyAuthCase& c = GetParam();
    RecordingProxy proxy;
    EXPECT_EQ(HttpRequestWinHttpCom(url(), {.proxy = c.withProxy ? proxy.address() : "",
                                            .proxyUser = c.user,
                                            .proxyPassword = "secret",
                                            .proxyAuthorization = c.authorization}),
              R"({"result":true})");
    EXPECT_FALSE(server.last_request().HasHeader("Proxy-Authorization"));
    if (!c.withProxy) {
        EXPECT_TRUE(proxy.requests().empty());
        return;
    }
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].Header("Proxy-Authorization"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinHttpComProxyTest,
    testing::Values(ProxyAuthCase{"UserWithoutProxy", false, "bob", 1, ""},
                    ProxyAuthCase{"AuthorizationOff", true, "bob", 0, ""},
                    ProxyAuthCase{"NoUser", true, "", 1, ""},
                    ProxyAuthCase{"BasicCredentials", true, "bob", 1, "Basic Ym9iOnNlY3JldA=="}),
    [](const testing::TestParamInfo<ProxyAuthCase>& info) { return std::string(info.param.name); });

// When both are given, bodyBytes is sent and bodyText is ignored.
TEST_F(WinHttpComRequestTest, BodyBytesWinOverText) {
    HttpRequestWinHttpCom(url(), {.method = 1, .bodyText = "text", .bodyBytes = "bytes"});
    EXPECT_EQ(server.last_request().body, "bytes");
    HttpRequestWinHttpCom(url(), {.method = 1, .bodyText = "text"});
    EXPECT_EQ(server.last_request().body, "text");
}

// Method 1 is POST and 2 is HEAD; anything outside that range, including 0 and negatives, falls
// back to GET.
TEST_F(WinHttpComRequestTest, MethodsOutsideTheRangeAreGet) {
    for (int method : {3, -1, 0}) {
        HttpRequestWinHttpCom(url(), {.method = method});
        EXPECT_EQ(server.last_request().method, "GET") << method;
    }
    HttpRequestWinHttpCom(url(), {.method = 2});
    EXPECT_EQ(server.last_request().method, "HEAD");
}

// A 404 still returns its body and status. The raw headers hold header lines only, without the
// status line. responseCookies puts the new cookie's name and value before the cookie that was
// sent, dropping its attributes, and the in-out cookies string receives the same merged value.
TEST_F(WinHttpComRequestTest, StatusHeadersAndCookies) {
    server.Set("/login",
               Reply{.status = 404, .body = "nope", .headers = {{"SET-COOKIE", "sid=9; HttpOnly"}}});
    int status = 0;
    std::string raw;
    std::string responseCookies;
    std::string cookies = "old=1";
    EXPECT_EQ(HttpRequestWinHttpCom(server.url("/login"), {.cookies = &cookies,
                                                           .responseCookies = &responseCookies,
                                                           .responseHeaders = &raw,
                                                           .status = &status}),
              "nope");
    EXPECT_EQ(status, 404);
    EXPECT_EQ(server.last_request().Header("Cookie"), "old=1");
    EXPECT_FALSE(raw.starts_with("HTTP/"));  // header lines only, no status line
    EXPECT_NE(raw.find("Set-Cookie: sid=9; HttpOnly\r\n"), std::string::npos);
    EXPECT_EQ(responseCookies, "sid=9; old=1");
    EXPECT_EQ(cookies, "sid=9; old=1");
}

// noRedirect sets enableRedirects to false on the caller's object, so a 302 comes back, and the
// setting stays for later calls on that object.
TEST_F(WinHttpComRequestTest, CallersObjectKeepsItsSettings) {
    server.Redirect("/old", "/api/v1/order_info.do");
    WinHttpRequestObject object;
    int status = 0;
    HttpRequestWinHttpCom(server.url("/old"),
                          {.status = &status, .noRedirect = true, .requestObject = &object});
    EXPECT_EQ(status, 302);
    EXPECT_FALSE(object.enableRedirects);
    // The next call on the same object still does not follow, though it does not ask.
    HttpRequestWinHttpCom(server.url("/old"), {.status = &status, .requestObject = &object});
    EXPECT_EQ(status, 302);
    // A new object follows again.
    HttpRequestWinHttpCom(server.url("/old"), {.status = &status});
    EXPECT_EQ(status, 200);

    // A proxy set through the object persists as well: the second call names no proxy yet still
    // goes through it, so the proxy records two requests.
    RecordingProxy proxy;
    HttpRequestWinHttpCom(url(), {.proxy = proxy.address(), .requestObject = &object});
    HttpRequestWinHttpCom(url(), {.requestObject = &object});
    EXPECT_EQ(proxy.requests().size(), 2u);
}

// An empty url means the fixture's endpoint; fault is how the server misbehaves on that endpoint.
struct FailureCase {
    const char* name;
    std::string url;
    Fault fault;
};

class WinHttpComFailureTest : public WinHttpComRequestTest,
                              public testing::WithParamInterface<FailureCase> {};

// Each failure yields an empty body, status 0 and empty raw headers, though sentHeaders still
// records the default headers. Cookies sent as "a = 1" come back as "a=1". Comparing the COM
// initialize depth before and after shows that every initialize the routine made was undone.
TEST_P(WinHttpComFailureTest, FailsQuietlyWithStatusZero) {
    server.SetFault("/api/v1/order_info.do", GetParam().fault);
    const int comDepth = ComInitializeDepth();
    int status = -1;
    std::string raw = "unset";
    std::string sent;
    std::string responseCookies = "unset";
    std::string cookies = "a = 1";
    const std::string target = GetParam().url.empty() ? url() : GetParam().url;
    EXPECT_EQ(HttpRequestWinHttpCom(target, {.cookies = &cookies,
                                             .responseCookies = &responseCookies,
                                             .sentHeaders = &sent,
                                             .responseHeaders = &raw,
                                             .status = &status}),
              "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(raw, "");
    EXPECT_TRUE(sent.starts_with("Accept: */*\r\nReferer: "));
    EXPECT_EQ(responseCookies, "a=1");  // merged with nothing new
    EXPECT_EQ(ComInitializeDepth(), comDepth);
}

// BadUrl uses its own target with no fault; the other two keep the endpoint and make the server
// misbehave.
INSTANTIATE_TEST_SUITE_P(Cases, WinHttpComFailureTest,
                         testing::Values(FailureCase{"BadUrl", "not a url", Fault::kNone},
                                         FailureCase{"ClosedWithoutAnswer", "", Fault::kCloseWithoutAnswer},
                                         FailureCase{"TruncatedBody", "", Fault::kTruncatedBody}),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace http
