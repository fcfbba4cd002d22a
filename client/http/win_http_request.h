// HttpRequestWinHttp: one synchronous HTTP or HTTPS request, the body returned as text.
//
// The transport of the exchanges' public and Binance/FCoin requests, the symbol lists and the SMS
// notice. It stands in for the WinHttp sequence on the shared libcurl layer
// (platform/http_session): the stages, the default request headers, the numbered failure texts
// "700 ..." to "713 ..." and the out-arguments behave as before; connections are kept alive and
// reused between requests of the same thread.
//
// Texts are the program's UTF-8. On the wire the url, header lines and body travel as their GBK
// bytes; the answer body is taken as GBK text (an HTML page that declares another charset in a
// <meta> tag within its first 1024 bytes is decoded from that charset instead). TLS is always
// verified (system CAs plus platform::GetSettings().ca_file). Nothing here retries: callers do.
#pragma once

#include <string>

#include "client/http/transfer_report.h"

namespace http {

// The optional parameters, in the routine's parameter order. Pointers are the caller's variables
// that the routine writes; nullptr means "not given". Use designated initialisers:
//   HttpRequestWinHttp(url, {.method = 1, .body = json, .extraHeaders = "Content-Type: application/json"})
struct WinHttpOptions {
    int method = 0;                          // 0 GET, 1 POST, 2 HEAD, 3 PUT; anything else GET
    std::string body{};                      // also sent for GET when not empty
    std::string* cookies = nullptr;          // in/out; given (even empty) keeps cookie handling on
                                             // within the request and lets the merge happen
    std::string* responseCookies = nullptr;  // out: "a=1; b=2" set by the answer
    std::string extraHeaders{};              // header lines joined by CR LF, no trailing CR LF
    std::string* responseHeaders = nullptr;  // out: raw header block of the final response
    bool noRedirect = false;
    std::string serverUser{};  // Basic credentials for the server (both needed)
    std::string serverPassword{};
    std::string proxy{};      // "host:port"; empty: direct (never the environment's)
    std::string proxyUser{};  // Basic credentials for the proxy (both needed)
    std::string proxyPassword{};
    int timeoutSeconds = 0;                 // below 1: the settings' request_timeout_ms (30 s)
    std::string* redirectTarget = nullptr;  // out: value of a "Location: " line
    std::string* statusText = nullptr;      // out: "200 OK" or one of the failure texts
    std::string* responseBytes = nullptr;   // out: every body byte received
    bool mergeCookies = true;
    TransferReport* report = nullptr;  // out: how far the request got
    // False when the caller reads the body from responseBytes alone: the bytes are moved there as
    // they came and no text is made of them (the result is then always empty).
    bool bodyAsText = true;
};

// The failure texts written to statusText, one per stage (there is no 706).
inline constexpr const char* kWinHttpUnsupported = "700 当前系统不支持WinHttp服务!";
inline constexpr const char* kWinHttpBadUrl = "701 解析URL地址失败!";
inline constexpr const char* kWinHttpSessionFailed = "702 创建WinHttp会话失败!";
inline constexpr const char* kWinHttpConnectionFailed = "703 创建WinHttp连接失败!";
inline constexpr const char* kWinHttpRequestFailed = "704 创建WinHttp请求失败!";
inline constexpr const char* kWinHttpTimeoutFailed = "705 设置超时时间失败!";
inline constexpr const char* kWinHttpCredentialsFailed = "707 设置代理凭证失败!";
inline constexpr const char* kWinHttpCookiesFailed = "708 禁止自动设置Cookies失败!";
inline constexpr const char* kWinHttpRedirectFailed = "709 重定向设置失败!";
inline constexpr const char* kWinHttpHeadersFailed = "710 设置协议头失败!";
inline constexpr const char* kWinHttpSendFailed = "711 发送请求失败!";
inline constexpr const char* kWinHttpNoResponse = "712 服务器未响应!";
inline constexpr const char* kWinHttpReadFailed = "713 读取数据失败!";

// Sends the request and returns the body text up to its first zero byte; the empty text on any
// failure (statusText then holds the failing stage's text and later out-arguments stay
// unwritten). An HTTP error status is no failure: its page is returned. A body cut short is a
// failure ("713 ..."). On the UI thread, pending events are processed between stages, never
// during the transfer itself. Never throws.
std::string HttpRequestWinHttp(const std::string& url, const WinHttpOptions& options = {});

}  // namespace http
