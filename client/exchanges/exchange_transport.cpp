// Transport calls of the exchange modules and the last-failure record. See exchange_transport.h.
#include "client/exchanges/exchange_transport.h"

#include <cstdio>
#include <optional>

#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/order_error_log.h"
#include "client/http/connect_failure_text.h"
#include "platform/http_session.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

thread_local bool t_last_paused = false;
thread_local bool t_last_held = false;
thread_local bool t_last_timed_out = false;
thread_local bool t_last_unconnected = false;

// libcurl's words for a connect time-out ("Connection timed out after 30001 milliseconds", also of
// the name lookup and the whole operation) and ours for the idle one.
bool TimedOut(const http::TransferReport& transfer) {
    if (transfer.stage == http::TransferStage::kAnswered) return false;
    return transfer.detail == "idle time-out" || transfer.detail.find("timed out") != std::string::npos;
}

std::string_view HostOf(std::string_view url) {
    const size_t start = url.find("://");
    if (start == std::string_view::npos) return url;
    const std::string_view rest = url.substr(start + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

// "/path?query" of a URL ("/" when it has none).
std::string_view PathAndQueryOf(std::string_view url) {
    const size_t scheme = url.find("://");
    const size_t start = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    return start == std::string_view::npos ? std::string_view("/") : url.substr(start);
}

void Record(ExchangeLimits* limits, std::string_view url, const http::TransferReport& transfer) {
    std::string reason;
    // A read ended by a stop (the client closing) says nothing about the exchange.
    if (transfer.detail == platform::kStoppedDetail) return;
    if (transfer.stage != http::TransferStage::kAnswered) {
        // A connection that could not be made in the words every window uses, the transport's
        // sentence after them.
        reason = http::ConnectFailureText(transfer.connect, transfer.detail);
        if (reason.empty()) reason = "no answer";
    } else if (transfer.status >= 400) {
        reason = "HTTP " + std::to_string(transfer.status);
    } else {
        return;
    }
    const std::string line = std::string(HostOf(url)) + ": " + reason;
    // Without limits (a bare request) there is no record to keep: each failure is written.
    const bool first_time = !limits || limits->RecordFailure(line);
    if (first_time) std::fprintf(stderr, "vantorel: exchange request failed: %s\n", line.c_str());
}

// A request that never left because its connection could not be made (not a stop or a bad URL).
bool ConnectionFailed(const http::TransferReport& transfer) {
    return transfer.connect != platform::ConnectFailure::kNone && transfer.connect != platform::ConnectFailure::kOther;
}

// The reply of a request turned away because its group is paused, or a read while connections
// to the exchange back off after failures; nullopt when it may go.
std::optional<ExchangeReply> TurnedAway(ExchangeLimits* limits, EndpointGroup group, bool read) {
    t_last_paused = false;
    t_last_timed_out = false;
    t_last_unconnected = false;
    if (!limits) return std::nullopt;
    std::string reason = limits->PauseReason(group);
    if (reason.empty() && read) reason = limits->UnreachableReason();
    if (reason.empty()) return std::nullopt;
    ExchangeReply reply;
    reply.paused = true;
    reply.transfer.stage = http::TransferStage::kNeverSent;
    reply.transfer.detail = std::move(reason);
    t_last_paused = true;
    return reply;
}

// What an answer says of the exchange's rate limits. A limit answer pauses its group (a ban the
// exchange) and becomes the last failure; one to report is also written to stderr and the error
// log. The counts the exchange reports are noted. No answer says nothing of the limits.
void NoteLimit(ExchangeLimits& limits, EndpointGroup group, std::string_view url, const ExchangeReply& reply,
               const std::string& headers) {
    if (reply.transfer.stage != http::TransferStage::kAnswered) return;
    limits.budget().NoteCounts(headers);
    const int status = reply.transfer.status;
    const bool limited = limits.rules().isLimitAnswer(status, reply.body);
    const LimitNote note =
        limits.NoteAnswer(group, status, limited, limited ? RetryAfterSeconds(headers) : std::nullopt);
    if (!note.limited) return;
    const std::string& reason = note.reason;
    const std::string line = std::string(HostOf(url)) + ": " + reason;
    limits.RecordFailure(line);
    if (!note.report) return;
    std::fprintf(stderr, "vantorel: exchange rate limit: %s\n", line.c_str());
    const std::string answer = reply.body.empty() ? "HTTP " + std::to_string(status) : reply.body;
    LogOrderError(kErrorLogObject, {}, limits.exchange(),
                  note.ban ? kIpBanLogAttribute : kRequestPauseLogAttribute, reason + "：" + answer, {});
}

// Whether a request places an order (Send*) or reads (Read*, *Answer): an order waits only for the
// exchange's order-count limit.
enum class Kind { kOrder, kRead };

ExchangeReply Stopped() {
    ExchangeReply stopped;
    stopped.transfer.detail = platform::kStoppedDetail;
    return stopped;
}

// One request of any routine: turned away during its group's pause; waits for the exchange's
// request budget (an order for its order-count limit); then sent with its answer's headers read
// for Retry-After and the exchange's counts.
template <class Options, class Send>
ExchangeReply Exchange(const std::string& url, Options& options, Kind kind, Send send) {
    ExchangeLimits* limits = CurrentLimits();
    t_last_held = false;
    if (!limits) {
        t_last_paused = false;
        t_last_unconnected = false;
        ExchangeReply reply = send();
        t_last_timed_out = TimedOut(reply.transfer);
        Record(nullptr, url, reply.transfer);
        return reply;
    }
    const std::string_view path = PathAndQueryOf(url);
    const EndpointGroup group =
        kind == Kind::kOrder ? EndpointGroup::kOrders : limits->rules().groupOf(options.method, path);
    const bool read = kind == Kind::kRead;
    if (std::optional<ExchangeReply> away = TurnedAway(limits, group, read)) return std::move(*away);
    const int cost = limits->rules().weightOf(options.method, path);
    const BudgetTurn turn =
        kind == Kind::kOrder ? limits->budget().TakeOrder(cost) : limits->budget().TakeRead(group, cost);
    // A stop ended the wait: nothing was sent.
    if (turn == BudgetTurn::kStopped) return Stopped();
    // It waited: its signature has aged, and the caller signs it again (LastRequestHeld).
    if (turn == BudgetTurn::kWaited) {
        t_last_held = true;
        ExchangeReply held;
        held.transfer.detail = "held for the request limit";
        return held;
    }
    // A rate-limit pause may have begun while the request waited.
    if (std::optional<ExchangeReply> away = TurnedAway(limits, group, read)) return std::move(*away);
    std::string headers;
    if (!options.responseHeaders) options.responseHeaders = &headers;
    ExchangeReply reply = send();
    t_last_timed_out = TimedOut(reply.transfer);
    Record(limits, url, reply.transfer);
    t_last_unconnected = ConnectionFailed(reply.transfer);
    if (reply.transfer.stage != http::TransferStage::kNeverSent)
        limits->NoteConnection(true);
    else if (t_last_unconnected)
        limits->NoteConnection(false, reply.transfer.connect);
    NoteLimit(*limits, group, url, reply, *options.responseHeaders);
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

bool LastRequestUnconnected() { return t_last_unconnected; }

bool LastRequestHeld() { return t_last_held; }

std::string BinanceProxy() { return platform::GetSettings().binance_proxy; }

std::string LastExchangeFailure(const ExchangeAccount& account) {
    return account.limits ? account.limits->LastFailure() : std::string();
}

}  // namespace exchanges
