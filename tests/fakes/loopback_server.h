// Loopback peers for network tests: HTTP and HTTPS servers on 127.0.0.1, a recording proxy, and a
// test CA with its certificates, all made at test time. No test reaches the internet.
//
// LoopbackServer (cpp-httplib underneath) listens on an ephemeral port of 127.0.0.1, records every
// request it receives (method, path and query, headers, body, client port) and answers by exact
// path: a fixed Reply, a Handler, a redirect, or one of the Fault modes below. Unrouted paths get
// 404 with an empty body. The reason phrase is always the standard one of the status. A GET's body
// is not read by the server (the proxy records it). A fake peer of a later issue (an exchange, the SMS
// gateway, the update server) is a small class that owns a LoopbackServer and registers its paths:
//
//     class FakeGateway {
//     public:
//         FakeGateway() { m_server.On("/sms/v2/std/single_send", [this](const fakes::RecordedRequest& r) {
//             return fakes::Reply{.body = R"({"result":0})"}; }); }
//         std::string host() const { return m_server.host(); }   // for platform::MutableSettings()
//     private:
//         fakes::LoopbackServer m_server;
//     };
//
// HTTPS servers present a certificate of the test CA (TestPki); a test trusts it by setting
// platform::MutableSettings().ca_file = fakes::TestPki::Get().ca_file() (TrustTestCa does that
// and restores the old value). Tls::kExpired, kWrongHost and kUnknownCa serve certificates that
// every verifying client must refuse.
//
// RecordingProxy is an HTTP proxy on 127.0.0.1: it tunnels CONNECT and forwards absolute-form
// requests to the (loopback) origin, and records the request head of each (method, target,
// headers). It can demand Basic credentials (407 otherwise) or refuse every request.
//
// All classes are thread-safe; handlers run on the server's threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakes {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The test certificate authority and the server certificates, generated once per process into a
// temporary folder that is removed at exit.
class TestPki {
public:
    static const TestPki& Get();
    // PEM file of the test CA (the one to trust).
    const std::string& ca_file() const { return m_ca_file; }
    // PEM file of a second CA that signs the kUnknownCa certificate (never trusted).
    const std::string& other_ca_file() const { return m_other_ca_file; }
    // PEM texts of a server certificate and its key: "valid" (127.0.0.1 and localhost, by the
    // test CA), "expired", "wrong-host" (names only wrong.example) or "unknown-ca".
    struct Identity {
        std::string cert_pem{};
        std::string key_pem{};
    };
    const Identity& identity(std::string_view name) const;

    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;
    ~TestPki();

private:
    TestPki();
    std::string m_dir;
    std::string m_ca_file;
    std::string m_other_ca_file;
    std::vector<std::pair<std::string, Identity>> m_identities;
};

// Sets platform::MutableSettings().ca_file to the test CA for its lifetime.
class TrustTestCa {
public:
    TrustTestCa();
    ~TrustTestCa();
    TrustTestCa(const TrustTestCa&) = delete;
    TrustTestCa& operator=(const TrustTestCa&) = delete;

private:
    std::string m_previous;
};

struct RecordedRequest {
    std::string method{};
    std::string target{};  // path and query as sent
    std::string path{};    // without the query
    std::string query{};   // after "?", empty when none
    HeaderList headers{};  // names as sent; repeated names kept (grouped by name)
    std::string body{};
    int client_port = 0;  // differs per TCP connection

    bool HasHeader(std::string_view name) const;      // name: any letter case
    std::string Header(std::string_view name) const;  // first value, "" when absent
    int HeaderCount(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::string body{};
    std::string content_type = "application/json";
    HeaderList headers{};  // extra headers (Set-Cookie, Location, ...)
};

enum class Fault {
    kNone,
    kCloseWithoutAnswer,  // the connection is closed before any byte of an answer
    kEmptyBody,           // 200 with an empty body
    kStall,               // no answer at all until Release() or the server's end
    kStallBody,           // the head and half the body of the route's reply, then nothing until Release()
    kHtmlErrorPage,       // 500 with a small HTML page
    kTruncatedBody,       // announces the route's reply length, sends half of it, closes
    kHugeLength,          // announces a length of a terabyte, sends the route's reply, closes
    kRefuseGzip,          // 406 when Accept-Encoding offers gzip, else the route's reply
    kGzipBody,            // the route's reply gzip-compressed, with Content-Encoding: gzip
};

using Handler = std::function<Reply(const RecordedRequest&)>;

enum class Tls { kNone, kValid, kExpired, kWrongHost, kUnknownCa };

class LoopbackServer {
public:
    explicit LoopbackServer(Tls tls = Tls::kNone);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const;
    // "127.0.0.1:<port>", the form the settings' hosts take.
    std::string host() const;
    // "http://127.0.0.1:<port>" or "https://..." followed by path_and_query.
    std::string url(std::string_view path_and_query = "/") const;

    // Routes by exact path (the query is not part of it), for every method; a later call for the
    // same path replaces the earlier route. A fault applies on top of the route's reply.
    void On(const std::string& path, Handler handler);
    void Set(const std::string& path, Reply reply);
    void SetFault(const std::string& path, Fault fault);
    // path answers `status` with "Location: <location>" (a chain is several of these).
    void Redirect(const std::string& path, const std::string& location, int status = 302);

    // Ends every kStall and kStallBody in progress and lets later ones pass at once.
    void Release();

    // Recording is on from the start; benchmarks switch it off so the fake's own bookkeeping
    // does not weigh on the figures (requests() then stays empty).
    void SetRecording(bool on);

    std::vector<RecordedRequest> requests() const;
    RecordedRequest last_request() const;  // empty record when none
    size_t request_count() const;
    // Distinct TCP connections that carried the recorded requests.
    size_t connection_count() const;
    void ClearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class RecordingProxy {
public:
    RecordingProxy();
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    int port() const;
    std::string address() const;  // "127.0.0.1:<port>"

    struct Entry {
        std::string method{};  // "CONNECT", "GET", ...
        std::string target{};  // "127.0.0.1:8443" for CONNECT, the absolute URL otherwise
        HeaderList headers{};
        std::string body{};  // of a forwarded request (by its Content-Length)
        bool HasHeader(std::string_view name) const;
        std::string Header(std::string_view name) const;
    };
    std::vector<Entry> requests() const;
    void ClearRequests();

    // Answers 407 unless the request carries "Proxy-Authorization: Basic base64(user:password)".
    void RequireBasicAuth(const std::string& user, const std::string& password);
    // Answers 403 to every request.
    void RefuseAll(bool refuse);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace fakes
