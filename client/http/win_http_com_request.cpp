// HttpRequestWinHttpCom on the shared transfer layer, with the request object's settings kept in
// WinHttpRequestObject.
#include "client/http/win_http_com_request.h"

#include <algorithm>
#include <utility>

#include "client/http/encode_base64.h"
#include "client/http/http_helpers.h"
#include "client/http/request_common.h"
#include "platform/http_session.h"

namespace http {
namespace {

constexpr int kDefaultTimeoutMs = 15000;
constexpr int kMaxTimeoutSeconds = 24 * 3600;  // keeps the milliseconds inside an int
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

}  // namespace

std::string HttpRequestWinHttpCom(const std::string& url, const WinHttpComOptions& o) {
    InitializeCom();
    struct ComGuard {
        ~ComGuard() { UninitializeCom(); }
    } comGuard;

    const std::string verb = detail::RequestVerb(o.method);
    WinHttpRequestObject fresh;
    WinHttpRequestObject& object = o.requestObject != nullptr ? *o.requestObject : fresh;

    // Settings the object keeps: time-outs (unless -1), the proxy, redirects switched off.
    if (o.timeoutSeconds != -1) {
        const int ms =
            o.timeoutSeconds < 1 ? kDefaultTimeoutMs : std::min(o.timeoutSeconds, kMaxTimeoutSeconds) * 1000;
        object.connectTimeoutMs = ms;
        object.receiveTimeoutMs = ms;
    }
    if (!o.proxy.empty()) object.proxy = o.proxy;
    if (o.noRedirect) object.enableRedirects = false;

    // Open: a URL the object cannot take makes every later call fail quietly.
    std::optional<detail::CrackedUrl> cracked = detail::CrackUrl(url);

    platform::HttpRequest request;
    request.method = verb;
    request.proxy = object.proxy;
    request.connectTimeoutMs = object.connectTimeoutMs;
    request.idleTimeoutMs = object.receiveTimeoutMs;
    request.followRedirects = object.enableRedirects;
    request.chainCookies = true;  // the object handled cookies along its redirects
    if (cracked)
        request.url = detail::BuildUrl(cracked->secure, cracked->host, cracked->port, cracked->object);

    if (!o.proxy.empty() && !o.proxyUser.empty() && o.proxyAuthorization == 1) {
        request.proxyHeaders.push_back("Proxy-Authorization: Basic " +
                                       EncodeBase64(detail::ToWire(o.proxyUser + ":" + o.proxyPassword)));
    }

    const std::string block = detail::AddDefaultHeaders(o.extraHeaders, url, kUserAgent);
    if (o.sentHeaders != nullptr) *o.sentHeaders = block;
    std::vector<detail::HeaderLine> headers;
    if (o.cookies != nullptr && !o.cookies->empty()) detail::SetHeader(headers, {"Cookie", *o.cookies});
    for (const std::string& line : SplitText(block, "\r\n")) {
        if (line.empty()) continue;
        detail::HeaderLine header{GetHeaderName(line), GetHeaderValue(line)};
        // A name the object refuses is skipped, as its failed call was.
        if (detail::ParseHeaderLine(header.name + ": " + header.value)) detail::SetHeader(headers, header);
    }
    request.headers = detail::ToWireLines(headers);
    // A string body travels as the UTF-8 bytes of the text.
    const std::string& body = o.bodyBytes.empty() ? o.bodyText : o.bodyBytes;
    if (!body.empty()) request.body = body;

    platform::HttpResponse response;
    if (cracked) {
        response = platform::HttpSession::ForThisThread().Perform(request);
    } else {
        response.failure = platform::HttpFailure::kBadUrl;
        response.detail = "bad URL";
    }
    detail::Report(o.report, response);
    const bool ok = response.failure == platform::HttpFailure::kNone;

    std::string rawHeaders =
        ok ? NormalizeSetCookie(detail::FromWire(detail::HeadWithoutStatusLine(response.headers)))
           : std::string();
    if (o.responseHeaders != nullptr) *o.responseHeaders = rawHeaders;
    if (o.status != nullptr) *o.status = ok ? response.status : 0;
    std::string responseCookies = ExtractResponseCookies(rawHeaders);
    if (o.mergeCookies && o.cookies != nullptr) responseCookies = MergeCookies(*o.cookies, responseCookies);
    if (o.responseCookies != nullptr) *o.responseCookies = responseCookies;
    return ok ? std::move(response.body) : std::string();
}

}  // namespace http
