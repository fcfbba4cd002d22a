// The libcurl layer under the request routines: one easy transfer per exchange, connections, TLS
// sessions and name lookups shared per session through a curl share object, and one certificate
// store for every connection of the process.
#include "platform/http_session.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/http_session_trust.h"
#include "platform/message_pump.h"
#include "platform/settings.h"

namespace platform {
namespace {

constexpr long kMaxRedirects = 10;

// libcurl is loaded with the first request, not at the program's start: it brings some thirty
// libraries (TLS, HTTP/2, SSH, LDAP, Kerberos and more) that a start without a linked account
// never needs. Calls go through this table; the soname is the one the program was built against.
struct CurlLibrary {
    std::string error;  // why it could not be loaded; empty once it is
    CURLcode (*global_init)(long flags) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...) = nullptr;
    CURLcode (*easy_perform)(CURL* easy) = nullptr;
    void (*easy_reset)(CURL* easy) = nullptr;
    void (*easy_cleanup)(CURL* easy) = nullptr;
    const char* (*easy_strerror)(CURLcode code) = nullptr;
    CURLSH* (*share_init)() = nullptr;
    CURLSHcode (*share_setopt)(CURLSH* share, CURLSHoption option, ...) = nullptr;
    CURLSHcode (*share_cleanup)(CURLSH* share) = nullptr;
    curl_slist* (*slist_append)(curl_slist* list, const char* line) = nullptr;
    void (*slist_free_all)(curl_slist* list) = nullptr;
    // From the OpenSSL that libcurl itself loaded (libssl is not needed before the first request).
    long (*ssl_ctx_ctrl)(void* sslContext, int command, long number, void* pointer) = nullptr;
    // The CA bundle libcurl was built to trust: the system's.
    std::string systemBundle;

    bool loaded() const { return error.empty(); }
};

const CurlLibrary& Curl() {
    static const CurlLibrary library = [] {
        CurlLibrary lib;
        constexpr const char* kSoname = "libcurl.so.4";
        void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            lib.error = why != nullptr ? why : kSoname;
            return lib;
        }
        bool complete = true;
        const auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            if (function == nullptr && complete) {
                complete = false;
                lib.error = std::string(kSoname) + " has no " + name;
            }
        };
        bind(lib.global_init, "curl_global_init");
        bind(lib.easy_init, "curl_easy_init");
        bind(lib.easy_setopt, "curl_easy_setopt");
        bind(lib.easy_getinfo, "curl_easy_getinfo");
        bind(lib.easy_perform, "curl_easy_perform");
        bind(lib.easy_reset, "curl_easy_reset");
        bind(lib.easy_cleanup, "curl_easy_cleanup");
        bind(lib.easy_strerror, "curl_easy_strerror");
        bind(lib.share_init, "curl_share_init");
        bind(lib.share_setopt, "curl_share_setopt");
        bind(lib.share_cleanup, "curl_share_cleanup");
        bind(lib.slist_append, "curl_slist_append");
        bind(lib.slist_free_all, "curl_slist_free_all");
        bind(lib.ssl_ctx_ctrl, "SSL_CTX_ctrl");
        if (complete && lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) lib.error = "curl_global_init failed";
        if (lib.loaded()) {
            if (CURL* easy = lib.easy_init()) {
                const char* bundle = nullptr;
                if (lib.easy_getinfo(easy, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle != nullptr)
                    lib.systemBundle = bundle;
                lib.easy_cleanup(easy);
            }
            if (lib.systemBundle.empty()) lib.systemBundle = X509_get_default_cert_file();
        }
        return lib;
    }();
    return library;
}

using Clock = std::chrono::steady_clock;

// What a new TLS connection of one exchange trusts.
struct Trust {
    TrustFiles files;
    std::string error;  // why the store could not be had
};

