// The transport calls of the exchange modules and the record of the last failed request.
//
// Every module sends through these: a read gets the answer's bytes ("" when none came), an order
// gets the whole reply with how far its request got. Each failed request (no connection, a TLS
// refusal, a time-out, a cut answer, an HTTP status of 400 or more; not a read ended by a stop)
// becomes the last failure, which the balance label shows as its tooltip; each distinct reason is
// also written once to stderr, so a certificate problem never looks like an idle account.
//
// It is also where an exchange's rate limits are kept, by the limits of the calling thread's
// UsingLimits scope (exchange_limits.h; outside any scope none are kept): an answer over a limit
// pauses the endpoint group of its request (a 418, the whole exchange), and while the pause lasts
// every request of it, read or order, is turned away here before anything is sent. A read waits
// here while the exchange's documented request limit is spent (request_budget.h); an order waits
// only for its order-count limit. The counts the exchange reports in its answers' headers are
// noted. The Send* calls are for orders only. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "client/exchanges/exchange_account.h"
#include "client/http/transfer_report.h"
#include "client/http/win_http_com_request.h"
#include "client/http/win_http_request.h"
#include "client/http/win_inet_request.h"

namespace exchanges {

// One request's reply: the bytes as the exchange sent them and how far the request got.
struct ExchangeReply {
    std::string body;
    http::TransferReport transfer;
    // Turned away unsent because the request's endpoint group is paused after a rate-limit answer:
    // transfer.stage is kNeverSent and transfer.detail the pause's reason (request_pause.h).
    bool paused = false;
};

// "https://" + host + path_and_query.
std::string HttpsUrl(std::string_view host, std::string_view path_and_query);

// HttpRequestWinHttp / HttpRequestWinInet / HttpRequestWinHttpCom with the reply in full.
// `options.report` and `options.responseBytes` are used here and must be null.
ExchangeReply SendWinHttp(const std::string& url, http::WinHttpOptions options);
ExchangeReply SendWinInet(const std::string& url, http::WinInetOptions options);
ExchangeReply SendWinHttpCom(const std::string& url, http::WinHttpComOptions options);

// The same for reads: the reply with the body of a complete answer of any status (an error page
// too); the body is "" when none came or it broke off.
ExchangeReply ReadWinHttp(const std::string& url, http::WinHttpOptions options = {});
ExchangeReply ReadWinInet(const std::string& url, http::WinInetOptions options = {});
ExchangeReply ReadWinHttpCom(const std::string& url, http::WinHttpComOptions options = {});

// The body of a read alone.
std::string WinHttpAnswer(const std::string& url, http::WinHttpOptions options = {});
std::string WinInetAnswer(const std::string& url, http::WinInetOptions options = {});
std::string WinHttpComAnswer(const std::string& url, http::WinHttpComOptions options = {});

// True when the calling thread's last request through these calls was turned away by a pause, so
// a retry loop stops at once instead of waiting for nothing.
bool LastRequestPaused();
// True when the calling thread's last request got no answer within its time-out (the connect or
// the idle time-out), as opposed to one refused or cut at once.
bool LastRequestTimedOut();
// True when the calling thread's last request, keeping its exchange's limits, could not connect:
// the exchange's reads now back off (ExchangeLimits::NoteConnection), so a retry would be turned
// away.
bool LastRequestUnconnected();
// True when the calling thread's last request through these calls waited for the exchange's
// request limit and was not sent: its signature's time stamp has aged, so the caller signs it again
// and sends it at once (read_retries.h, order placement), without counting a try.
bool LastRequestHeld();

// The proxy of every Binance request: platform::GetSettings().binance_proxy ("" direct).
std::string BinanceProxy();

// "host: reason" of the last request to the account's exchange that failed ("" before any failed,
// or when the account keeps no limits). A connection that could not be made is told in the words
// of http/connect_failure_text.h with the transport's sentence after them ("证书验证失败（SSL
// certificate problem: ...）"); other reasons are the transport's ("idle time-out", "Empty reply
// from server"), "HTTP <status>" or a pause's.
std::string LastExchangeFailure(const ExchangeAccount& account);

}  // namespace exchanges
