// LoopbackServer: cpp-httplib's server on 127.0.0.1 with a recorder, exact-path routes and faults.
#include "tests/fakes/loopback_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace fakes {
namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string FindHeader(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoreCase(key, name)) return value;
    }
    return {};
}

int LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET) {
        return -1;
    }
    return ntohs(address.sin_port);
}

int PeerPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET) {
        return -1;
    }
    return ntohs(address.sin_port);
}

// Cuts the TCP connection that carried `request` without a byte of answer. The server library
// hides the socket, so it is found among the process's descriptors by its two ports.
void CutConnection(const httplib::Request& request, int serverPort) {
    if (request.ssl != nullptr) {
        shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
        return;
    }
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(dir)) continue;
        if (LocalPort(fd) == serverPort && PeerPort(fd) == request.remote_port) {
            shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    closedir(dir);
}

// Cuts every accepted connection of the server, so idle kept-alive ones cannot hold its threads.
void CutAllConnections(int serverPort) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(dir)) continue;
        if (LocalPort(fd) == serverPort && PeerPort(fd) > 0) shutdown(fd, SHUT_RDWR);
    }
    closedir(dir);
}

std::string Gzip(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("gzip");
    }
    std::string out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

constexpr const char* kHtmlErrorPage =
    "<html><head><title>500 Internal Server Error</title></head>"
    "<body><h1>Internal Server Error</h1><p>The server could not answer.</p></body></html>";

const std::set<std::string, std::less<>> kPseudoHeaders = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",
                                                           "LOCAL_PORT"};

}  // namespace

bool RecordedRequest::HasHeader(std::string_view name) const { return HeaderCount(name) > 0; }

std::string RecordedRequest::Header(std::string_view name) const { return FindHeader(headers, name); }

int RecordedRequest::HeaderCount(std::string_view name) const {
    return static_cast<int>(std::count_if(headers.begin(), headers.end(), [&](const auto& header) {
        return EqualsIgnoreCase(header.first, name);
    }));
}

struct LoopbackServer::Impl {
    struct Route {
        Handler handler;
        Fault fault = Fault::kNone;
    };

    Tls tls = Tls::kNone;
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    bool recording = true;
    std::map<std::string, Route, std::less<>> routes;
    std::vector<RecordedRequest> recorded;

    void WaitReleased() {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [this] { return released; });
    }

    static RecordedRequest Record(const httplib::Request& req) {
        RecordedRequest r;
        r.method = req.method;
        r.target = req.target;
        size_t question = req.target.find('?');
        r.path = req.target.substr(0, question);
        r.query = question == std::string::npos ? std::string() : req.target.substr(question + 1);
        for (const auto& [name, value] : req.headers) {
            if (!kPseudoHeaders.contains(name)) r.headers.emplace_back(name, value);
        }
        r.body = req.body;
        r.client_port = req.remote_port;
        return r;
    }

    static void Apply(const Reply& reply, httplib::Response& res) {
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (!reply.content_type.empty()) {
            res.set_content(reply.body, reply.content_type);
        } else {
            res.body = reply.body;
        }
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest request = Record(req);
        Route route;
        bool routed = false;
        {
            std::lock_guard lock(mutex);
            if (recording) recorded.push_back(request);
            auto it = routes.find(request.path);
            if (it != routes.end()) {
                route = it->second;
                routed = true;
            }
        }
        if (!routed) {
            Apply(Reply{.status = 404, .content_type = ""}, res);
            return;
        }
        Reply reply = route.handler ? route.handler(request) : Reply{.body = R"({"status":"ok"})"};
        switch (route.fault) {
            case Fault::kNone:
                Apply(reply, res);
                break;
            case Fault::kCloseWithoutAnswer:
                CutConnection(req, port);
                res.status = 500;
                break;
            case Fault::kEmptyBody:
                reply.status = 200;
                reply.body.clear();
                Apply(reply, res);
                break;
            case Fault::kStall:
                WaitReleased();
                Apply(reply, res);
                break;
            case Fault::kStallBody:
            case Fault::kTruncatedBody:
            case Fault::kHugeLength: {
                if (reply.body.size() < 2) reply.body.assign(1000, 'x');
                res.status = reply.status;
                for (const auto& [name, value] : reply.headers) res.set_header(name, value);
                auto body = std::make_shared<std::string>(reply.body);
                const bool stall = route.fault == Fault::kStallBody;
                const bool huge = route.fault == Fault::kHugeLength;
                res.set_content_provider(huge ? size_t{1} << 40 : body->size(),
                                         reply.content_type.empty() ? "text/plain" : reply.content_type,
                                         [this, body, stall, huge](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (offset == 0) sink.write(body->data(), huge ? body->size() : body->size() / 2);
                                             if (stall) WaitReleased();
                                             return false;  // the rest never comes
                                         });
                break;
            }
            case Fault::kHtmlErrorPage:
                Apply(Reply{.status = 500, .body = kHtmlErrorPage, .content_type = "text/html"}, res);
                break;
            case Fault::kRefuseGzip:
                if (request.Header("Accept-Encoding").find("gzip") != std::string::npos) {
                    Apply(Reply{.status = 406, .body = "gzip refused", .content_type = "text/plain"}, res);
                } else {
                    Apply(reply, res);
                }
                break;
            case Fault::kGzipBody:
                reply.body = Gzip(reply.body);
                reply.headers.emplace_back("Content-Encoding", "gzip");
                Apply(reply, res);
                break;
        }
    }
};

