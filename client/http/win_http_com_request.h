// HttpRequestWinHttpCom: one synchronous HTTP or HTTPS request through a request object, the body
// returned as bytes, with the HTTP status code.
//
// The transport of the OKEX order-state request. It stands in for the "WinHttp.WinHttpRequest.5.1"
// object: WinHttpRequestObject keeps what that object kept between calls (its
// time-outs, its proxy, whether redirects are followed), so a caller that passes its object sees
// its earlier settings in force.
//
// Certificate errors are never ignored (TLS is always verified against
// the system CAs and platform::GetSettings().ca_file); a body cut short gives empty bytes and
// status 0. A string body travels as UTF-8 bytes of the program's text.
#pragma once

#include <string>

#include "client/http/transfer_report.h"

namespace http {

// The request object's settings that outlive one call; a fresh object holds the defaults below.
// The connections themselves belong to the calling thread's session and are reused by every
// request of that thread.
struct WinHttpRequestObject {
    int connectTimeoutMs = 60000;  // resolve and connect
    int receiveTimeoutMs = 30000;  // longest time without data once connected
    std::string proxy{};           // "host:port"; empty: direct
    bool enableRedirects = true;
};

// The optional parameters, in the routine's parameter order; pointers are the caller's variables
// (nullptr: not given).
struct WinHttpComOptions {
    int method = 0;                          // 0 GET, 1 POST, 2 HEAD; others GET
    std::string bodyText{};                  // body when bodyBytes is empty (also GET and HEAD)
    std::string* cookies = nullptr;          // in/out; sent as a Cookie header when not empty;
                                             // given: the merge happens
    std::string* responseCookies = nullptr;  // out
    std::string extraHeaders{};              // header lines joined by CR LF
    std::string* sentHeaders = nullptr;      // out: the header block with the defaults added
                                             // (not written back into extraHeaders)
    std::string* responseHeaders = nullptr;  // out: the response header lines, CR LF separated
    int* status = nullptr;                   // out: HTTP status code, 0 when none
    bool noRedirect = false;
    std::string bodyBytes{};  // when not empty, sent instead of bodyText
    std::string proxy{};      // "host:port"; empty: the object's own setting
    int timeoutSeconds = 0;   // -1: the object's own; below 1: 15 s; else seconds
    std::string proxyUser{};
    std::string proxyPassword{};
    int proxyAuthorization = 1;                     // 1: send proxy user and password as Basic
    WinHttpRequestObject* requestObject = nullptr;  // the caller's object instead of a new one
    bool mergeCookies = true;
    TransferReport* report = nullptr;  // out: how far the request got
};

// Returns the body bytes exactly as received; empty bytes on any failure. Never throws; processes
// no events while it runs.
std::string HttpRequestWinHttpCom(const std::string& url, const WinHttpComOptions& options = {});

}  // namespace http
