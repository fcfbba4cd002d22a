// HttpRequestWinInet: one synchronous HTTP or HTTPS request, the body returned as bytes.
//
// The transport of the OKEX requests and the signed Huobi requests. It stands in for the WinInet
// sequence on the shared libcurl layer (platform/http_session): the URL is taken
// apart with GetUrlHost/GetUrlPort/GetUrlPath, the caller's header lines are completed with the
// defaults and sent as built, and the raw response header block is handed back.
//
// Requests carry the settings' request time-out (request_timeout_ms, 30 s: connect, and no data
// for that long) so a silent server cannot hang the caller; TLS is always verified; a body cut short
// gives empty bytes, never a partial body. WinInet's process-wide cookie store and cache are not
// reproduced: every answer comes from the network and only the cookies of the caller travel.
// Texts are the program's UTF-8 and go on the wire as their GBK bytes.
#pragma once

#include <string>

#include "client/http/transfer_report.h"

namespace http {

// The optional parameters, in the routine's parameter order; pointers are the caller's variables
// (nullptr: not given).
struct WinInetOptions {
    int method = 0;                          // 0 GET, 1 POST, 2 HEAD; others GET
    std::string bodyText{};                  // body of POST/HEAD when bodyBytes is empty
    std::string* cookies = nullptr;          // in/out; given (even empty) turns automatic
                                             // cookie handling off and lets the merge happen
    std::string* responseCookies = nullptr;  // out
    std::string extraHeaders{};              // header lines joined by CR LF
    std::string* sentHeaders = nullptr;      // out: the complete header block that was sent
                                             // (not written back into extraHeaders)
    std::string* responseHeaders = nullptr;  // out: raw block; 5000 spaces when none or too long
    bool noRedirect = false;
    std::string bodyBytes{};          // body as bytes, sent as they are
    std::string* sentBody = nullptr;  // out: the body bytes sent (POST/HEAD)
    std::string proxy{};              // "host:port"; empty: direct
    bool mergeCookies = true;
    TransferReport* report = nullptr;  // out: how far the request got
};

// Returns the body bytes exactly as received; empty bytes on any failure. Never throws; processes
// no events while it runs.
std::string HttpRequestWinInet(const std::string& url, const WinInetOptions& options = {});

}  // namespace http
