/*
 * Exercises HttpRequestWinHttp end to end against a LoopbackServer. Each test sets replies or
 * faults on paths, makes one or more calls, and then inspects what the server or a RecordingProxy
 * recorded. Calls pass an options struct by designated initializers. Out-pointers such as
 * statusText, responseHeaders, responseCookies and responseBytes receive results, and the returned
 * string is the decoded body. Parameterized suites cover the outgoing header block, verbs, charset
 * decoding and one failure per stage; the remaining tests cover cookies, redirects, proxies,
 * connection reuse, threads, message-pump turns and COM balance.
 */
#include "client/http/win_http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "client/http/http_helpers.h"
#include "platform/codepage.h"
#include "platform/message_pump.h"
#include "tests/fakes/loopback_server.h"

namespace http {
namespace {

using fakes::Fault;
using fakes::LoopbackServer;
using fakes::RecordingProxy;
using fakes::Reply;

// Expected User-Agent when the caller's extra headers carry none; the Defaults and API-key cases
// compare against it.
constexpr const char* kMsieAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";

class WinHttpRequestTest : public testing::Test {
protected:
    // Every test starts with /data answering 200 with an eight-byte JSON body, which
    // RawHeadersOfTheResponse checks as Content-Length 8 and many tests compare against.
    void SetUp() override { server.Set("/data", Reply{.body = R"({"ok":1})"}); }
    // A member of the fixture, so each test gets its own server and no reply, fault or recorded
    // request carries over between tests.
    LoopbackServer server;
};

// --- the header block ---

struct HeaderCase {
    const char* name;
    // Passed verbatim as the caller's extra header lines, several of them joined by CRLF where a
    // case needs more than one.
    std::string extraHeaders;
    const char* cookies;                                        // nullptr: not given
    std::vector<std::pair<std::string, std::string>> expected;  // value "" means: absent
};

// Combines the fixture's server with one HeaderCase per instantiation.
class WinHttpHeaderTest : public WinHttpRequestTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(WinHttpHeaderTest, SendsTheCompletedBlock) {
    const HeaderCase& c = GetParam();
    // The local copy gives a stable address for the cookies pointer; a null cookies field passes
    // no pointer at all, which CookiesGivenEmpty tells apart from a pointer to an empty string.
    std::string cookies = c.cookies != nullptr ? c.cookies : "";
    std::string status;
    // Only cookies, extra headers and the status text are set, so everything else in the block
    // comes from the defaults under test.
    HttpRequestWinHttp(server.url("/data"), {.cookies = c.cookies != nullptr ? &cookies : nullptr,
                                             .extraHeaders = c.extraHeaders,
                                             .statusText = &status});
    // ASSERT stops the case here if the request failed, since last_request would then describe
    // nothing useful.
    ASSERT_EQ(status, "200 OK");
    const fakes::RecordedRequest request = server.last_request();
    for (const auto& [name, value] : c.expected) {
        if (value.empty()) {
            EXPECT_FALSE(request.HasHeader(name)) << name;
        } else {
            // Counting catches a default line and a caller line both being sent for the same name,
            // not just the wrong value.
            EXPECT_EQ(request.HeaderCount(name), 1) << name;
            EXPECT_EQ(request.Header(name), value) << name;
        }
    }
}

// Cases show that a caller line replaces the matching default, that the Content-Type match
// respects case and spacing, that any "Accept: " substring suppresses the Accept default, and that
// a Cookie line in extraHeaders wins over the cookies argument. The lambda names each instance by
// HeaderCase::name, which gtest needs to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WinHttpHeaderTest,
    testing::Values(
        HeaderCase{"Defaults",
                   "",
                   nullptr,
                   {{"User-Agent", kMsieAgent},
                    {"Accept", "text/html, application/xhtml+xml, */*"},
                    {"Accept-Encoding", "gbk, GB2312"},
                    {"Accept-Language", "zh-cn"},
                    {"Content-Type", "application/x-www-form-urlencoded"},
                    {"Cache-Control", "no-cache"},
                    {"Cookie", ""}}},
        HeaderCase{"ApiKeyLineAndAllDefaults",
                   "X-MBX-APIKEY: key1",
                   nullptr,
                   {{"X-MBX-APIKEY", "key1"}, {"User-Agent", kMsieAgent}, {"Cache-Control", "no-cache"}}},
        HeaderCase{"CallerAgentReplacesDefault", "user-agent: x", nullptr, {{"User-Agent", "x"}}},
        HeaderCase{"HuobiAgentLine",
                   "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) Chrome/50",
                   nullptr,
                   {{"User-Agent", "Mozilla/5.0 (Windows NT 6.1; WOW64) Chrome/50"}}},
        // The Content-Type test respects case and has no blank: a lower-case caller line is
        // followed by the default line, which replaces it.
        HeaderCase{"LowerCaseContentTypeLoses",
                   "content-type: a",
                   nullptr,
                   {{"Content-Type", "application/x-www-form-urlencoded"}}},
        HeaderCase{"ContentTypeWithoutBlankWins", "Content-Type:a", nullptr, {{"Content-Type", "a"}}},
        HeaderCase{"SmsContentType",
                   "Content-Type: application/json",
                   nullptr,
                   {{"Content-Type", "application/json"}, {"Accept-Language", "zh-cn"}}},
        HeaderCase{"FcoinLines",
                   "FC-ACCESS-KEY: k\r\nFC-ACCESS-SIGNATURE: s=\r\nFC-ACCESS-TIMESTAMP: 1546300800123",
                   nullptr,
                   {{"FC-ACCESS-KEY", "k"},
                    {"FC-ACCESS-SIGNATURE", "s="},
                    {"FC-ACCESS-TIMESTAMP", "1546300800123"}}},
        // "Accept: " is searched anywhere in the block, so X-Accept suppresses the default.
        HeaderCase{"SubstringSuppressesDefault", "X-Accept: 1", nullptr, {{"X-Accept", "1"}, {"Accept", ""}}},
        HeaderCase{"CookiesGiven", "", "a=1", {{"Cookie", "a=1"}}},
        HeaderCase{"CookiesGivenEmpty", "", "", {{"Cookie", ""}}},
        HeaderCase{"CallerCookieLineKept", "Cookie: z=9", "a=1", {{"Cookie", "z=9"}}}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// --- verbs and bodies ---

struct VerbCase {
    // Numeric method code as the request function takes it; the cases map 0 to 3 to GET, POST,
    // HEAD and PUT, and other values such as 7 or -1 fall back to GET.
    int method;
    // Verb the server must record for that code.
    const char* verb;
};

class WinHttpVerbTest : public WinHttpRequestTest, public testing::WithParamInterface<VerbCase> {};

TEST_P(WinHttpVerbTest, SendsTheVerb) {
    std::string status;
    const std::string body =
        HttpRequestWinHttp(server.url("/data"), {.method = GetParam().method, .statusText = &status});
    EXPECT_EQ(server.last_request().method, GetParam().verb);
    EXPECT_EQ(status, "200 OK");
    // A HEAD answer carries no body, so only that verb expects an empty result.
    EXPECT_EQ(body, std::string(GetParam().verb) == "HEAD" ? "" : R"({"ok":1})");
}

INSTANTIATE_TEST_SUITE_P(Cases, WinHttpVerbTest,
                         testing::Values(VerbCase{0, "GET"}, VerbCase{1, "POST"}, VerbCase{2, "HEAD"},
                                         VerbCase{3, "PUT"}, VerbCase{7, "GET"}, VerbCase{-1, "GET"}));

// With no options at all the request is a GET with an empty body.
TEST_F(WinHttpRequestTest, OmittedMethodIsGet) {
    EXPECT_EQ(HttpRequestWinHttp(server.url("/data")), R"({"ok":1})");
    EXPECT_EQ(server.last_request().method, "GET");
    EXPECT_EQ(server.last_request().body, "");
}

// The UTF-8 body is converted to GBK before sending, so the server sees the Utf8ToGbk bytes; the
// ASCII parts are the same in both.
TEST_F(WinHttpRequestTest, BodyTravelsAsGbkBytes) {
    HttpRequestWinHttp(server.url("/data"), {.method = 1, .body = "content=您好&x=1"});
    EXPECT_EQ(server.last_request().body, platform::Utf8ToGbk("content=您好&x=1"));
}

TEST_F(WinHttpRequestTest, GetCarriesABodyWhenGiven) {
    // The loopback server ignores a GET's body; the proxy records it.
    RecordingProxy proxy;
    // Leaving method unset keeps GET, yet the given body is still sent, which only the proxy's
    // record can show.
    HttpRequestWinHttp(server.url("/data"), {.body = "q=1", .proxy = proxy.address()});
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].method, "GET");
    EXPECT_EQ(proxy.requests()[0].body, "q=1");
}

// A POST with no body still announces Content-Length 0 rather than leaving the header out.
TEST_F(WinHttpRequestTest, PostWithoutBodyAnnouncesZeroLength) {
    HttpRequestWinHttp(server.url("/data"), {.method = 1});
    EXPECT_EQ(server.last_request().Header("Content-Length"), "0");
}

// The first call gets an Authorization header in the Basic scheme built from user and password;
// the second, with the user alone, sends none.
TEST_F(WinHttpRequestTest, CredentialsNeedBothParts) {
    HttpRequestWinHttp(server.url("/data"), {.serverUser = "u", .serverPassword = "p"});
    EXPECT_EQ(server.last_request().Header("Authorization"), "Basic dTpw");
    HttpRequestWinHttp(server.url("/data"), {.serverUser = "u"});
    EXPECT_FALSE(server.last_request().HasHeader("Authorization"));
}

// --- answers ---

TEST_F(WinHttpRequestTest, ErrorStatusIsNoFailure) {
    // A 500 HTML page is still a successful transfer: the page comes back as the body and the
    // status code with its reason lands in statusText.
    server.SetFault("/broken", Fault::kHtmlErrorPage);
    std::string status;
    const std::string body = HttpRequestWinHttp(server.url("/broken"), {.statusText = &status});
    EXPECT_NE(body.find("Internal Server Error"), std::string::npos);
    EXPECT_EQ(status, "500 Internal Server Error");
    // /missing has no reply set and answers 404, which is likewise reported only through
    // statusText.
    HttpRequestWinHttp(server.url("/missing"), {.statusText = &status});
    EXPECT_EQ(status, "404 Not Found");
}

// responseHeaders receives the status line and every header line, CRLF-separated and ending with
// the blank line.
TEST_F(WinHttpRequestTest, RawHeadersOfTheResponse) {
    std::string headers;
    HttpRequestWinHttp(server.url("/data"), {.responseHeaders = &headers});
    EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n")) << headers;
    // 8 is the length of the fixture's /data body.
    EXPECT_NE(headers.find("Content-Length: 8\r\n"), std::string::npos);
    EXPECT_TRUE(headers.ends_with("\r\n\r\n"));
}

TEST_F(WinHttpRequestTest, CookiesInAndOut) {
    // Two Set-Cookie headers that differ only in letter case; both must be picked up.
    server.Set("/login",
               Reply{.body = "ok", .headers = {{"Set-Cookie", "a=1; path=/"}, {"set-cookie", "b=2"}}});
    std::string responseCookies;
    std::string headers;
    HttpRequestWinHttp(server.url("/login"),
                       {.responseCookies = &responseCookies, .responseHeaders = &headers});
    // Only each cookie's name=value pair is kept, attributes such as path are dropped, and the
    // pairs are joined by "; ".
    EXPECT_EQ(responseCookies, "a=1; b=2");
    EXPECT_NE(headers.find("Set-Cookie: a=1; path=/\r\n"), std::string::npos);
    EXPECT_NE(headers.find("Set-Cookie: b=2\r\n"), std::string::npos);
    // The raw headers show the Set-Cookie spelling for both lines, not the server's lower-case
    // one.
    EXPECT_EQ(headers.find("set-cookie"), std::string::npos);

    // Merge: the request sends b=0; c=3 and the response sets a=1 and b=2, so the response's pairs
    // come first, b=2 replaces b=0, c=3 is kept, giving a=1; b=2; c=3, which is also written back
    // into cookies.
    std::string cookies = "b=0; c=3";
    HttpRequestWinHttp(server.url("/login"), {.cookies = &cookies, .responseCookies = &responseCookies});
    EXPECT_EQ(server.last_request().Header("Cookie"), "b=0; c=3");
    EXPECT_EQ(responseCookies, "a=1; b=2; c=3");
    EXPECT_EQ(cookies, "a=1; b=2; c=3");

    // With mergeCookies false, responseCookies holds only the response's own cookies and the
    // cookies string is left as passed.
    cookies = "c=3";
    HttpRequestWinHttp(server.url("/login"),
                       {.cookies = &cookies, .responseCookies = &responseCookies, .mergeCookies = false});
    EXPECT_EQ(responseCookies, "a=1; b=2");
    EXPECT_EQ(cookies, "c=3");

    // A response without Set-Cookie clears responseCookies to empty instead of leaving the
    // previous value.
    HttpRequestWinHttp(server.url("/data"), {.responseCookies = &responseCookies});
    EXPECT_EQ(responseCookies, "");
}

TEST_F(WinHttpRequestTest, RedirectsFollowedOrReported) {
    // /old answers with a redirect to /data, which is followed by default.
    server.Redirect("/old", "/data");
    std::string status;
    std::string headers;
    std::string target = "unset";
    EXPECT_EQ(
        HttpRequestWinHttp(server.url("/old"),
                           {.responseHeaders = &headers, .redirectTarget = &target, .statusText = &status}),
        R"({"ok":1})");
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(headers.find("Location"), std::string::npos);  // the final response's headers only
    // A followed redirect leaves redirectTarget unwritten.
    EXPECT_EQ(target, "unset");

    // A 302 with its own body and Location; with noRedirect that body is returned as is and the
    // Location value, unresolved, goes to redirectTarget.
    server.Set(
        "/moved",
        Reply{
            .status = 302, .body = "see /x", .content_type = "text/plain", .headers = {{"Location", "/x"}}});
    EXPECT_EQ(HttpRequestWinHttp(server.url("/moved"),
                                 {.noRedirect = true, .redirectTarget = &target, .statusText = &status}),
              "see /x");
    EXPECT_EQ(status, "302 Found");
    EXPECT_EQ(target, "/x");
}

// Over a 302 hop and then a 303 hop, a cookie set by the first hop reaches the final request only
// when a cookies pointer is passed, even an empty one, and it is not kept for later calls.
TEST_F(WinHttpRequestTest, RedirectChainCarriesCookiesOnlyWhenCookiesAreGiven) {
    server.Set("/step1", Reply{.status = 302,
                               .content_type = "",
                               .headers = {{"Location", "/step2"}, {"Set-Cookie", "hop=1"}}});
    server.Redirect("/step2", "/data", 303);
    // Without a cookies pointer the hop's Set-Cookie is not replayed to /data.
    HttpRequestWinHttp(server.url("/step1"));
    EXPECT_FALSE(server.last_request().HasHeader("Cookie"));
    std::string cookies;
    EXPECT_EQ(HttpRequestWinHttp(server.url("/step1"), {.cookies = &cookies}), R"({"ok":1})");
    EXPECT_EQ(server.last_request().path, "/data");
    EXPECT_EQ(server.last_request().Header("Cookie"), "hop=1");
    // The cookie belonged to that request alone.
    std::string fresh;
    HttpRequestWinHttp(server.url("/step2"), {.cookies = &fresh});
    EXPECT_EQ(server.last_request().path, "/data");
    EXPECT_FALSE(server.last_request().HasHeader("Cookie"));
}

TEST_F(WinHttpRequestTest, BodyWithZeroByte) {
    // Five bytes with a zero at index 2.
    server.Set("/zero", Reply{.body = std::string("ab\0cd", 5), .content_type = "application/octet-stream"});
    std::string bytes;
    // The text result stops at the zero byte, giving "ab", while responseBytes holds all five
    // bytes.
    EXPECT_EQ(HttpRequestWinHttp(server.url("/zero"), {.responseBytes = &bytes}), "ab");
    EXPECT_EQ(bytes, std::string("ab\0cd", 5));

    // A caller that reads the bytes alone gets them as they came, and no text of them.
    std::string raw;
    std::string status;
    EXPECT_EQ(HttpRequestWinHttp(server.url("/zero"),
                                 {.statusText = &status, .responseBytes = &raw, .bodyAsText = false}),
              "");
    EXPECT_EQ(raw, std::string("ab\0cd", 5));
    // The status is still written, so only the text conversion is skipped.
    EXPECT_EQ(status, "200 OK");
}

struct CharsetCase {
    const char* name;
    // Raw body bytes the server sends as text/html.
    std::string bytes;
    // UTF-8 text the request must return after decoding.
    std::string expected;
};

class WinHttpCharsetTest : public WinHttpRequestTest, public testing::WithParamInterface<CharsetCase> {};

// responseBytes gets the bytes unchanged, while the returned text is converted to UTF-8 by the
// charset a meta tag names.
TEST_P(WinHttpCharsetTest, DecodesHtmlPagesByTheirMetaCharset) {
    server.Set("/page", Reply{.body = GetParam().bytes, .content_type = "text/html"});
    std::string bytes;
    EXPECT_EQ(HttpRequestWinHttp(server.url("/page"), {.responseBytes = &bytes}), GetParam().expected);
    EXPECT_EQ(bytes, GetParam().bytes);
}

// A utf-8 meta passes through; gb2312 and big5 metas pick those code pages; an unknown charset or
// no meta falls back to GBK; a meta starting past the first 1024 bytes is ignored, and the
// all-ASCII text decodes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, WinHttpCharsetTest,
    testing::Values(
        CharsetCase{"Utf8Meta", "<html><meta charset=\"utf-8\"><p>中文</p>",
                    "<html><meta charset=\"utf-8\"><p>中文</p>"},
        CharsetCase{"Gb2312Meta", platform::Utf8ToGbk("<meta content=\"text/html; charset=gb2312\">中文"),
                    "<meta content=\"text/html; charset=gb2312\">中文"},
        CharsetCase{"Big5Meta", "<meta charset=big5>\xA4\xA4", "<meta charset=big5>中"},
        CharsetCase{"UnknownCharsetLeftAsGbk", platform::Utf8ToGbk("<meta charset=\"x-nonsense\">中"),
                    "<meta charset=\"x-nonsense\">中"},
        // No meta tag: the bytes are taken as GBK text.
        CharsetCase{"JsonTakenAsGbk", platform::Utf8ToGbk(R"({"msg":"中文"})"), R"({"msg":"中文"})"},
        // A meta tag beyond the first 1024 bytes does not count.
        CharsetCase{"MetaTooLate", std::string(1030, ' ') + "<meta charset=utf-8>",
                    std::string(1030, ' ') + "<meta charset=utf-8>"}),
    [](const testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

// Nothing is inflated: the gzip fault makes the server send a gzip stream, and it arrives with the
// gzip signature as its first two bytes.
TEST_F(WinHttpRequestTest, BodyIsReturnedAsReceivedWithoutDecompression) {
    server.Set("/gz", Reply{.body = R"({"packed":true})"});
    server.SetFault("/gz", Fault::kGzipBody);
    std::string bytes;
    EXPECT_FALSE(HttpRequestWinHttp(server.url("/gz"), {.responseBytes = &bytes}).empty());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\x1F\x8B");

    // kRefuseGzip makes /data answer 406 to a request asking for gzip; the default block asks for
    // none, so the same path still answers normally.
    server.SetFault("/data", Fault::kRefuseGzip);
    std::string status;
    HttpRequestWinHttp(server.url("/data"), {.extraHeaders = "Accept-Encoding: gzip", .statusText = &status});
    EXPECT_EQ(status, "406 Not Acceptable");
    EXPECT_EQ(HttpRequestWinHttp(server.url("/data"), {.statusText = &status}), R"({"ok":1})");
}

// --- failures, one per stage that can fail here ---

struct FailureCase {
    const char* name;
    // Builds the URL from the fixture's server, so cases can point at it, at no usable host, or at
    // a closed port.
    std::function<std::string(LoopbackServer&)> url;
    Fault fault;
    std::string extraHeaders;
    // One of the kWinHttp stage texts that statusText must hold.
    const char* statusText;
};

class WinHttpFailureTest : public WinHttpRequestTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(WinHttpFailureTest, GivesEmptyResultAndTheStageText) {
    const FailureCase& c = GetParam();
    server.SetFault("/data", c.fault);
    // Every out-argument starts as "unset" so the test can tell written from untouched.
    std::string status = "unset";
    std::string headers = "unset";
    std::string bytes = "unset";
    std::string cookies = "unset";
    // A one-second timeout keeps the stall cases short.
    const std::string body = HttpRequestWinHttp(c.url(server), {.responseCookies = &cookies,
                                                                .extraHeaders = c.extraHeaders,
                                                                .responseHeaders = &headers,
                                                                .timeoutSeconds = 1,
                                                                .statusText = &status,
                                                                .responseBytes = &bytes});
    EXPECT_EQ(body, "");
    EXPECT_EQ(status, c.statusText);
    // Out-arguments of later stages stay unwritten.
    EXPECT_EQ(headers, "unset");
    EXPECT_EQ(bytes, "unset");
    EXPECT_EQ(cookies, "unset");
    server.Release();
}

// Returns the port of a server that is destroyed on return, so nothing listens there unless
// another socket takes it meanwhile.
int ClosedPort() {
    LoopbackServer gone;
    return gone.port();
}

// Malformed URLs (empty, no scheme, ftp, no host, port above 65535) give kWinHttpBadUrl; a line
// without a colon or with a bare LF gives kWinHttpHeadersFailed; a refused connection gives
// kWinHttpSendFailed; closing or stalling before an answer gives kWinHttpNoResponse; a cut-off or
// stalled body gives kWinHttpReadFailed.
INSTANTIATE_TEST_SUITE_P(
    Cases, WinHttpFailureTest,
    testing::Values(
        FailureCase{"EmptyUrl", [](LoopbackServer&) { return std::string(); }, Fault::kNone, "",
                    kWinHttpBadUrl},
        FailureCase{"NoScheme", [](LoopbackServer& s) { return s.host() + "/data"; }, Fault::kNone, "",
                    kWinHttpBadUrl},
        FailureCase{"FtpScheme", [](LoopbackServer&) { return std::string("ftp://127.0.0.1/x"); },
                    Fault::kNone, "", kWinHttpBadUrl},
        FailureCase{"NoHost", [](LoopbackServer&) { return std::string("http:///data"); }, Fault::kNone, "",
                    kWinHttpBadUrl},
        FailureCase{"PortOutOfRange", [](LoopbackServer&) { return std::string("http://127.0.0.1:70000/"); },
                    Fault::kNone, "", kWinHttpBadUrl},
        FailureCase{"HeaderLineWithoutColon", [](LoopbackServer& s) { return s.url("/data"); }, Fault::kNone,
                    "not a header", kWinHttpHeadersFailed},
        FailureCase{"HeaderInjection", [](LoopbackServer& s) { return s.url("/data"); }, Fault::kNone,
                    "X-A: 1\nX-B: 2", kWinHttpHeadersFailed},
        FailureCase{"ConnectionRefused",
                    [](LoopbackServer&) { return "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"; },
                    Fault::kNone, "", kWinHttpSendFailed},
        FailureCase{"ClosedWithoutAnswer", [](LoopbackServer& s) { return s.url("/data"); },
                    Fault::kCloseWithoutAnswer, "", kWinHttpNoResponse},
        FailureCase{"SilentBeyondTimeout", [](LoopbackServer& s) { return s.url("/data"); }, Fault::kStall,
                    "", kWinHttpNoResponse},
        FailureCase{"TruncatedBody", [](LoopbackServer& s) { return s.url("/data"); }, Fault::kTruncatedBody,
                    "", kWinHttpReadFailed},
        FailureCase{"BodyStallsBeyondTimeout", [](LoopbackServer& s) { return s.url("/data"); },
                    Fault::kStallBody, "", kWinHttpReadFailed}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// An empty 200 body returns an empty string just as a failure does, so statusText is what tells
// the two apart.
TEST_F(WinHttpRequestTest, EmptyBodyIsNoFailure) {
    server.SetFault("/data", Fault::kEmptyBody);
    std::string status;
    EXPECT_EQ(HttpRequestWinHttp(server.url("/data"), {.statusText = &status}), "");
    EXPECT_EQ(status, "200 OK");
}

// --- proxy ---

class ScopedEnvironment {
public:
    // Saves any existing value of the variable, then sets the new one, overwriting it.
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    // Restores the saved value, or removes the variable if it was not set before.
    ~ScopedEnvironment() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* m_name;
    // Empty when the variable was not set at construction.
    std::optional<std::string> m_old;
};

// All three proxy variables point at the recording proxy, yet requests without the proxy option go
// direct, so the environment is not consulted.
TEST_F(WinHttpRequestTest, ProxyOnlyWhenAsked) {
    RecordingProxy proxy;
    LoopbackServer secure(fakes::Tls::kValid);
    fakes::TrustTestCa trust;
    secure.Set("/data", Reply{.body = "secret"});
    ScopedEnvironment http_proxy("http_proxy", "http://" + proxy.address());
    ScopedEnvironment https_proxy("https_proxy", "http://" + proxy.address());
    ScopedEnvironment all_proxy("ALL_PROXY", "http://" + proxy.address());

    EXPECT_EQ(HttpRequestWinHttp(server.url("/data")), R"({"ok":1})");
    EXPECT_EQ(HttpRequestWinHttp(secure.url("/data")), "secret");
    EXPECT_TRUE(proxy.requests().empty());

    // https: a tunnel, with the credentials given to the proxy only.
    std::string headers;
    // For https the proxy sees only a CONNECT to host:port carrying Proxy-Authorization; path,
    // query and the server's answer go through the tunnel.
    EXPECT_EQ(HttpRequestWinHttp(secure.url("/data?q=1"), {.responseHeaders = &headers,
                                                           .proxy = proxy.address(),
                                                           .proxyUser = "pu",
                                                           .proxyPassword = "pw"}),
              "secret");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
    EXPECT_EQ(proxy.requests()[0].target, secure.host());
    EXPECT_EQ(proxy.requests()[0].Header("Proxy-Authorization"), "Basic cHU6cHc=");
    EXPECT_FALSE(secure.last_request().HasHeader("Proxy-Authorization"));
    EXPECT_EQ(secure.last_request().target, "/data?q=1");
    EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n")) << headers;  // not the proxy's answer

    // http: the request itself goes to the proxy.
    proxy.ClearRequests();
    EXPECT_EQ(HttpRequestWinHttp(server.url("/data"), {.proxy = proxy.address()}), R"({"ok":1})");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].method, "GET");
    // A plain http request goes to the proxy in absolute form, with the full URL as target.
    EXPECT_EQ(proxy.requests()[0].target, server.url("/data"));
}

// A proxy demanding credentials that are not given refuses the CONNECT, which counts as a send
// failure: one proxy request and nothing reaching the server.
TEST_F(WinHttpRequestTest, RefusingProxyFailsTheSend) {
    RecordingProxy proxy;
    proxy.RequireBasicAuth("pu", "pw");
    LoopbackServer secure(fakes::Tls::kValid);
    fakes::TrustTestCa trust;
    std::string status;
    EXPECT_EQ(HttpRequestWinHttp(secure.url("/data"), {.proxy = proxy.address(), .statusText = &status}), "");
    EXPECT_EQ(status, kWinHttpSendFailed);
    EXPECT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(secure.request_count(), 0u);
}

// --- connections and events ---

TEST_F(WinHttpRequestTest, ConnectionIsKeptAliveBetweenRequests) {
    // Five sequential requests must all reuse one connection.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(HttpRequestWinHttp(server.url("/data")), R"({"ok":1})");
    EXPECT_EQ(server.request_count(), 5u);
    EXPECT_EQ(server.connection_count(), 1u);
}

// Four threads with ten requests each; good counts exact matches, so all 40 must succeed.
TEST_F(WinHttpRequestTest, ThreadsRequestConcurrently) {
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) good += HttpRequestWinHttp(server.url("/data")) == R"({"ok":1})";
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good, 40);
}