// Called by libcurl for each new TLS connection, before its handshake: the connection verifies
// the server with the process's store instead of reading the CA files itself.
//
// The store goes in as the context's verify store, which OpenSSL prefers to the context's own
// certificate store when it checks the server's chain, and which libcurl never touches. The own
// store stays the fresh empty one of the context: libcurl 7.88 sets it up after this callback (it
// sets flags on it and, with a CA cache, swaps in the store the transfer object saw first), so a
// shared store put there would be written to by every handshaking thread and outlived by an
// older one.
CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
    auto* trust = static_cast<Trust*>(user);
    X509_STORE* store = TrustStore::ForProcess().Acquire(trust->files, &trust->error);
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    // SSL_CTX_set1_verify_cert_store: the context takes its own reference.
    const long set = Curl().ssl_ctx_ctrl(sslContext, SSL_CTRL_SET_VERIFY_CERT_STORE, 1, store);
    X509_STORE_free(store);
    if (set != 1) {
        trust->error = "cannot set the certificate store";
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

// The largest announced body length a buffer is made for before the body arrives.
constexpr curl_off_t kMaxReservedBody = 32 * 1024 * 1024;

// What the callbacks see of the transfer in progress.
struct Transfer {
    CURL* easy = nullptr;
    std::string head;  // head of the latest response
    bool headComplete = false;
    std::string body;
    Clock::duration idleLimit{};
    Clock::time_point lastActivity = Clock::now();
    curl_off_t uploaded = 0;
    bool idleTimedOut = false;
    bool abortOnStop = false;  // a read ends when its thread is asked to stop
    bool stopped = false;
    const HttpRequest* streaming = nullptr;  // the request whose bodySink takes the body
    bool headGiven = false;
};

// Ends a connected transfer that has received nothing for the idle time-out (libcurl's own
// low-speed check averages over several seconds and would let a stalled body run on).
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->abortOnStop && StopRequested()) {
        transfer->stopped = true;
        return 1;
    }
    const Clock::time_point now = Clock::now();
    curl_off_t pretransfer = 0;
    Curl().easy_getinfo(transfer->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer == 0 || ulnow != transfer->uploaded) {
        // Still connecting (the connect time-out governs that), or still sending.
        transfer->uploaded = ulnow;
        transfer->lastActivity = now;
        return 0;
    }
    if (now - transfer->lastActivity > transfer->idleLimit) {
        transfer->idleTimedOut = true;
        return 1;
    }
    return 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastActivity = Clock::now();
    const size_t length = size * count;
    std::string_view line(data, length);
    // Every response (a 100 Continue, each redirect) starts with its status line; only the last
    // one's head is kept.
    if (line.starts_with("HTTP/")) {
        transfer->head.clear();
        transfer->headComplete = false;
    }
    transfer->head.append(line);
    if (line == "\r\n" || line == "\n") transfer->headComplete = true;
    return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastActivity = Clock::now();
    const size_t length = size * count;
    if (const HttpRequest* request = transfer->streaming) {
        if (!transfer->headGiven) {
            transfer->headGiven = true;
            long status = 0;
            Curl().easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
            if (request->bodyHead && !request->bodyHead(static_cast<int>(status), transfer->head)) return 0;
        }
        return request->bodySink(std::string_view(data, length)) ? length : 0;
    }
    if (transfer->body.empty()) {
        // An answer that announces its length gets its buffer once instead of growing into it
        // (a length beyond any answer's is not believed).
        curl_off_t announced = -1;
        if (Curl().easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0 && announced <= kMaxReservedBody)
            transfer->body.reserve(static_cast<size_t>(announced));
    }
    transfer->body.append(data, length);
    return length;
}

// How a libcurl result maps onto the stages of the request routines. Codes not listed are
// placed by how far the exchange got: no connection yet -> kConnect, a complete head -> kRead,
// otherwise kNoResponse.
//
//   curl result                                              stage
//   URL_MALFORMAT, UNSUPPORTED_PROTOCOL                       kBadUrl
//   OUT_OF_MEMORY, FAILED_INIT, BAD_FUNCTION_ARGUMENT,
//     UNKNOWN_OPTION, NOT_BUILT_IN                            kSetup
//   COULDNT_RESOLVE_PROXY, COULDNT_RESOLVE_HOST,
//     COULDNT_CONNECT, PROXY, SSL_CONNECT_ERROR,
//     PEER_FAILED_VERIFICATION, SSL_CERTPROBLEM, SSL_CIPHER,
//     SSL_CACERT_BADFILE, SSL_ISSUER_ERROR, SEND_ERROR        kConnect
//   TOO_MANY_REDIRECTS, GOT_NOTHING                           kNoResponse
//   PARTIAL_FILE, BAD_CONTENT_ENCODING                        kRead
//   OPERATION_TIMEDOUT, ABORTED_BY_CALLBACK (idle time-out),
//     RECV_ERROR, WEIRD_SERVER_REPLY, ...                     by progress, as above
HttpFailure ClassifyFailure(CURLcode code, bool connected, bool headComplete) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return HttpFailure::kBadUrl;
        case CURLE_OUT_OF_MEMORY:
        case CURLE_FAILED_INIT:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_UNKNOWN_OPTION:
        case CURLE_NOT_BUILT_IN:
            return HttpFailure::kSetup;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SEND_ERROR:
            return HttpFailure::kConnect;
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_GOT_NOTHING:
            return HttpFailure::kNoResponse;
        case CURLE_PARTIAL_FILE:
        case CURLE_BAD_CONTENT_ENCODING:
            return HttpFailure::kRead;
        default:
            break;
    }
    if (!connected) return HttpFailure::kConnect;
    return headComplete ? HttpFailure::kRead : HttpFailure::kNoResponse;
}

