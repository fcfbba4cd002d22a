// UpdaterHttpRequestWinHttpCom: the updater's one routine for a query to the update server (the
// update list, the self-update query, the release notes).
//
// One synchronous exchange on the calling thread's connection session. The caller's header lines
// go first, then the defaults each line is missing (Accept, Referer = the address,
// Accept-Language, User-Agent, and Content-Type for a POST). Redirects are followed. TLS is
// verified like every request of the programs. The routine gives back the body bytes as
// received, and empty bytes when no complete answer came. Every query changes nothing on the
// server, so one in flight is cut short when its thread is asked to stop (the updater's end).
#pragma once

#include <cstddef>
#include <string>

#include "platform/http_session.h"

namespace updater {

struct UpdaterRequestOptions {
    // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; others GET.
    int method = 0;
    std::string bodyText{};
    // Request header lines separated by CR LF ("Name: value").
    std::string headerText{};
    std::string* sentHeaders = nullptr;      // out: headerText with the defaults appended
    std::string* responseHeaders = nullptr;  // out: the response header lines ("Set-Cookie" so spelt)
    int* status = nullptr;                   // out: the HTTP status, 0 without an answer
    bool noRedirect = false;
    // -1: no limit is set (connect 60 s, idle 30 s); below 1: 15 s; else seconds, for connecting
    // and for each wait for data.
    int timeoutSeconds = 0;
    // Above 0: an answer whose body (announced or received) grows past this many bytes is cut off
    // as it arrives and counts as no answer, with *tooLarge set.
    size_t maxBodyBytes = 0;
    bool* tooLarge = nullptr;
    // out: how the exchange failed (kNone when an answer came complete) and why: a connection that
    // could not be made in the words of http/connect_failure_text.h ("连接被拒绝（...）"), else the
    // transport's sentence.
    platform::HttpFailure* failure = nullptr;
    std::string* failureReason = nullptr;
};

// The User-Agent line every query of the updater carries.
inline constexpr const char* kUpdaterUserAgentLine =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/45.0.2454.101 Safari/537.36";

// Never throws; processes no events while it runs. Ends at once (empty bytes) when the calling
// thread is asked to stop.
std::string UpdaterHttpRequestWinHttpCom(const std::string& address,
                                         const UpdaterRequestOptions& options = {});

// The caller's header text with the defaults appended, each only when the text holds its name
// nowhere (a search in letter case).
std::string AddUpdaterDefaultHeaders(std::string headerText, const std::string& address, bool post);

}  // namespace updater
