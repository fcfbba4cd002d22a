// The transport of the exchange modules: every request an exchange module makes, and the record of
// the last failed request.
//
// A module hands over its request with the account it is made for and the signing that makes it
// (SignRequest); the transport keeps the limits of the account's exchange (ExchangeLimits, handed
// with the account): a request whose endpoint group is paused after a limit answer (a ban, or a
// limit of all the exchange's requests: every request of it) is turned away before anything is
// sent; a request the exchange's request budget holds waits here for its turn (what it waits for:
// request_budget.h), is signed again with a fresh time stamp and goes, so no caller has to send it
// again; the answer is read for the exchange's limit answers and Retry-After, and for the counts it
// reports in its headers. What became of the request (turned away, held, timed out, not connected)
// comes back in the reply. A request without its exchange's limits, or to an endpoint its module
// names no rule for (limit_rules.h), is not sent: that is an error of its caller.
//
// Each failed request (no connection, a TLS refusal, a time-out, a cut answer, an HTTP status of 400
// or more that is none of the exchange's documented answers; not a request ended by a stop)
// becomes the last failure, which the balance label shows as its tooltip; each distinct reason is
// also written once to stderr, so a certificate problem never looks like an idle account. Any
// thread; a request and its waits run on the calling thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "client/exchanges/exchange_account.h"
#include "client/http/transfer_report.h"
#include "client/http/win_http_com_request.h"
#include "client/http/win_http_request.h"
#include "client/http/win_inet_request.h"

namespace exchanges {

// The reasons of a request that is not sent because its caller got it wrong.
inline constexpr const char* kNoLimitsText = "请求未带交易所的频率限制，未发送";
inline constexpr const char* kNoEndpointRuleText = "请求的接口没有频率限制规则，未发送";

// One request as a module makes it: its URL and the options of the routine that sends it
// (HttpRequestWinHttp, HttpRequestWinInet or HttpRequestWinHttpCom). The options' out-arguments
// `report` and `responseBytes` are the transport's and must be null.
struct ExchangeRequest {
    std::string url;
    std::variant<http::WinHttpOptions, http::WinInetOptions, http::WinHttpComOptions> options;
    // True for an answer of HTTP status 400 or more that the module reads as one of the exchange's
    // documented answers (Binance's "no such order"): no failed request. nullptr: none is.
    bool (*documentedError)(int status, std::string_view body) = nullptr;
};

// Makes the request and signs it now. Called again when the request waited for its turn, so it
// leaves with a fresh time stamp; it sends nothing itself.
using SignRequest = std::function<ExchangeRequest()>;

// One request's reply: the bytes as the exchange sent them, how far the request got and what
// became of it here.
struct ExchangeReply {
    std::string body;
    http::TransferReport transfer;
    // Turned away unsent (transfer.stage kNeverSent, transfer.detail the reason): its endpoint
    // group or its exchange is paused after a rate-limit answer (request_pause.h), the exchange's
    // reads back off after connections that failed, or its caller gave no limits or an endpoint
    // without a rule. The same request would be turned away again now.
    bool paused = false;
    // It waited for its turn under the exchange's request limits, and was signed again.
    bool held = false;
    // It got no answer within its time-out (the connect or the idle one), as opposed to one
    // refused or cut at once.
    bool timedOut = false;
    // Its connection could not be made: the exchange's reads now back off
    // (ExchangeLimits::NoteConnection), so a read tried again would be turned away.
    bool unconnected = false;
};

// "https://" + host + path_and_query.
std::string HttpsUrl(std::string_view host, std::string_view path_and_query);

// A read for `account`: the reply with the body of a complete answer of any status (an error page
// too); the body is "" when none came or it broke off.
ExchangeReply ReadExchange(const ExchangeAccount& account, const SignRequest& sign);
// The same for a request that carries no signature.
ExchangeReply ReadExchange(const ExchangeAccount& account, ExchangeRequest request);
// An order for `account`, sent once: the whole reply (a cut answer's bytes in transfer.received).
ExchangeReply SendOrderRequest(const ExchangeAccount& account, const SignRequest& sign);

// The proxy of every Binance request: platform::GetSettings().binance_proxy ("" direct).
std::string BinanceProxy();

// "host: reason" of the last request to the account's exchange that failed ("" before any failed,
// or when the account keeps no limits). A connection that could not be made is told in the words
// of http/connect_failure_text.h with the transport's sentence after them ("证书验证失败（SSL
// certificate problem: ...）"); other reasons are the transport's ("idle time-out", "Empty reply
// from server"), "HTTP <status>" or a pause's.
std::string LastExchangeFailure(const ExchangeAccount& account);

}  // namespace exchanges
