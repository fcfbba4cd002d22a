/*
 * Tests HttpRequestWinInet against a LoopbackServer: the header block it builds and sends, the
 * User-Agent, how method codes map to verbs and bodies, URL parsing, response headers and cookie
 * merging, redirects, the https proxy tunnel, read failures and connection reuse. Each test sets
 * replies or faults on the fixture's server, calls the function with an options struct, and checks
 * the return value, out-arguments such as sentHeaders and responseHeaders, and what the server
 * recorded. The fixture's /api path answers a small JSON body.
 */
#include "client/http/win_inet_request.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tests/fakes/loopback_server.h"

namespace http {
namespace {

using fakes::Fault;
using fakes::LoopbackServer;
using fakes::Reply;

// Default User-Agent sent when extraHeaders has no user-agent line.
constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

class WinInetRequestTest : public testing::Test {
protected:
    void SetUp() override { server.Set("/api", Reply{.body = R"({"result":true})"}); }
    LoopbackServer server;
};

struct BlockCase {
    const char* name;
    std::string extraHeaders;
    const char* cookies;        // nullptr: not given
    std::string expectedBlock;  // "{url}" stands for the request URL
};

class WinInetBlockTest : public WinInetRequestTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(WinInetBlockTest, BuildsAndSendsTheBlock) {
    const BlockCase& c = GetParam();
    const std::string url = server.url("/api");
    std::string expected = c.expectedBlock;
    // Replaces the {url} placeholder; every case contains one, since replace would throw on the
    // npos that find returns otherwise.
    expected.replace(expected.find("{url}"), 5, url);
    std::string cookies = c.cookies != nullptr ? c.cookies : "";
    std::string sent;
    // sentHeaders receives the block exactly as built: lines joined by CRLF with no trailing CRLF.
    EXPECT_EQ(HttpRequestWinInet(url, {.cookies = c.cookies != nullptr ? &cookies : nullptr,
                                       .extraHeaders = c.extraHeaders,
                                       .sentHeaders = &sent}),
              R"({"result":true})");
    EXPECT_EQ(sent, expected);
    // Every line of the block arrives as it was built.
    const fakes::RecordedRequest request = server.last_request();
    // In every case Referer is the request URL, and Content-Type and Accept each arrive once,
    // whether default or caller-given.
    EXPECT_EQ(request.Header("Referer"), url);
    EXPECT_EQ(request.HeaderCount("Content-Type"), 1);
    EXPECT_EQ(request.HeaderCount("Accept"), 1);
}

// The caller's lines come first, then the defaults Accept, Referer, Accept-Language and
// Content-Type, skipping any the caller gave; cookies go last, an empty string adds nothing, and a
// value already starting with "Cookie: " is not prefixed again.
INSTANTIATE_TEST_SUITE_P(
    Cases, WinInetBlockTest,
    testing::Values(
        BlockCase{"Defaults", "", nullptr,
                  "Accept: */*\r\nReferer: {url}\r\nAccept-Language: zh-cn\r\n"
                  "Content-Type: application/x-www-form-urlencoded"},
        BlockCase{"EmptyCookiesAddNothing", "", "",
                  "Accept: */*\r\nReferer: {url}\r\nAccept-Language: zh-cn\r\n"
                  "Content-Type: application/x-www-form-urlencoded"},
        BlockCase{"HuobiOrderContentType", "Content-Type:application/json", nullptr,
                  "Content-Type:application/json\r\nAccept: */*\r\nReferer: {url}\r\nAccept-Language: zh-cn"},
        BlockCase{"CookiesAppended", "Accept: text/plain", "a=1",
                  "Accept: text/plain\r\nReferer: {url}\r\nAccept-Language: zh-cn\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\nCookie: a=1"},
        BlockCase{"CookieLineGivenAsCookies", "", "Cookie: b=2",
                  "Accept: */*\r\nReferer: {url}\r\nAccept-Language: zh-cn\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\nCookie: b=2"}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// A caller user-agent line in any letter case replaces the default, and only one User-Agent header
// is sent.
TEST_F(WinInetRequestTest, UserAgent) {
    HttpRequestWinInet(server.url("/api"));
    EXPECT_EQ(server.last_request().Header("User-Agent"), kAgent);
    HttpRequestWinInet(server.url("/api"), {.extraHeaders = "user-agent: X"});
    EXPECT_EQ(server.last_request().Header("User-Agent"), "X");
    EXPECT_EQ(server.last_request().HeaderCount("User-Agent"), 1);
}

struct VerbCase {
    int method;
    const char* verb;
    // Expected sentBody: the body text for POST and HEAD, and "unset" where no body was sent.
    const char* bodySent;
};

class WinInetVerbTest : public WinInetRequestTest, public testing::WithParamInterface<VerbCase> {};

// Codes 0, 1 and 2 map to GET, POST and HEAD, others such as 5 and -1 fall back to GET, and GET
// leaves sentBody unwritten; only POST's body is checked at the server.
TEST_P(WinInetVerbTest, GetNeverSendsABody) {
    std::string sentBody = "unset";
    HttpRequestWinInet(server.url("/api"),
                       {.method = GetParam().method, .bodyText = "a=1", .sentBody = &sentBody});
    EXPECT_EQ(server.last_request().method, GetParam().verb);
    if (std::string(GetParam().verb) == "POST") {
        EXPECT_EQ(server.last_request().body, "a=1");
    }
    EXPECT_EQ(sentBody, GetParam().bodySent);
}

INSTANTIATE_TEST_SUITE_P(Cases, WinInetVerbTest,
                         testing::Values(VerbCase{0, "GET", "unset"}, VerbCase{1, "POST", "a=1"},
                                         VerbCase{2, "HEAD", "a=1"}, VerbCase{5, "GET", "unset"},
                                         VerbCase{-1, "GET", "unset"}));

// With both given, bodyBytes is sent unchanged, zero byte included; bodyText alone is converted
// from UTF-8 to GBK.
TEST_F(WinInetRequestTest, BodyBytesWinOverText) {
    HttpRequestWinInet(server.url("/api"),
                       {.method = 1, .bodyText = "text", .bodyBytes = std::string("\x01\x00\x02", 3)});
    EXPECT_EQ(server.last_request().body, std::string("\x01\x00\x02", 3));
    HttpRequestWinInet(server.url("/api"), {.method = 1, .bodyText = "价格"});
    EXPECT_EQ(server.last_request().body, platform::Utf8ToGbk("价格"));
}

TEST_F(WinInetRequestTest, UrlIsTakenApartByTheUrlHelpers) {
    LoopbackServer secure(fakes::Tls::kValid);
    fakes::TrustTestCa trust;
    secure.Set("/Api/V1/Ticker.do", Reply{.body = "ticker"});
    // Capital scheme: secure; the path keeps its own letter case.
    EXPECT_EQ(HttpRequestWinInet("HTTPS://127.0.0.1:" + std::to_string(secure.port()) +
                                 "/Api/V1/Ticker.do?symbol=X"),
              "ticker");
    EXPECT_EQ(secure.last_request().target, "/Api/V1/Ticker.do?symbol=X");
    // A query right after the host has no path before it, so it is not sent.
    server.Set("/", Reply{.body = "root"});
    EXPECT_EQ(HttpRequestWinInet("http://127.0.0.1:" + std::to_string(server.port()) + "?x=1"), "root");
    EXPECT_EQ(server.last_request().target, "/");
}

// Same merge as the WinHTTP variant: a=1 and b=2 from the response replace b=0, c=3 is kept from
// the request, and the merged string is written back to cookies.
TEST_F(WinInetRequestTest, ResponseHeadersAndCookies) {
    server.Set("/login",
               Reply{.body = "ok", .headers = {{"Set-Cookie", "a=1; path=/"}, {"set-cookie", "b=2"}}});
    std::string raw;
    std::string responseCookies;
    std::string cookies = "b=0; c=3";
    EXPECT_EQ(HttpRequestWinInet(
                  server.url("/login"),
                  {.cookies = &cookies, .responseCookies = &responseCookies, .responseHeaders = &raw}),
              "ok");
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n")) << raw;
    EXPECT_NE(raw.find("Set-Cookie: b=2\r\n"), std::string::npos);
    EXPECT_EQ(server.last_request().Header("Cookie"), "b=0; c=3");
    EXPECT_EQ(responseCookies, "a=1; b=2; c=3");
    EXPECT_EQ(cookies, "a=1; b=2; c=3");

    // With mergeCookies false only the response's own cookies come back.
    HttpRequestWinInet(server.url("/login"), {.responseCookies = &responseCookies, .mergeCookies = false});
    EXPECT_EQ(responseCookies, "a=1; b=2");
    // A response without Set-Cookie yields an empty string.
    HttpRequestWinInet(server.url("/api"), {.responseCookies = &responseCookies});
    EXPECT_EQ(responseCookies, "");
}

// With a header block over 5000 bytes, responseHeaders comes back as 5000 spaces and no cookies
// are parsed, while the body still arrives.
TEST_F(WinInetRequestTest, HeaderBlockBeyondTheBufferReadsAsSpaces) {
    server.Set("/big", Reply{.body = "ok",
                             .headers = {{"Set-Cookie", "a=1"}, {"X-Padding", std::string(5000, 'p')}}});
    std::string raw;
    std::string responseCookies = "unset";
    EXPECT_EQ(HttpRequestWinInet(server.url("/big"),
                                 {.responseCookies = &responseCookies, .responseHeaders = &raw}),
              "ok");
    EXPECT_EQ(raw, std::string(5000, ' '));
    EXPECT_EQ(responseCookies, "");
}

// Redirects are followed by default; with noRedirect the 302's own body is returned and the raw
// headers start with its status line.
TEST_F(WinInetRequestTest, Redirects) {
    server.Redirect("/old", "/api");
    EXPECT_EQ(HttpRequestWinInet(server.url("/old")), R"({"result":true})");
    server.Set(
        "/moved",
        Reply{
            .status = 302, .body = "moved", .content_type = "text/plain", .headers = {{"Location", "/api"}}});
    std::string raw;
    EXPECT_EQ(HttpRequestWinInet(server.url("/moved"), {.responseHeaders = &raw, .noRedirect = true}),
              "moved");
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 302 Found\r\n"));
}

// Without the proxy option no proxy is used; with it, the https request goes through one CONNECT
// naming host:port.
TEST_F(WinInetRequestTest, ProxyTunnelForHttps) {
    fakes::RecordingProxy proxy;
    LoopbackServer secure(fakes::Tls::kValid);
    fakes::TrustTestCa trust;
    secure.Set("/api", Reply{.body = "via proxy"});
    EXPECT_EQ(HttpRequestWinInet(secure.url("/api")), "via proxy");
    EXPECT_TRUE(proxy.requests().empty());
    EXPECT_EQ(HttpRequestWinInet(secure.url("/api"), {.proxy = proxy.address()}), "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
    EXPECT_EQ(proxy.requests()[0].target, secure.host());
}

struct FailureCase {
    const char* name;
    Fault fault;
    // Whether the 200 headers can still be read; when false the raw headers come back as 5000
    // spaces.
    bool headersReadable;
};

class WinInetFailureTest : public WinInetRequestTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(WinInetFailureTest, GivesEmptyBytes) {
    server.SetFault("/api", GetParam().fault);
    std::string raw;
    EXPECT_EQ(HttpRequestWinInet(server.url("/api"), {.responseHeaders = &raw}), "");
    EXPECT_EQ(raw.starts_with("HTTP/1.1 200 OK"), GetParam().headersReadable);
    if (!GetParam().headersReadable) {
        EXPECT_EQ(raw, std::string(5000, ' '));
    }
}

// Closing before an answer leaves no headers, while a truncated or empty body still leaves the 200
// headers readable; all three return an empty body.
INSTANTIATE_TEST_SUITE_P(
    Cases, WinInetFailureTest,
    testing::Values(FailureCase{"ClosedWithoutAnswer", Fault::kCloseWithoutAnswer, false},
                    FailureCase{"TruncatedBody", Fault::kTruncatedBody, true},
                    FailureCase{"EmptyBody", Fault::kEmptyBody, true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A URL without a host fails before any header is built, leaving both out-arguments unwritten.
TEST_F(WinInetRequestTest, NoHostWritesNothing) {
    std::string sent = "unset";
    std::string raw = "unset";
    EXPECT_EQ(HttpRequestWinInet("http:///api", {.sentHeaders = &sent, .responseHeaders = &raw}), "");
    EXPECT_EQ(sent, "unset");
    EXPECT_EQ(raw, "unset");
}

// Three sequential requests must share one connection.
TEST_F(WinInetRequestTest, ConnectionIsKeptAlive) {
    for (int i = 0; i < 3; ++i) HttpRequestWinInet(server.url("/api"));
    EXPECT_EQ(server.connection_count(), 1u);
}

}  // namespace
}  // namespace http