LoopbackServer::LoopbackServer(Tls tls) : m_impl(std::make_unique<Impl>()) {
    // A peer that hangs up mid-answer must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    m_impl->tls = tls;
    if (tls == Tls::kNone) {
        m_impl->server = std::make_unique<httplib::Server>();
    } else {
        const char* name = tls == Tls::kValid       ? "valid"
                           : tls == Tls::kExpired   ? "expired"
                           : tls == Tls::kWrongHost ? "wrong-host"
                                                    : "unknown-ca";
        TestPki::Identity identity = TestPki::Get().identity(name);
        m_impl->server = std::make_unique<httplib::SSLServer>([identity](SSL_CTX& ctx) {
            std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
                BIO_new_mem_buf(identity.cert_pem.data(), static_cast<int>(identity.cert_pem.size())),
                &BIO_free);
            std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
                BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size())),
                &BIO_free);
            X509* cert = PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr);
            EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr);
            bool ok = cert != nullptr && key != nullptr && SSL_CTX_use_certificate(&ctx, cert) == 1 &&
                      SSL_CTX_use_PrivateKey(&ctx, key) == 1;
            X509_free(cert);
            EVP_PKEY_free(key);
            return ok;
        });
    }
    httplib::Server& server = *m_impl->server;
    if (!server.is_valid()) throw std::runtime_error("loopback server: TLS set-up failed");
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(30);
    auto handler = [impl = m_impl.get()](const httplib::Request& req, httplib::Response& res) {
        impl->Handle(req, res);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    m_impl->port = server.bind_to_any_port("127.0.0.1");
    if (m_impl->port <= 0) throw std::runtime_error("loopback server: no port");
    m_impl->listener = std::thread([&server] { server.listen_after_bind(); });
    // stop() only works once the accept loop runs.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    Release();
    m_impl->server->stop();
    CutAllConnections(m_impl->port);
    if (m_impl->listener.joinable()) m_impl->listener.join();
}

int LoopbackServer::port() const { return m_impl->port; }

std::string LoopbackServer::host() const { return "127.0.0.1:" + std::to_string(m_impl->port); }

std::string LoopbackServer::url(std::string_view path_and_query) const {
    return (m_impl->tls == Tls::kNone ? "http://" : "https://") + host() + std::string(path_and_query);
}

void LoopbackServer::On(const std::string& path, Handler handler) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->routes[path].handler = std::move(handler);
}

void LoopbackServer::Set(const std::string& path, Reply reply) {
    On(path, [reply](const RecordedRequest&) { return reply; });
}

void LoopbackServer::SetFault(const std::string& path, Fault fault) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->routes[path].fault = fault;
}

void LoopbackServer::Redirect(const std::string& path, const std::string& location, int status) {
    Set(path, Reply{.status = status, .content_type = "", .headers = {{"Location", location}}});
}

void LoopbackServer::SetRecording(bool on) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->recording = on;
}

void LoopbackServer::Release() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->released = true;
    }
    m_impl->released_cv.notify_all();
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->recorded;
}

RecordedRequest LoopbackServer::last_request() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->recorded.empty() ? RecordedRequest{} : m_impl->recorded.back();
}

size_t LoopbackServer::request_count() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->recorded.size();
}

size_t LoopbackServer::connection_count() const {
    std::lock_guard lock(m_impl->mutex);
    std::set<int> ports;
    for (const RecordedRequest& r : m_impl->recorded) ports.insert(r.client_port);
    return ports.size();
}

void LoopbackServer::ClearRequests() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->recorded.clear();
}

}  // namespace fakes
