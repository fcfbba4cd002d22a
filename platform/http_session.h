// One HTTP/HTTPS exchange over libcurl, with connections kept alive per session.
//
// Stands in for what WinHttp, WinInet and the WinHttp COM object did below the three request
// routines. The layer is deliberately plain: the caller gives the verb, the escaped URL, the exact
// header lines and the body; it gets back the status, the raw header block of the final response
// and the body, or the stage at which the exchange failed.
//
// Fixed policies: HTTP/1.1 only (an HTTP/2 status line has no reason phrase); no proxy is taken
// from the environment; a proxy's CONNECT answer never shows in the headers; HEAD does not wait
// for a body; the body is returned as received (no content decoding); TLS is always verified
// against the system CA bundle plus platform::GetSettings().ca_file, both parsed once per process
// and shared by every connection (TrustStore), each new connection with the files as they are
// then (a session drops its kept connections and TLS sessions once a file changed; see the
// platform README). WinHttp's per-wait time-outs become
// a connect time-out (name resolution, TCP, proxy tunnel and TLS handshake together) and an idle
// time-out (no byte received for that long). A body shorter than announced is a read failure.
//
// A session keeps connections and TLS sessions for reuse; it belongs to one thread at a time.
// Perform never processes events, so a nested request made from an event handler between two
// Performs of the same thread is safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The stage at which an exchange failed.
enum class HttpFailure {
    kNone,        // an answer arrived complete (any status)
    kBadUrl,      // the URL was refused before any connection
    kSetup,       // the transfer could not be set up (out of memory, bad option)
    kConnect,     // resolve, connect, proxy tunnel, TLS handshake or sending the request failed
    kNoResponse,  // the request went out but no complete answer head came back
    kRead,        // the head arrived but the body failed or was cut short
};

// Why a connection could not be made (failure kConnect), as far as the transport can tell.
enum class ConnectFailure {
    kNone,              // no failure, or one after the connection was made
    kRefused,           // the server's port refused the connection
    kUnreachable,       // no route to the server's network or host
    kTimedOut,          // no connection within the connect time-out
    kNameNotFound,      // the server's name could not be looked up
    kProxyRefused,      // the proxy's port refused the connection, or the proxy refused the tunnel
    kProxyUnreachable,  // the proxy could not be reached (no route, no answer, name not found)
    kCertificate,       // the server's certificate is not trusted (chain, host name, dates)
    kTrustFiles,        // the CA files could not be loaded
    kTls,               // the TLS handshake failed otherwise
    kOther,             // anything else (a bad URL, a send error, a stop)
};

struct HttpRequest {
    std::string method = "GET";               // request-line verb
    std::string url{};                        // absolute http:// or https:// URL, already escaped
    std::vector<std::string> headers{};       // "Name: value" lines, sent in this order after Host
    std::optional<std::string> body{};        // sent with Content-Length when present
    std::string proxy{};                      // "host:port"; empty: direct
    std::vector<std::string> proxyHeaders{};  // lines for the proxy only (CONNECT or forwarded
                                              // request), e.g. "Proxy-Authorization: Basic ..."
    std::string serverUser{};                 // Basic credentials, sent when serverUser is not empty
    std::string serverPassword{};             // (as raw bytes; never to another host after a redirect)
    bool followRedirects = true;              // GET and HEAD only, up to 10, never from https
                                              // to http (the redirect is then the answer)
    bool chainCookies = false;                // cookies set by a redirect go to the following hops
    // A request that changes nothing at the peer although its verb is no read (a query sent as a
    // POST): cut short on stop like a GET. Never set for an order.
    bool cutOnStop = false;
    int connectTimeoutMs = 30000;
    int idleTimeoutMs = 30000;  // whole seconds are used (at least 1)
    // Streaming (downloads): when bodySink is set, the body goes to it piece by piece as it
    // arrives instead of into HttpResponse::body. Before the first piece, bodyHead is called once
    // with the status and the raw head of the final response. Either returning false ends the
    // exchange at once (failure kRead). A response without body bytes calls neither.
    std::function<bool(int status, std::string_view head)> bodyHead{};
    std::function<bool(std::string_view piece)> bodySink{};
};

// HttpResponse::detail of a read ended because its thread was asked to stop: no failure of the peer.
inline constexpr const char* kStoppedDetail = "stopped";

struct HttpResponse {
    HttpFailure failure = HttpFailure::kNone;
    std::string detail{};   // libcurl's description of a failure (or kStoppedDetail), for diagnostics only
    ConnectFailure connect = ConnectFailure::kNone;  // failure kConnect: why
    int status = 0;         // of the final response
    std::string headers{};  // raw head of the final response: status line, lines, empty line (CR LF)
    std::string body{};     // every body byte received
};

class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Runs one exchange to its end. Never throws.
    HttpResponse Perform(const HttpRequest& request);

    // Drops every kept connection and TLS session.
    void CloseConnections();

    // The calling thread's session, created on first use and closed when the thread ends.
    static HttpSession& ForThisThread();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
