// Sequential HTTPS GETs of a 300-byte answer from the loopback server. Each benchmark iteration is
// one batch of kRequests (1,000) requests.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/http/win_http_request.h"
#include "platform/http_session.h"
#include "tests/fakes/loopback_server.h"

namespace {

constexpr int kRequests = 1000;

struct Peer {
    fakes::LoopbackServer server{fakes::Tls::kValid};
    fakes::TrustTestCa trust;
    std::string url;
    Peer() {
        server.Set("/ticker", fakes::Reply{.body = std::string(300, 'p')});
        server.SetRecording(false);
        url = server.url("/ticker");
    }
};

Peer& SharedPeer() {
    static Peer peer;
    return peer;
}

// The header block HttpRequestWinHttp sends by default, for like-for-like runs of the floor and
// of libcurl.
const char* const kWinHttpDefaultHeaders[] = {
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
    "Accept: text/html, application/xhtml+xml, */*",
    "Accept-Encoding: gbk, GB2312",
    "Accept-Language: zh-cn",
    "Content-Type: application/x-www-form-urlencoded",
    "Cache-Control: no-cache",
};

// --- The floor: a bare OpenSSL client on one connection ------------------------------------------

// One TLS connection to the loopback server, verified against the test CA, and a loop of the same
// GET with the same header lines: write the request, read the head up to its empty line, read
// Content-Length bytes of body. Nothing else; what any HTTPS client must at least do per request.
class OpenSslClient {
public:
    explicit OpenSslClient(int port) {
        m_ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_load_verify_locations(m_ctx, fakes::TestPki::Get().ca_file().c_str(), nullptr);
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        m_ssl = SSL_new(m_ctx);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), "127.0.0.1");
        SSL_set_fd(m_ssl, m_fd);
        m_ok = SSL_connect(m_ssl) == 1;
        m_request = "GET /ticker HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        for (const char* line : kWinHttpDefaultHeaders) m_request.append(line).append("\r\n");
        m_request += "\r\n";
    }
    ~OpenSslClient() {
        if (m_ssl != nullptr) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        if (m_fd >= 0) close(m_fd);
        SSL_CTX_free(m_ctx);
    }
    bool ok() const { return m_ok; }

    // The body's size, or 0 on any failure.
    size_t Get() {
        if (SSL_write(m_ssl, m_request.data(), static_cast<int>(m_request.size())) <= 0) return 0;
        size_t headEnd = std::string::npos;
        while ((headEnd = m_buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill()) return 0;
        }
        const size_t at = m_buffer.find("Content-Length: ");
        if (at == std::string::npos || at > headEnd) return 0;
        const size_t length = std::strtoul(m_buffer.c_str() + at + 16, nullptr, 10);
        const size_t end = headEnd + 4 + length;
        while (m_buffer.size() < end) {
            if (!Fill()) return 0;
        }
        m_buffer.erase(0, end);
        return length;
    }

private:
    bool Fill() {
        char chunk[16384];
        const int n = SSL_read(m_ssl, chunk, sizeof chunk);
        if (n <= 0) return false;
        m_buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    int m_fd = -1;
    bool m_ok = false;
    std::string m_request;
    std::string m_buffer;
};

// Batch times of the floor, by repetition; the rows after it divide by its best batch.
std::vector<double> g_floorMs;

double BatchMs(benchmark::State& state, double seconds) {
    return seconds * 1e3 / static_cast<double>(state.iterations());
}

void ReportRatio(benchmark::State& state, double ms) {
    if (!g_floorMs.empty())
        state.counters["ratio_to_floor"] = ms / *std::min_element(g_floorMs.begin(), g_floorMs.end());
}

void BM_OpenSslFloorKeptAlive(benchmark::State& state) {
    Peer& peer = SharedPeer();
    OpenSslClient client(peer.server.port());
    if (!client.ok()) {
        state.SkipWithError("no TLS connection");
        for (auto _ : state) {
        }
        return;
    }
    size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) bytes += client.Get();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (bytes != static_cast<size_t>(state.iterations()) * kRequests * 300)
        state.SkipWithError("short answer");
    g_floorMs.push_back(BatchMs(state, seconds));
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// --- The client and its peers ---------------------------------------------------------------------

// HttpRequestWinHttp as the exchanges call it: the thread's connection is kept alive.
void BM_WinHttpKeptAlive(benchmark::State& state) {
    Peer& peer = SharedPeer();
    platform::HttpSession::ForThisThread().CloseConnections();
    http::HttpRequestWinHttp(peer.url);  // the connection, outside the batch as the floor's
    size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) bytes += http::HttpRequestWinHttp(peer.url).size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (bytes != static_cast<size_t>(state.iterations()) * kRequests * 300)
        state.SkipWithError("short answer");
    ReportRatio(state, BatchMs(state, seconds));
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// The same requests, each on a new connection with a full TLS handshake (a session opened and
// closed per request).
void BM_WinHttpFreshConnectionEach(benchmark::State& state) {
    Peer& peer = SharedPeer();
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            platform::HttpSession::ForThisThread().CloseConnections();
            bytes += http::HttpRequestWinHttp(peer.url).size();
        }
    }
    if (bytes != static_cast<size_t>(state.iterations()) * kRequests * 300)
        state.SkipWithError("short answer");
    state.SetItemsProcessed(state.iterations() * kRequests);
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Plain libcurl, one easy handle reused over one kept-alive connection, with the same six header
// lines as HttpRequestWinHttp or libcurl's own minimal head.
class PlainLibcurl {
public:
    PlainLibcurl(const std::string& url, bool sameHead) {
        if (sameHead) {
            for (const char* line : kWinHttpDefaultHeaders) m_headers = curl_slist_append(m_headers, line);
        }
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_easy, CURLOPT_CAINFO, fakes::TestPki::Get().ca_file().c_str());
        curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, &m_body);
    }
    ~PlainLibcurl() {
        curl_easy_cleanup(m_easy);
        curl_slist_free_all(m_headers);
    }
    PlainLibcurl(const PlainLibcurl&) = delete;
    PlainLibcurl& operator=(const PlainLibcurl&) = delete;

    // The body's size.
    size_t Get() {
        m_body.clear();
        curl_easy_perform(m_easy);
        return m_body.size();
    }

