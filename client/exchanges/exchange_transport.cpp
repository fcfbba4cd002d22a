// Transport calls of the exchange modules and the last-failure record. See exchange_transport.h.
#include "client/exchanges/exchange_transport.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <set>

#include "client/exchanges/order_error_log.h"
#include "client/exchanges/request_budget.h"
#include "client/exchanges/request_pause.h"
#include "platform/http_session.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

// Enough distinct reasons for a session; beyond it a new one replaces the tooltip but is not
// written again.
constexpr size_t kMaxReportedReasons = 64;

thread_local bool t_last_paused = false;
thread_local bool t_last_timed_out = false;

// libcurl's words for a connect time-out ("Connection timed out after 30001 milliseconds", also of
// the name lookup and the whole operation) and ours for the idle one.
bool TimedOut(const http::TransferReport& transfer) {
    if (transfer.stage == http::TransferStage::kAnswered) return false;
    return transfer.detail == "idle time-out" || transfer.detail.find("timed out") != std::string::npos;
}

std::mutex g_failure_mutex;
std::string g_last_failure;
std::set<std::string> g_reported;

std::string_view HostOf(std::string_view url) {
    const size_t start = url.find("://");
    if (start == std::string_view::npos) return url;
    const std::string_view rest = url.substr(start + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

// The transport's text without the time it took ("Failed to connect to h port 1 after 14 ms: ..."),
// so the same failure reads the same every time.
std::string WithoutDuration(std::string text) {
    for (size_t at = text.find(" after "); at != std::string::npos; at = text.find(" after ", at + 1)) {
        size_t end = at + 7;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > at + 7 && text.compare(end, 3, " ms") == 0) {
            text.erase(at, end + 3 - at);
            break;
        }
    }
    return text;
}

void Record(std::string_view url, const http::TransferReport& transfer) {
    std::string reason;
    // A read ended by a stop (the client closing) says nothing about the exchange.
    if (transfer.detail == platform::kStoppedDetail) return;
    if (transfer.stage != http::TransferStage::kAnswered) {
        reason = transfer.detail.empty() ? std::string("no answer") : WithoutDuration(transfer.detail);
    } else if (transfer.status >= 400) {
        reason = "HTTP " + std::to_string(transfer.status);
    } else {
        return;
    }
    const std::string line = std::string(HostOf(url)) + ": " + reason;
    bool first_time = false;
    {
        std::lock_guard lock(g_failure_mutex);
        g_last_failure = line;
        if (g_reported.size() < kMaxReportedReasons) first_time = g_reported.insert(line).second;
    }
    if (first_time) std::fprintf(stderr, "vantorel: exchange request failed: %s\n", line.c_str());
}

// The reply of a request turned away because its exchange is paused; nullopt when it may go.
std::optional<ExchangeReply> TurnedAway(const std::string& exchange) {
    t_last_paused = false;
    t_last_timed_out = false;
    if (exchange.empty()) return std::nullopt;
    std::string reason = RequestPauseReason(exchange);
    if (reason.empty()) return std::nullopt;
    ExchangeReply reply;
    reply.paused = true;
    reply.transfer.stage = http::TransferStage::kNeverSent;
    reply.transfer.detail = std::move(reason);
    t_last_paused = true;
    return reply;
}

// What an answer says of the exchange's rate limit. A limit answer pauses the exchange and
// becomes the last failure; the first of a run is also written to stderr and the error log. No
// answer says nothing of the limit.
void NoteLimit(std::string_view url, const std::string& exchange, const ExchangeReply& reply,
               const std::string& headers) {
    if (exchange.empty() || reply.transfer.stage != http::TransferStage::kAnswered) return;
    const bool limited = IsLimitAnswer(exchange, reply.transfer.status, reply.body);
    const LimitNote note =
        NoteExchangeAnswer(exchange, limited, limited ? RetryAfterSeconds(headers) : std::nullopt);
    if (!note.limited) return;
    const std::string reason = RequestPauseText(note.until);
    const std::string line = std::string(HostOf(url)) + ": " + reason;
    {
        std::lock_guard lock(g_failure_mutex);
        g_last_failure = line;
    }
    if (!note.report) return;
    std::fprintf(stderr, "vantorel: exchange rate limit: %s\n", line.c_str());
    const std::string answer =
        reply.body.empty() ? "HTTP " + std::to_string(reply.transfer.status) : reply.body;
    LogOrderError(kErrorLogObject, {}, exchange, kRequestPauseLogAttribute, reason + "：" + answer, {});
}

// Whether a request places an order (Send*) or reads (Read*, *Answer): an order never waits for
// the request budget.
enum class Kind { kOrder, kRead };

// One request of any routine: turned away during a pause; a read waits for the exchange's
// request budget (an order is only counted); then sent with its answer's headers read for
// Retry-After.
template <class Options, class Send>
ExchangeReply Exchange(const std::string& url, Options& options, Kind kind, Send send) {
    const std::string exchange = ExchangeOfHost(HostOf(url));
    if (std::optional<ExchangeReply> away = TurnedAway(exchange)) return std::move(*away);
    const int cost = RequestCost(exchange, options.method, url);
    if (kind == Kind::kOrder) {
        CountOrder(exchange, cost);
    } else if (!TakeReadBudget(exchange, cost)) {
        ExchangeReply stopped;
        stopped.transfer.detail = platform::kStoppedDetail;
        return stopped;
    }
    // A rate-limit pause may have begun while the read waited.
    if (std::optional<ExchangeReply> away = TurnedAway(exchange)) return std::move(*away);
    std::string headers;
    if (!options.responseHeaders) options.responseHeaders = &headers;
    ExchangeReply reply = send();
    t_last_timed_out = TimedOut(reply.transfer);
    Record(url, reply.transfer);
    NoteLimit(url, exchange, reply, *options.responseHeaders);
    return reply;
}

// The routines that return the body's bytes themselves (WinInet, the COM object).
template <class Options>
ExchangeReply SendBytes(const std::string& url, Options options, Kind kind,
                        std::string (*routine)(const std::string&, const Options&)) {
    return Exchange(url, options, kind, [&] {
        ExchangeReply reply;
        options.report = &reply.transfer;
        reply.body = routine(url, options);
        return reply;
    });
}

ExchangeReply SendWinHttpAs(const std::string& url, http::WinHttpOptions options, Kind kind) {
    return Exchange(url, options, kind, [&] {
        // The body text of HttpRequestWinHttp is decoded as GBK; the exchanges answer UTF-8, so
        // the raw bytes are the answer, and no text is made of them.
        ExchangeReply reply;
        options.responseBytes = &reply.body;
        options.bodyAsText = false;
        options.report = &reply.transfer;
        http::HttpRequestWinHttp(url, options);
        if (reply.transfer.stage != http::TransferStage::kAnswered) reply.body.clear();
        return reply;
    });
}

}  // namespace