bool IsHttps(const std::string& url) {
    return url.size() >= 8 && std::equal(url.begin(), url.begin() + 8, "https://", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// Why a transfer that never connected failed: by libcurl's result, the system's error of the last
// connect attempt, and whether the attempt went to a proxy (with a proxy set, the only TCP
// connection libcurl makes is to the proxy; a tunnel it refused has an answer status of its own).
ConnectFailure ConnectFailureOf(CURLcode code, long osError, bool viaProxy, long tunnelStatus) {
    if (viaProxy && tunnelStatus >= 300) return ConnectFailure::kProxyRefused;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ConnectFailure::kProxyUnreachable;
        case CURLE_COULDNT_RESOLVE_HOST:
            return ConnectFailure::kNameNotFound;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ISSUER_ERROR:
            return ConnectFailure::kCertificate;
        case CURLE_SSL_CACERT_BADFILE:
            return ConnectFailure::kTrustFiles;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CERTPROBLEM:
            return ConnectFailure::kTls;
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
            break;
        default:
            return ConnectFailure::kOther;
    }
    if (viaProxy)
        return osError == ECONNREFUSED ? ConnectFailure::kProxyRefused : ConnectFailure::kProxyUnreachable;
    if (code == CURLE_OPERATION_TIMEDOUT) return ConnectFailure::kTimedOut;
    switch (osError) {
        case ECONNREFUSED:
            return ConnectFailure::kRefused;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
            return ConnectFailure::kUnreachable;
        case ETIMEDOUT:
            return ConnectFailure::kTimedOut;
        default:
            return ConnectFailure::kOther;
    }
}

// libcurl drops a header given as "Name:"; "Name;" is its way of sending an empty value.
std::string ForCurl(const std::string& line) {
    if (line.ends_with(':')) return line.substr(0, line.size() - 1) + ";";
    return line;
}

bool HasHeaderNamed(const std::vector<std::string>& lines, std::string_view name) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        if (line.size() <= name.size() || line[name.size()] != ':') return false;
        return std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
            return lower(a) == lower(b);
        });
    });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { Curl().slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool Append(Slist& list, const std::string& line) {
    curl_slist* grown = Curl().slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    list.release();
    list.reset(grown);
    return true;
}

}  // namespace

struct HttpSession::Impl {
    // Idle transfer objects are kept for the next exchange: a fresh one costs libcurl its own
    // internal set-up (a wake-up socket pair among others) on every request.
    static constexpr size_t kMaxIdle = 4;
    CURLSH* share = nullptr;
    std::vector<CURL*> idle;
    // The CA files as the kept connections and TLS sessions were verified against.
    std::optional<TrustStamp> trusted;

    Impl() { Open(); }
    ~Impl() { Close(); }

