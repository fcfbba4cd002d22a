// HttpRequestWinInet on the shared transfer layer, in the order the WinInet sequence ran.
#include "client/http/win_inet_request.h"

#include <utility>

#include "client/http/http_helpers.h"
#include "client/http/request_common.h"
#include "platform/http_session.h"
#include "platform/settings.h"

namespace http {
namespace {

constexpr const char* kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
// The raw header block had to fit a buffer of this many bytes, terminator included.
constexpr size_t kHeaderBuffer = 5000;

// The agent text: the caller's User-Agent value when the extra headers carry one.
std::string Agent(const std::string& extraHeaders) {
    if (!detail::ContainsIgnoreCase(extraHeaders, "User-Agent:")) return kDefaultAgent;
    std::string agent = TrimBlanks(TextBetween(extraHeaders + "\r\n", "User-Agent:", "\r\n"));
    if (agent.empty()) agent = GetHeaderValue(extraHeaders);
    return agent;
}

// The header block as sent; every search is exact in letter case.
std::string BuildHeaderBlock(const std::string& extraHeaders, const std::string& url,
                             const std::string* cookies) {
    std::string block = detail::AddDefaultHeaders(extraHeaders, url, {});
    if (cookies != nullptr && !cookies->empty()) {
        block +=
            cookies->find("Cookie:") == std::string::npos ? "\r\nCookie: " + *cookies : "\r\n" + *cookies;
    }
    return block;
}

}  // namespace

std::string HttpRequestWinInet(const std::string& url, const WinInetOptions& o) {
    const std::string verb = detail::RequestVerb(o.method);
    const bool secure = detail::EqualsIgnoreCase(url.substr(0, std::min<size_t>(url.size(), 8)), "https://");
    const std::string agent = Agent(o.extraHeaders);

    // The connection goes to GetUrlHost/GetUrlPort, the request line carries GetUrlPath.
    const std::string host = GetUrlHost(url);
    int port = GetUrlPort(url);
    if (port == 0) port = secure ? 443 : 80;
    if (host.empty() || port < 0 || port > 65535) {
        detail::ReportNeverSent(o.report, "bad URL");
        return {};
    }
    const std::string path = GetUrlPath(url);

    platform::HttpRequest request;
    request.method = verb;
    request.url = detail::BuildUrl(secure, host, port, path);
    request.proxy = o.proxy;
    request.followRedirects = !o.noRedirect;
    // Without a cookies argument WinInet handled cookies itself; here that reaches as far as the
    // redirects of this one request.
    request.chainCookies = o.cookies == nullptr;
    // WinInet's own time-outs could hold a silent request for ever; the settings' bound it.
    request.connectTimeoutMs = platform::GetSettings().request_timeout_ms;
    request.idleTimeoutMs = platform::GetSettings().request_timeout_ms;

    const std::string block = BuildHeaderBlock(o.extraHeaders, url, o.cookies);
    if (o.sentHeaders != nullptr) *o.sentHeaders = block;
    // The lines go out as built; the agent is the User-Agent unless a line names one itself.
    bool hasAgentLine = false;
    bool malformed = false;
    for (const std::string& line : SplitText(block, "\r\n")) {
        if (line.empty()) continue;
        if (!detail::ParseHeaderLine(line)) malformed = true;
        if (detail::EqualsIgnoreCase(GetHeaderName(line), "User-Agent")) hasAgentLine = true;
        request.headers.push_back(detail::ToWire(line));
    }
    if (!hasAgentLine)
        request.headers.insert(request.headers.begin(), detail::ToWire("User-Agent: " + agent));

    if (verb != "GET") {
        std::string bytes = o.bodyBytes.empty() ? detail::ToWire(o.bodyText) : o.bodyBytes;
        if (o.sentBody != nullptr) *o.sentBody = bytes;
        request.body = std::move(bytes);
    }

    platform::HttpResponse response;
    if (malformed) {
        response.failure = platform::HttpFailure::kSetup;  // the send was refused
        response.detail = "malformed header line";
    } else {
        response = platform::HttpSession::ForThisThread().Perform(request);
    }

    detail::Report(o.report, response);
    // Raw headers: a block that did not fit the buffer, or none at all, left the 5000 spaces.
    std::string rawHeaders = detail::FromWire(response.headers);
    if (response.headers.empty() || response.headers.size() + 1 > kHeaderBuffer) {
        rawHeaders.assign(kHeaderBuffer, ' ');
    }
    rawHeaders = NormalizeSetCookie(rawHeaders);
    if (o.responseHeaders != nullptr) *o.responseHeaders = rawHeaders;

    std::string responseCookies = ExtractResponseCookies(rawHeaders);
    if (o.mergeCookies && o.cookies != nullptr) responseCookies = MergeCookies(*o.cookies, responseCookies);
    if (o.responseCookies != nullptr) *o.responseCookies = responseCookies;

    // A body cut short, like no answer at all, gives empty bytes.
    if (response.failure != platform::HttpFailure::kNone) return {};
    return std::move(response.body);
}

}  // namespace http
