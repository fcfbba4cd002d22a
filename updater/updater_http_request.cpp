/*
 * Turns the updater's option block into one platform::HttpRequest, performs it on the calling
 * thread's session, and folds the response back into the caller's out-parameters. Options are
 * normalized first (verb index, time limits), then the caller's header text gets the defaults and
 * is filtered line by line, then an optional body cap is installed as head and body callbacks that
 * collect the answer in a local buffer. Status, response headers and body come only from a
 * response whose failure is kNone; otherwise the return is empty text and status 0.
 */
#include "updater/updater_http_request.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "client/http/connect_failure_text.h"
#include "client/http/http_helpers.h"
#include "client/http/request_common.h"
#include "platform/http_session.h"

namespace updater {
namespace {

// Indexed by the method option; the order matches UpdaterRequestOptions::method.
constexpr const char* kVerbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
constexpr int kDefaultTimeoutMs = 15000;
constexpr int kMaxTimeoutSeconds = 24 * 3600;

// The length a response head announces; nullopt without a readable one.
std::optional<uint64_t> AnnouncedLength(std::string_view head) {
    // Lines that do not parse as header lines are skipped.
    for (const std::string& line : http::SplitText(std::string(head), "\r\n")) {
        const std::optional<http::detail::HeaderLine> header = http::detail::ParseHeaderLine(line);
        if (!header || !http::detail::EqualsIgnoreCase(header->name, "Content-Length")) continue;
        uint64_t length = 0;
        const std::string& value = header->value;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        // Only digits to the last character count: "1500" gives 1500, while "1500 " or "-1" give
        // no length and any later Content-Length line is tried.
        if (error == std::errc() && end == value.data() + value.size()) return length;
    }
    return std::nullopt;
}

}  // namespace

std::string AddUpdaterDefaultHeaders(std::string block, const std::string& address, bool post) {
    return http::detail::AddDefaultHeaders(std::move(block), address,
                                           "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", post);
}

std::string UpdaterHttpRequestWinHttpCom(const std::string& address, const UpdaterRequestOptions& o) {
    // Out-of-range methods fall back to index 0, GET, so kVerbs is never read outside its eight
    // entries.
    const int method = (o.method < 0 || o.method > 7) ? 0 : o.method;
    const std::string verb = kVerbs[method];

    platform::HttpRequest request;
    request.method = verb;
    request.followRedirects = !o.noRedirect;
    // The updater's queries (the list and the self-update query are POSTs) change nothing on the
    // server: a stop cuts them, so a signal never waits for a silent server's time-out.
    request.cutOnStop = true;
    if (o.timeoutSeconds != -1) {
        // Trace: 0 gives 15000 ms; 30 gives 30000 ms; 100000 is capped at 86400 s, 86400000 ms,
        // which still fits an int.
        const int ms =
            o.timeoutSeconds < 1 ? kDefaultTimeoutMs : std::min(o.timeoutSeconds, kMaxTimeoutSeconds) * 1000;
        request.connectTimeoutMs = ms;
        request.idleTimeoutMs = ms;
    } else {
        request.connectTimeoutMs = 60000;
        request.idleTimeoutMs = 30000;
    }

    // The POST test decides the Content-Type default; sentHeaders receives this block before any
    // line is dropped below.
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

    // A capped answer is taken piece by piece, so one that is too long never fills the memory.
    std::string capped;
    bool tooLarge = false;
    if (o.maxBodyBytes > 0) {
        request.bodyHead = [&](int, std::string_view head) {
            // A missing or unreadable Content-Length counts as 0, so the head passes and the body
            // sink alone enforces the cap; with a cap of 1000, an announced 1500 stops here.
            tooLarge = AnnouncedLength(head).value_or(0) > o.maxBodyBytes;
            return !tooLarge;
        };
        request.bodySink = [&](std::string_view piece) {
            // Checked before appending: with 900 bytes kept and a 200-byte piece, 1100 exceeds
            // 1000, so the piece is dropped and the sink returns false.
            if (capped.size() + piece.size() > o.maxBodyBytes) {
                tooLarge = true;
                return false;
            }
            capped.append(piece);
            return true;
        };
    }

    platform::HttpResponse response;
    // An address that cannot be split into scheme, host, port and path never reaches the session
    // and reports kBadUrl.
    const std::optional<http::detail::CrackedUrl> cracked = http::detail::CrackUrl(address);
    if (cracked) {
        request.url = http::detail::BuildUrl(cracked->secure, cracked->host, cracked->port, cracked->object);
        response = platform::HttpSession::ForThisThread().Perform(request);
    } else {
        response.failure = platform::HttpFailure::kBadUrl;
    }
    if (o.tooLarge != nullptr) *o.tooLarge = tooLarge;
    // With a cap the body was gathered in capped by the sink, so it replaces whatever the response
    // holds.
    if (o.maxBodyBytes > 0) response.body = std::move(capped);
    const bool ok = response.failure == platform::HttpFailure::kNone;
    if (o.responseHeaders != nullptr) {
        *o.responseHeaders = ok ? http::NormalizeSetCookie(http::detail::FromWire(
                                      http::detail::HeadWithoutStatusLine(response.headers)))
                                : std::string();
    }
    // Any failure stage other than kNone reports status 0.
    if (o.status != nullptr) *o.status = ok ? response.status : 0;
    if (o.failure != nullptr) *o.failure = response.failure;
    // A connection that could not be made is told in the words every window uses.
    if (o.failureReason != nullptr)
        *o.failureReason = ok ? std::string() : http::ConnectFailureText(response.connect, response.detail);
    return ok ? response.body : std::string();
}

}  // namespace updater
