// Transport calls of the exchange modules and the last-failure record. See exchange_transport.h.
#include "client/exchanges/exchange_transport.h"

#include <cstdio>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/limit_rules.h"
#include "client/exchanges/order_error_log.h"
#include "client/http/connect_failure_text.h"
#include "platform/http_session.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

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

// A failed request becomes the last failure; the first of its reason is written to stderr. An
// answer the module reads as a documented one is no failure.
void Record(ExchangeLimits& limits, const ExchangeRequest& request, const ExchangeReply& reply) {
    const http::TransferReport& transfer = reply.transfer;
    std::string reason;
    // A read ended by a stop (the client closing) says nothing about the exchange.
    if (transfer.detail == platform::kStoppedDetail) return;
    if (transfer.stage != http::TransferStage::kAnswered) {
        // A connection that could not be made in the words every window uses, the transport's
        // sentence after them.
        reason = http::ConnectFailureText(transfer.connect, transfer.detail);
        if (reason.empty()) reason = "no answer";
    } else if (transfer.status >= 400) {
        if (request.documentedError && request.documentedError(transfer.status, reply.body)) return;
        reason = "HTTP " + std::to_string(transfer.status);
    } else {
        return;
    }
    const std::string line = std::string(HostOf(request.url)) + ": " + reason;
    if (limits.RecordFailure(line))
        std::fprintf(stderr, "vantorel: exchange request failed: %s\n", line.c_str());
}

// A request that never left because its connection could not be made (not a stop or a bad URL).
bool ConnectionFailed(const http::TransferReport& transfer) {
    return transfer.connect != platform::ConnectFailure::kNone && transfer.connect != platform::ConnectFailure::kOther;
}

// The reply of a request that is not sent, with its reason.
ExchangeReply TurnedAway(std::string reason) {
    ExchangeReply reply;
    reply.paused = true;
    reply.transfer.stage = http::TransferStage::kNeverSent;
    reply.transfer.detail = std::move(reason);
    return reply;
}

// A request its caller got wrong: not sent, and said on stderr, for it is a fault of this program.
ExchangeReply Refused(const char* reason, std::string_view url) {
    std::fprintf(stderr, "vantorel: exchange request not sent (%s): %s\n", reason,
                 std::string(HostOf(url)).c_str());
    return TurnedAway(reason);
}

// Why a request of `group` is turned away now: its group or the exchange is paused, or (a read)
// connections to the exchange back off after failures; "" when it may go.
std::string TurnAwayReason(ExchangeLimits& limits, EndpointGroup group, bool read) {
    std::string reason = limits.PauseReason(group);
    if (reason.empty() && read) reason = limits.UnreachableReason();
    return reason;
}

