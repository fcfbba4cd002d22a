// HttpRequestWinHttp on the shared transfer layer, stage by stage as the WinHttp sequence ran.
#include "client/http/win_http_request.h"

#include <algorithm>
#include <utility>

#include "client/http/encode_base64.h"
#include "client/http/http_helpers.h"
#include "client/http/regex_matcher.h"
#include "client/http/request_common.h"
#include "platform/http_session.h"
#include "platform/message_pump.h"
#include "platform/settings.h"

namespace http {
namespace {

using detail::ContainsIgnoreCase;

constexpr const char* kDefaultUserAgent =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
constexpr int kMaxTimeoutSeconds = 24 * 3600;  // keeps the milliseconds inside an int
constexpr size_t kCharsetWindow = 1024;

// WinHttp alone also sends PUT.
const char* Verb(int method) { return method == 3 ? "PUT" : detail::RequestVerb(method); }

// The request header block: the caller's lines, then each default whose test text the block
// does not yet hold anywhere (a plain substring search; only "Content-Type:" respects case).
std::string BuildHeaderBlock(const WinHttpOptions& o) {
    std::string block = o.extraHeaders.empty() ? std::string() : o.extraHeaders + "\r\n";
    auto add = [&block](std::string_view test, bool ignoreCase, std::string_view line) {
        bool present = ignoreCase ? ContainsIgnoreCase(block, test) : block.find(test) != std::string::npos;
        if (!present) {
            block += line;
            block += "\r\n";
        }
    };
    add("User-Agent: ", true, kDefaultUserAgent);
    add("Accept: ", true, "Accept: text/html, application/xhtml+xml, */*");
    add("Accept-Encoding: ", true, "Accept-Encoding: gbk, GB2312");
    add("Accept-Language: ", true, "Accept-Language: zh-cn");
    add("Content-Type:", false, "Content-Type: application/x-www-form-urlencoded");
    add("Cache-Control: ", true, "Cache-Control: no-cache");
    const std::string cookies = o.cookies != nullptr ? *o.cookies : std::string();
    if (!cookies.empty()) add("Cookie: ", true, "Cookie: " + cookies);
    return block;
}

// The block added with WinHttp's add-or-replace rule; nullopt when a line is no header.
std::optional<std::vector<detail::HeaderLine>> ParseHeaderBlock(const std::string& block) {
    std::vector<detail::HeaderLine> headers;
    for (const std::string& line : SplitText(block, "\r\n")) {
        if (line.empty()) continue;
        std::optional<detail::HeaderLine> header = detail::ParseHeaderLine(line);
        if (!header) return std::nullopt;
        detail::SetHeader(headers, *header);
    }
    return headers;
}

// The wire lines of the default block alone, what every request without extra header lines or
// cookies sends: made once.
const std::vector<std::string>& DefaultWireLines() {
    static const std::vector<std::string> lines =
        detail::ToWireLines(*ParseHeaderBlock(BuildHeaderBlock({})));
    return lines;
}

std::string BasicCredentials(const std::string& user, const std::string& password) {
    return EncodeBase64(detail::ToWire(user + ":" + password));
}

}  // namespace

std::string HttpRequestWinHttp(const std::string& url, const WinHttpOptions& o) {
    // Stage boundaries process the UI thread's events; the transfer itself never does.
    auto leaveStage = [] { platform::ProcessPendingMessages(); };
    InitializeCom();
    struct ComGuard {
        ~ComGuard() { UninitializeCom(); }
    } comGuard;
    auto fail = [&](const char* text) {
        if (o.statusText != nullptr) *o.statusText = text;
        // Failures before the transfer never sent anything; the transfer reports its own.
        if (o.report != nullptr && o.report->stage == TransferStage::kNeverSent && o.report->detail.empty())
            o.report->detail = text;
        leaveStage();
        return std::string();
    };

    detail::ReportNeverSent(o.report, {});
    // The platform check: the transfer layer is always there.
    leaveStage();

    // URL.
    std::optional<detail::CrackedUrl> cracked = detail::CrackUrl(url);
    if (!cracked) return fail(kWinHttpBadUrl);
    leaveStage();

    // Session, connection, request and time-outs are settings of the transfer.
    platform::HttpRequest request;
    request.proxy = o.proxy;
    request.url = detail::BuildUrl(cracked->secure, cracked->host, cracked->port, cracked->object);
    request.method = Verb(o.method);
    const int timeoutMs =
        o.timeoutSeconds >= 1 ? std::min(o.timeoutSeconds, kMaxTimeoutSeconds) * 1000 : platform::GetSettings().request_timeout_ms;
    request.connectTimeoutMs = timeoutMs;
    request.idleTimeoutMs = timeoutMs;
    for (int stage = 0; stage < 4; ++stage) leaveStage();  // one turn per stage

    // Basic credentials, each only with both parts.
    if (!o.serverUser.empty() && !o.serverPassword.empty()) {
        request.serverUser = detail::ToWire(o.serverUser);
        request.serverPassword = detail::ToWire(o.serverPassword);
    }
    leaveStage();
    if (!o.proxyUser.empty() && !o.proxyPassword.empty()) {
        request.proxyHeaders.push_back("Proxy-Authorization: Basic " +
                                       BasicCredentials(o.proxyUser, o.proxyPassword));
    }
    leaveStage();

    // With cookies given, automatic cookie handling stays on within the request.
    request.chainCookies = o.cookies != nullptr;
    leaveStage();
    // Redirects.
    request.followRedirects = !o.noRedirect;
    leaveStage();

    // The header block.
    if (o.extraHeaders.empty() && (o.cookies == nullptr || o.cookies->empty())) {
        request.headers = DefaultWireLines();
    } else {
        std::optional<std::vector<detail::HeaderLine>> headers = ParseHeaderBlock(BuildHeaderBlock(o));
        if (!headers) return fail(kWinHttpHeadersFailed);
        request.headers = detail::ToWireLines(*headers);
    }
    leaveStage();

    // Send, receive and read in one transfer; the body travels as GBK bytes.
    // POST and PUT always announce their length, also of an empty body.
    if (!o.body.empty() || request.method == "POST" || request.method == "PUT")
        request.body = detail::ToWire(o.body);
    platform::HttpResponse response = platform::HttpSession::ForThisThread().Perform(request);
    detail::Report(o.report, response);
    switch (response.failure) {
        case platform::HttpFailure::kNone:
            break;
        case platform::HttpFailure::kBadUrl:
            return fail(kWinHttpBadUrl);
        case platform::HttpFailure::kSetup:
            return fail(kWinHttpSessionFailed);
        case platform::HttpFailure::kConnect:
            return fail(kWinHttpSendFailed);
        case platform::HttpFailure::kNoResponse:
            return fail(kWinHttpNoResponse);
        case platform::HttpFailure::kRead:
            // A body cut short is never handed on as if it were complete.
            return fail(kWinHttpReadFailed);
    }
    // One turn for each of sending, receiving, reading and the header query, all after the
    // transfer: none while it blocks.
    for (int stage = 0; stage < 4; ++stage) leaveStage();

    // Raw headers and the status text (the status line without "HTTP/1.1 ").
    std::string rawHeaders = NormalizeSetCookie(detail::FromWire(response.headers));
    size_t lineEnd = rawHeaders.find("\r\n", 9);
    std::string status =
        rawHeaders.size() > 9
            ? rawHeaders.substr(9, lineEnd == std::string::npos ? std::string::npos : lineEnd - 9)
            : std::string();
    if (o.responseHeaders != nullptr) *o.responseHeaders = rawHeaders;
    if (o.statusText != nullptr) *o.statusText = status;
    leaveStage();
    leaveStage();

    // Cookies and the redirect target, line by line.
    std::string responseCookies = ExtractResponseCookies(rawHeaders);
    for (const std::string& line : SplitText(rawHeaders, "\r\n")) {
        if (o.redirectTarget != nullptr && line.size() >= 10 &&
            ContainsIgnoreCase(line.substr(0, 10), "Location: ")) {
            *o.redirectTarget = line.substr(10);
        }
        leaveStage();
    }
    leaveStage();
    leaveStage();

    // Merge with the cookies given.
    if (o.mergeCookies && o.cookies != nullptr) responseCookies = MergeCookies(*o.cookies, responseCookies);
    if (o.responseCookies != nullptr) *o.responseCookies = responseCookies;
    leaveStage();

    if (!o.bodyAsText) {
        // The caller reads the bytes alone: no text is made of them.
        if (o.responseBytes != nullptr) *o.responseBytes = std::move(response.body);
        leaveStage();
        leaveStage();
        return {};
    }
    // The body as GBK text up to its first zero byte.
    if (o.responseBytes != nullptr) *o.responseBytes = response.body;
    std::string_view text(response.body.data(), std::min(response.body.find('\0'), response.body.size()));
    std::string result = detail::FromWire(text);
    leaveStage();

    // An HTML page that declares another charset is decoded from it.
    const std::string window = detail::FromWire(text.substr(0, std::min(text.size(), kCharsetWindow)));
    RegexMatcher matcher;
    // The expression needs "<meta"; without it (every JSON answer) it cannot match.
    if (ContainsIgnoreCase(window, "<meta") && matcher.Execute("<meta.+?charset=[^\\w]?([-\\w]+)", window)) {
        const std::string charset = matcher.GetSubMatch(1, 1);
        if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
            if (std::optional<std::string> decoded = detail::DecodeCharset(response.body, charset)) {
                if (decoded->starts_with("\xEF\xBB\xBF")) decoded->erase(0, 3);  // a UTF-8 byte-order mark
                result = decoded->substr(0, decoded->find('\0'));
            }
        }
    }
    leaveStage();
    return result;
}

}  // namespace http