std::string HttpsUrl(std::string_view host, std::string_view path_and_query) {
    std::string url = "https://";
    url += host;
    url += path_and_query;
    return url;
}

ExchangeReply SendWinHttp(const std::string& url, http::WinHttpOptions options) {
    return SendWinHttpAs(url, std::move(options), Kind::kOrder);
}

ExchangeReply SendWinInet(const std::string& url, http::WinInetOptions options) {
    return SendBytes(url, std::move(options), Kind::kOrder, http::HttpRequestWinInet);
}

ExchangeReply SendWinHttpCom(const std::string& url, http::WinHttpComOptions options) {
    return SendBytes(url, std::move(options), Kind::kOrder, http::HttpRequestWinHttpCom);
}

namespace {

ExchangeReply CompleteOnly(ExchangeReply reply) {
    if (reply.transfer.stage != http::TransferStage::kAnswered) reply.body.clear();
    return reply;
}

}  // namespace

ExchangeReply ReadWinHttp(const std::string& url, http::WinHttpOptions options) {
    return CompleteOnly(SendWinHttpAs(url, std::move(options), Kind::kRead));
}

ExchangeReply ReadWinInet(const std::string& url, http::WinInetOptions options) {
    return CompleteOnly(SendBytes(url, std::move(options), Kind::kRead, http::HttpRequestWinInet));
}

ExchangeReply ReadWinHttpCom(const std::string& url, http::WinHttpComOptions options) {
    return CompleteOnly(SendBytes(url, std::move(options), Kind::kRead, http::HttpRequestWinHttpCom));
}

std::string WinHttpAnswer(const std::string& url, http::WinHttpOptions options) {
    return ReadWinHttp(url, std::move(options)).body;
}

std::string WinInetAnswer(const std::string& url, http::WinInetOptions options) {
    return ReadWinInet(url, std::move(options)).body;
}

std::string WinHttpComAnswer(const std::string& url, http::WinHttpComOptions options) {
    return ReadWinHttpCom(url, std::move(options)).body;
}

bool LastRequestPaused() { return t_last_paused; }

bool LastRequestTimedOut() { return t_last_timed_out; }

std::string BinanceProxy() { return platform::GetSettings().binance_proxy; }

std::string LastExchangeFailure() {
    std::lock_guard lock(g_failure_mutex);
    return g_last_failure;
}

void ResetExchangeFailures() {
    std::lock_guard lock(g_failure_mutex);
    g_last_failure.clear();
    g_reported.clear();
}

}  // namespace exchanges