// What an answer says of the exchange's rate limits. A limit answer pauses what its scope says
// and becomes the last failure; one to report is also written to stderr and the error log. The
// counts the exchange reports are noted. No answer says nothing of the limits.
void NoteLimit(ExchangeLimits& limits, EndpointGroup group, std::string_view url, const ExchangeReply& reply,
               const std::string& headers) {
    if (reply.transfer.stage != http::TransferStage::kAnswered) return;
    limits.budget().NoteCounts(headers);
    const int status = reply.transfer.status;
    const LimitScope scope = limits.rules().limitAnswer(status, reply.body);
    const bool limited = scope != LimitScope::kNone;
    const LimitNote note =
        limits.NoteAnswer(group, scope, limited ? RetryAfterSeconds(headers) : std::nullopt);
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

// Whether a request places an order or reads (what an order waits for: request_budget.h).
enum class Kind { kOrder, kRead };

ExchangeReply Stopped() {
    ExchangeReply stopped;
    stopped.transfer.detail = platform::kStoppedDetail;
    return stopped;
}

// Sends a request that may go now through its routine, with its answer's headers in `headers`.
ExchangeReply SendNow(ExchangeRequest& request, std::string& headers) {
    return std::visit(
        [&](auto& options) {
            using Options = std::decay_t<decltype(options)>;
            ExchangeReply reply;
            if (!options.responseHeaders) options.responseHeaders = &headers;
            options.report = &reply.transfer;
            if constexpr (std::is_same_v<Options, http::WinHttpOptions>) {
                // The body text of HttpRequestWinHttp is decoded as GBK; the exchanges answer
                // UTF-8, so the raw bytes are the answer, and no text is made of them.
                options.responseBytes = &reply.body;
                options.bodyAsText = false;
                http::HttpRequestWinHttp(request.url, options);
                if (reply.transfer.stage != http::TransferStage::kAnswered) reply.body.clear();
            } else if constexpr (std::is_same_v<Options, http::WinInetOptions>) {
                reply.body = http::HttpRequestWinInet(request.url, options);
            } else {
                reply.body = http::HttpRequestWinHttpCom(request.url, options);
            }
            if (options.responseHeaders != &headers) headers = *options.responseHeaders;
            return reply;
        },
        request.options);
}

int MethodOf(const ExchangeRequest& request) {
    return std::visit([](const auto& options) { return options.method; }, request.options);
}

// One request of any routine for `account`: turned away while its group is paused; waits for the
// exchange's request budget, signed again after each wait; then sent, its answer read for the
// exchange's limits and counts.
ExchangeReply Exchange(const ExchangeAccount& account, Kind kind, const SignRequest& sign) {
    ExchangeLimits* limits = account.limits;
    if (!limits || limits->exchange() != account.exchange) return Refused(kNoLimitsText, sign().url);
    const bool read = kind == Kind::kRead;
    bool held = false;
    for (;;) {
        ExchangeRequest request = sign();
        const EndpointRule* rule =
            FindEndpointRule(limits->rules(), MethodOf(request), PathAndQueryOf(request.url));
        if (!rule) return Refused(kNoEndpointRuleText, request.url);
        if (std::string reason = TurnAwayReason(*limits, rule->group, read); !reason.empty())
            return TurnedAway(std::move(reason));
        uint64_t ticket = 0;
        const BudgetTurn turn = read ? limits->budget().TakeRead(rule->group, rule->weight, &ticket)
                                     : limits->budget().TakeOrder(rule->weight, &ticket);
        // A stop ended the wait: nothing was sent.
        if (turn == BudgetTurn::kStopped) return Stopped();
        // It waited: its signature has aged, and it is signed again and asks again (a rate-limit
        // pause may have begun meanwhile).
        if (turn == BudgetTurn::kWaited) {
            held = true;
            continue;
        }
        std::string headers;
        ExchangeReply reply = SendNow(request, headers);
        // It reached the exchange by now at the latest: counted from here.
        limits->budget().Answered(ticket);
        reply.held = held;
        reply.timedOut = TimedOut(reply.transfer);
        Record(*limits, request, reply);
        reply.unconnected = ConnectionFailed(reply.transfer);
        if (reply.transfer.stage != http::TransferStage::kNeverSent)
            limits->NoteConnection(true);
        else if (reply.unconnected)
            limits->NoteConnection(false, reply.transfer.connect);
        NoteLimit(*limits, rule->group, request.url, reply, headers);
        return reply;
    }
}

ExchangeReply CompleteOnly(ExchangeReply reply) {
    if (reply.transfer.stage != http::TransferStage::kAnswered) reply.body.clear();
    return reply;
}

}  // namespace

std::string HttpsUrl(std::string_view host, std::string_view path_and_query) {
    std::string url = "https://";
    url += host;
    url += path_and_query;
    return url;
}

ExchangeReply ReadExchange(const ExchangeAccount& account, const SignRequest& sign) {
    return CompleteOnly(Exchange(account, Kind::kRead, sign));
}

ExchangeReply ReadExchange(const ExchangeAccount& account, ExchangeRequest request) {
    return ReadExchange(account, [&request] { return request; });
}

ExchangeReply SendOrderRequest(const ExchangeAccount& account, const SignRequest& sign) {
    return Exchange(account, Kind::kOrder, sign);
}

std::string BinanceProxy() { return platform::GetSettings().binance_proxy; }

std::string LastExchangeFailure(const ExchangeAccount& account) {
    return account.limits ? account.limits->LastFailure() : std::string();
}

}  // namespace exchanges
