#include "updater/updater_http_request.h"

#include <algorithm>

#include "client/http/http_helpers.h"
#include "client/http/request_common.h"
#include "platform/http_session.h"

namespace updater {
namespace {

constexpr const char* kVerbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
constexpr int kDefaultTimeoutMs = 15000;
constexpr int kMaxTimeoutSeconds = 24 * 3600;

}  // namespace

std::string AddUpdaterDefaultHeaders(std::string block, const std::string& address, bool post) {
    return http::detail::AddDefaultHeaders(std::move(block), address,
                                           "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", post);
}

std::string UpdaterHttpRequestWinHttpCom(const std::string& address, const UpdaterRequestOptions& o) {
    const int method = (o.method < 0 || o.method > 7) ? 0 : o.method;
    const std::string verb = kVerbs[method];

    platform::HttpRequest request;
    request.method = verb;
    request.followRedirects = !o.noRedirect;
    if (o.timeoutSeconds != -1) {
        const int ms =
            o.timeoutSeconds < 1 ? kDefaultTimeoutMs : std::min(o.timeoutSeconds, kMaxTimeoutSeconds) * 1000;
        request.connectTimeoutMs = ms;
        request.idleTimeoutMs = ms;
    } else {
        request.connectTimeoutMs = 60000;
        request.idleTimeoutMs = 30000;
    }

    const std::string block = AddUpdaterDefaultHeaders(o.headerText, address, verb == "POST");
    if (o.sentHeaders != nullptr) *o.sentHeaders = block;
    std::vector<http::detail::HeaderLine> headers;
    for (const std::string& line : http::SplitText(block, "\r\n")) {
        if (line.empty()) continue;
        http::detail::HeaderLine header{http::GetHeaderName(line), http::GetHeaderValue(line)};
        // A line the request refuses (no valid name) is skipped.
        if (http::detail::ParseHeaderLine(header.name + ": " + header.value)) {
            http::detail::SetHeader(headers, header);
        }
    }
    request.headers = http::detail::ToWireLines(headers);
    if (!o.bodyText.empty()) request.body = o.bodyText;

    platform::HttpResponse response;
    const std::optional<http::detail::CrackedUrl> cracked = http::detail::CrackUrl(address);
    if (cracked) {
        request.url = http::detail::BuildUrl(cracked->secure, cracked->host, cracked->port, cracked->object);
        response = platform::HttpSession::ForThisThread().Perform(request);
    } else {
        response.failure = platform::HttpFailure::kBadUrl;
    }
    const bool ok = response.failure == platform::HttpFailure::kNone;
    if (o.responseHeaders != nullptr) {
        *o.responseHeaders = ok ? http::NormalizeSetCookie(http::detail::FromWire(
                                      http::detail::HeadWithoutStatusLine(response.headers)))
                                : std::string();
    }
    if (o.status != nullptr) *o.status = ok ? response.status : 0;
    return ok ? response.body : std::string();
}

}  // namespace updater