// A UI-thread pump that counts its turns; its first turn may run a nested request, as an event
// handler of the UI thread would.
class CountingPump : public platform::MessagePump {
public:
    // The UI thread is the one that constructed the pump.
    bool IsUiThread() const override { return std::this_thread::get_id() == m_ui; }
    void ProcessPending() override {
        ++turns;
        if (onFirstTurn && turns == 1) onFirstTurn();
    }
    // Returns at once, so no wait costs time in these tests.
    void WaitProcessing(int64_t) override {}
    std::atomic<int> turns{0};
    std::function<void()> onFirstTurn;

private:
    // Set at construction to the constructing thread.
    std::thread::id m_ui = std::this_thread::get_id();
};

TEST_F(WinHttpRequestTest, EventsRunBetweenStagesNeverDuringTheTransfer) {
    CountingPump pump;
    std::atomic<int> turnsWhenServed{-1};
    std::atomic<int> nestedServed{0};
    std::string nested;
    // Starts a nested request to /data from inside the first pump turn.
    pump.onFirstTurn = [&] { nested = HttpRequestWinHttp(server.url("/data")); };
    // Samples how many turns had run by the time the server saw the outer request.
    server.On("/watch", [&](const fakes::RecordedRequest&) {
        turnsWhenServed = pump.turns.load();
        return Reply{.body = "watched"};
    });
    server.On("/data", [&](const fakes::RecordedRequest&) {
        ++nestedServed;
        return Reply{.body = "nested"};
    });
    // Installs the pump globally; it is reset to null before the local pump goes out of scope.
    platform::SetMessagePump(&pump);
    const std::string body = HttpRequestWinHttp(server.url("/watch"));
    const int turnsAfterServing = pump.turns.load();
    platform::SetMessagePump(nullptr);

    EXPECT_EQ(body, "watched");
    EXPECT_EQ(nested, "nested");  // an event handler's own request ran inside the outer one
    EXPECT_EQ(nestedServed, 1);
    EXPECT_GT(turnsWhenServed, 0);                  // events were processed before the transfer
    EXPECT_GT(turnsAfterServing, turnsWhenServed);  // and again after it
}

// A request made from a thread other than the pump's constructor never calls ProcessPending.
TEST_F(WinHttpRequestTest, WorkerThreadProcessesNoEvents) {
    CountingPump pump;
    platform::SetMessagePump(&pump);
    std::thread worker([&] { HttpRequestWinHttp(server.url("/data")); });
    worker.join();
    platform::SetMessagePump(nullptr);
    EXPECT_EQ(pump.turns, 0);
}

// The depth must match after a good request and after a bad URL, so every path that initializes
// COM also uninitializes it.
TEST_F(WinHttpRequestTest, ComCallsStayBalanced) {
    const int before = ComInitializeDepth();
    HttpRequestWinHttp(server.url("/data"));
    HttpRequestWinHttp("bad url");
    EXPECT_EQ(ComInitializeDepth(), before);
}

}  // namespace
}  // namespace http
