// Sequential HTTPS GETs of a 300-byte answer from the loopback server. Each benchmark iteration is
// one batch of kRequests (1,000) requests.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

// HttpRequestWinHttp as the exchanges call it: the thread's connection is kept alive.
void BM_WinHttpKeptAlive(benchmark::State& state) {
    Peer& peer = SharedPeer();
    platform::HttpSession::ForThisThread().CloseConnections();
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) bytes += http::HttpRequestWinHttp(peer.url).size();
    }
    if (bytes != static_cast<size_t>(state.iterations()) * kRequests * 300)
        state.SkipWithError("short answer");
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// The same requests, each on a new connection with a full TLS handshake (a session opened and
// closed per request, as the original did).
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

// The header block HttpRequestWinHttp sends by default, for a like-for-like libcurl run.
const char* const kWinHttpDefaultHeaders[] = {
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
    "Accept: text/html, application/xhtml+xml, */*",
    "Accept-Encoding: gbk, GB2312",
    "Accept-Language: zh-cn",
    "Content-Type: application/x-www-form-urlencoded",
    "Cache-Control: no-cache",
};

// Plain libcurl, one easy handle reused: the floor for a kept-alive HTTPS GET. Argument 1 sends
// the same header block as HttpRequestWinHttp, argument 0 libcurl's own minimal one.
void BM_LibcurlKeptAlive(benchmark::State& state) {
    Peer& peer = SharedPeer();
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    if (state.range(0) == 1) {
        for (const char* line : kWinHttpDefaultHeaders) headers = curl_slist_append(headers, line);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, peer.url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, fakes::TestPki::Get().ca_file().c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            body.clear();
            curl_easy_perform(easy);
            bytes += body.size();
        }
    }
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    if (bytes != static_cast<size_t>(state.iterations()) * kRequests * 300)
        state.SkipWithError("short answer");
    state.SetItemsProcessed(state.iterations() * kRequests);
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

BENCHMARK(BM_WinHttpKeptAlive)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly();
BENCHMARK(BM_WinHttpFreshConnectionEach)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly();
BENCHMARK(BM_LibcurlKeptAlive)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly();
BENCHMARK(BM_CurlToolKeptAlive)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly();

BENCHMARK_MAIN();