    void Open() {
        if (!Curl().loaded()) return;
        share = Curl().share_init();
        if (share == nullptr) return;
        Curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        Curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        Curl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    // The transfer objects must let go of the share before it can be cleaned up.
    void Close() {
        for (CURL* easy : idle) Curl().easy_cleanup(easy);
        idle.clear();
        if (share != nullptr) Curl().share_cleanup(share);
        share = nullptr;
    }
    CURL* Take() {
        if (idle.empty()) return Curl().easy_init();
        CURL* easy = idle.back();
        idle.pop_back();
        Curl().easy_reset(easy);
        return easy;
    }
    // A transfer object that ran the cookie engine is not kept: the engine outlives a reset, and
    // nothing of one exchange may reach the next.
    void Give(CURL* easy, bool usedCookies) {
        if (!usedCookies && idle.size() < kMaxIdle) {
            idle.push_back(easy);
        } else {
            Curl().easy_cleanup(easy);
        }
    }
};

HttpSession::HttpSession() : m_impl(std::make_unique<Impl>()) {}
HttpSession::~HttpSession() = default;

void HttpSession::CloseConnections() {
    m_impl->Close();
    m_impl->Open();
}

HttpSession& HttpSession::ForThisThread() {
    thread_local HttpSession session;
    return session;
}

HttpResponse HttpSession::Perform(const HttpRequest& request) {
    HttpResponse response;
    auto fail = [&response](HttpFailure failure, std::string detail) {
        response.failure = failure;
        response.detail = std::move(detail);
        return response;
    };
    const CurlLibrary& curl = Curl();
    if (!curl.loaded()) return fail(HttpFailure::kSetup, curl.error);
    if (m_impl->share == nullptr) return fail(HttpFailure::kSetup, "no share object");
    const Settings& settings = GetSettings();
    const TrustFiles trustFiles{.systemBundle = curl.systemBundle, .extraCa = settings.ca_file};
    // A kept connection, or a TLS session resumed on a new one, skips the handshake's check: once
    // a CA file changed, both go, so no request reaches a server that the files no longer trust.
    // (Looked at for plain HTTP too: a redirect may lead to HTTPS.)
    const TrustStamp trustNow = StampOf(trustFiles);
    if (m_impl->trusted && !(*m_impl->trusted == trustNow)) CloseConnections();
    m_impl->trusted = trustNow;
    struct Lease {
        Impl& impl;
        CURL* easy;
        bool usedCookies;
        ~Lease() {
            if (easy != nullptr) impl.Give(easy, usedCookies);
        }
    } lease{*m_impl, m_impl->Take(), request.chainCookies};
    if (lease.easy == nullptr) return fail(HttpFailure::kSetup, "no transfer object");
    CURL* h = lease.easy;

    Slist headers;
    Slist proxyHeaders;
    for (const std::string& line : request.headers) {
        if (!Append(headers, ForCurl(line))) return fail(HttpFailure::kSetup, "out of memory");
    }
    // Only what the caller gave: no default Accept, Content-Type or Expect from libcurl.
    for (const char* name : {"Accept", "Content-Type", "Expect"}) {
        if (!HasHeaderNamed(request.headers, name) && !Append(headers, std::string(name) + ":")) {
            return fail(HttpFailure::kSetup, "out of memory");
        }
    }
    for (const std::string& line : request.proxyHeaders) {
        if (!Append(proxyHeaders, ForCurl(line))) return fail(HttpFailure::kSetup, "out of memory");
    }

    Transfer transfer;
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string proxy = request.proxy.empty() ? std::string() : "http://" + request.proxy;

    CURLcode rc = CURLE_OK;
    auto set = [&rc](CURLcode result) {
        if (rc == CURLE_OK) rc = result;
    };
    set(curl.easy_setopt(h, CURLOPT_SHARE, m_impl->share));
    set(curl.easy_setopt(h, CURLOPT_ERRORBUFFER, errorText));
    set(curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    set(curl.easy_setopt(h, CURLOPT_URL, request.url.c_str()));
    set(curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    // A redirect never takes a request from HTTPS to plain HTTP: its headers (an API key) and its
    // query (a signature) would travel in clear.
    set(curl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(request.url) ? "https" : "http,https"));
    set(curl.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    set(curl.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L));
    // An empty proxy text also keeps libcurl from taking one from the environment.
    set(curl.easy_setopt(h, CURLOPT_PROXY, proxy.c_str()));
    set(curl.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(curl.easy_setopt(h, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE)));
    set(curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
    set(curl.easy_setopt(h, CURLOPT_PROXYHEADER, proxyHeaders.get()));
    if (!request.serverUser.empty()) {
        set(curl.easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)));
        set(curl.easy_setopt(h, CURLOPT_USERNAME, request.serverUser.c_str()));
        set(curl.easy_setopt(h, CURLOPT_PASSWORD, request.serverPassword.c_str()));
    }
    // Only a read follows a redirect: a POST (an order) is never sent a second time to another
    // address, whatever the status asks.
    const bool idempotent = request.method == "HEAD" || request.method == "GET";
    set(curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects && idempotent ? 1L : 0L));
    set(curl.easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects));
    if (request.chainCookies) set(curl.easy_setopt(h, CURLOPT_COOKIEFILE, ""));

    // The verb: HEAD asks for no body; any other verb with a body goes as a custom request line.
    const bool head = request.method == "HEAD";
    if (head) set(curl.easy_setopt(h, CURLOPT_NOBODY, 1L));
    // libcurl sends a request again on a fresh connection when a kept-alive one turns out dead
    // before any answer. For a POST (an order) that could place it twice, so anything but a read
    // goes over a new connection, where no such retry happens.
    if (!idempotent) set(curl.easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L));
    if (request.method == "POST" || request.body) {
        static const std::string kNoBody;
        const std::string& body = request.body ? *request.body : kNoBody;
        set(curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
        set(curl.easy_setopt(h, CURLOPT_POSTFIELDS, body.data()));
        if (request.method != "POST") set(curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    } else if (!head && request.method != "GET") {
        set(curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }

    // WinHttp's per-wait time-outs: the connect time-out covers lookup, TCP, the proxy tunnel and
    // the TLS handshake; the idle time-out ends a transfer that receives nothing for that long
    // (checked about once a second).
    transfer.easy = h;
    if (request.bodySink) {
        transfer.streaming = &request;
        // Large bodies: fewer, larger pieces (libcurl's default is 16 KiB).
        set(curl.easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024));
    }
    // A read may be cut short when its thread is stopping (a monitor at program close), and so may
    // a request its caller marks as changing nothing; a write (an order) always runs to its end, so
    // its outcome is known. StopRequested() is false while a StopShield holds, so a shielded read
    // (an order's confirmation) runs on to the shield's limit.
    transfer.abortOnStop = idempotent || request.cutOnStop;
    if (transfer.abortOnStop && StopRequested()) return fail(HttpFailure::kConnect, kStoppedDetail);
    transfer.idleLimit = std::chrono::milliseconds(std::max(1, request.idleTimeoutMs));
    set(curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max(1, request.connectTimeoutMs))));
    set(curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
    set(curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress));
    set(curl.easy_setopt(h, CURLOPT_XFERINFODATA, &transfer));

    set(curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    // libcurl reads no CA file or folder itself (it would for every new connection, and every
    // order is one); the process's store comes in through the context callback.
    Trust trust{.files = trustFiles, .error = {}};
    set(curl.easy_setopt(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr)));
    set(curl.easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr)));
    // No store kept by the transfer object between connections (libcurl's default keeps the first
    // one for a day and puts it back over the callback's): set after every reset.
    set(curl.easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L));
    set(curl.easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext));
    set(curl.easy_setopt(h, CURLOPT_SSL_CTX_DATA, &trust));

    set(curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader));
    set(curl.easy_setopt(h, CURLOPT_HEADERDATA, &transfer));
    set(curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody));
    set(curl.easy_setopt(h, CURLOPT_WRITEDATA, &transfer));
    if (rc != CURLE_OK) return fail(ClassifyFailure(rc, false, false), curl.easy_strerror(rc));

    rc = curl.easy_perform(h);

    long status = 0;
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t pretransfer = 0;
    curl.easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    // A redirect refused by the protocol rule above ends the exchange with that redirect as the
    // answer, as if redirects were not followed.
    if (rc == CURLE_UNSUPPORTED_PROTOCOL && transfer.headComplete && status / 100 == 3) rc = CURLE_OK;
    response.status = static_cast<int>(status);
    response.headers = std::move(transfer.head);
    response.body = std::move(transfer.body);
    if (rc != CURLE_OK) {
        const bool connected = pretransfer > 0 || transfer.headComplete || !response.headers.empty();
        response.failure = ClassifyFailure(rc, connected, transfer.headComplete);
        if (response.failure == HttpFailure::kConnect) {
            long osError = 0;
            curl.easy_getinfo(h, CURLINFO_OS_ERRNO, &osError);
            long tunnelStatus = 0;
            curl.easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &tunnelStatus);
            response.connect = transfer.stopped ? ConnectFailure::kOther
                                                : ConnectFailureOf(rc, osError, !proxy.empty(), tunnelStatus);
        }
        response.detail = transfer.stopped       ? std::string(kStoppedDetail)
                          : transfer.idleTimedOut  ? std::string("idle time-out")
                          : !trust.error.empty()   ? trust.error
                          : errorText[0] != '\0' ? std::string(errorText)
                                                 : std::string(curl.easy_strerror(rc));
    }
    return response;
}

}  // namespace platform