private:
    CURL* m_easy = curl_easy_init();
    curl_slist* m_headers = nullptr;
    std::string m_body;
};

// Plain libcurl, one easy handle reused: the floor for a kept-alive HTTPS GET. Argument 1 sends
// the same header block as HttpRequestWinHttp, argument 0 libcurl's own minimal one.
void BM_LibcurlKeptAlive(benchmark::State& state) {
    Peer& peer = SharedPeer();
    PlainLibcurl curl(peer.url, state.range(0) == 1);
    curl.Get();  // the connection, outside the batch as the floor's
    size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) bytes += curl.Get();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ReportRatio(state, BatchMs(state, seconds));
    if (bytes != static_cast<size_t>(state.iterations()) * kRequests * 300)
        state.SkipWithError("short answer");
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// The floor and a client taking turns, 200 slices of 25 requests each on their own kept-alive
// connection, so both see the same machine state; on a shared (or virtual) machine the median
// of the slices' ratios is the figure to quote. Argument 0: HttpRequestWinHttp as shipped;
// 1: plain libcurl with the same six header lines (what libcurl alone costs).
void BM_PairedWithFloor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kSlice = 25;
    Peer& peer = SharedPeer();
    OpenSslClient floor(peer.server.port());
    PlainLibcurl curl(peer.url, true);
    const bool shipped = state.range(0) == 0;
    const auto clientGet = [&]() -> size_t {
        return shipped ? http::HttpRequestWinHttp(peer.url).size() : curl.Get();
    };
    platform::HttpSession::ForThisThread().CloseConnections();
    clientGet();  // the connections, before the first slice
    std::vector<double> ratios, floorUs, clientUs;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kSlice; ++i) bytes += floor.Get();
        const auto middle = Clock::now();
        for (int i = 0; i < kSlice; ++i) bytes += clientGet();
        const auto end = Clock::now();
        floorUs.push_back(std::chrono::duration<double, std::micro>(middle - start).count() / kSlice);
        clientUs.push_back(std::chrono::duration<double, std::micro>(end - middle).count() / kSlice);
        ratios.push_back(clientUs.back() / floorUs.back());
        state.SetIterationTime(clientUs.back() * kSlice / 1e6);
    }
    if (!floor.ok() || bytes != static_cast<size_t>(state.iterations()) * 2 * kSlice * 300) {
        state.SkipWithError("short answer");
        return;
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["floor_us"] = median(floorUs);
    state.counters["client_us"] = median(clientUs);
    state.counters["ratio_median"] = median(ratios);
}

// The curl tool fetching the 1,000 URLs in one run (it keeps the connection), process start
// included.
void BM_CurlToolKeptAlive(benchmark::State& state) {
    Peer& peer = SharedPeer();
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() / "vantorel-http-bench.curlrc";
    {
        std::ofstream out(config);
        out << "silent\nhttp1.1\nnoproxy = \"*\"\ncacert = \"" << fakes::TestPki::Get().ca_file() << "\"\n";
        for (int i = 0; i < kRequests; ++i) out << "url = \"" << peer.url << "\"\noutput = \"/dev/null\"\n";
    }
    const std::string command = "curl --config " + config.string();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl tool failed or missing");
            break;
        }
    }
    std::filesystem::remove(config);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

}  // namespace

// The machine may be shared: every batch is repeated and the best batch is the figure to read
// (the "_min" rows), alongside the median.
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Each batch is one iteration, repeated; read the best batch ("_min") on a shared machine.
void Batches(benchmark::internal::Benchmark* b, int repetitions) {
    b->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->UseRealTime()
        ->ComputeStatistics("min", Min)
        ->ReportAggregatesOnly();
}
void NineBatches(benchmark::internal::Benchmark* b) { Batches(b, 9); }
void FiveBatches(benchmark::internal::Benchmark* b) { Batches(b, 5); }
void ThreeBatches(benchmark::internal::Benchmark* b) { Batches(b, 3); }

BENCHMARK(BM_OpenSslFloorKeptAlive)->Apply(NineBatches);
BENCHMARK(BM_WinHttpKeptAlive)->Apply(NineBatches);
BENCHMARK(BM_WinHttpFreshConnectionEach)->Apply(ThreeBatches);
BENCHMARK(BM_LibcurlKeptAlive)->Arg(0)->Arg(1)->Apply(NineBatches);
BENCHMARK(BM_CurlToolKeptAlive)->Apply(FiveBatches);
BENCHMARK(BM_PairedWithFloor)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
