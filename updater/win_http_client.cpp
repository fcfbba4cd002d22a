#include "updater/win_http_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "client/http/http_helpers.h"
#include "client/http/request_common.h"
#include "platform/http_session.h"
#include "updater/file_md5.h"
#include "updater/updater_tuning.h"

namespace updater {
namespace {

// Written into the done counter when the transfer has ended normally.
constexpr int64_t kTransferEnded = -768;

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Header value by the exact name: from two characters after "name:" to the line end.
std::string HeaderValue(const std::string& headers, const std::string& name) {
    if (name.empty()) return headers;
    const size_t at = headers.find(name + ":");
    if (at == std::string::npos) return headers;
    const size_t start = std::min(headers.size(), at + name.size() + 2);
    const size_t end = headers.find("\r\n", start);
    return headers.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int64_t PositiveLength(const std::string& headers) {
    if (headers.find("Content-Length:") == std::string::npos) return 0;
    const std::string value = HeaderValue(headers, "Content-Length");
    int64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc() || end != value.data() + value.size()) return 0;
    return length > 0 ? length : 0;
}

// Reports progress from its own thread while a transfer runs (see the header). It looks every
// 10 ms; the end wakes it at once, so a download's last report costs no wait.
class ProgressMonitor {
public:
    ProgressMonitor(const ProgressRoutine& routine, int64_t user, int64_t total)
        : m_thread([this, routine, user, total](std::stop_token) { Run(routine, user, total); }) {}
    ~ProgressMonitor() { Finish(false); }

    void Update(int64_t done, int64_t elapsedMs) {
        m_elapsed.store(elapsedMs, std::memory_order_relaxed);
        m_done.store(done, std::memory_order_release);
    }
    // Ends the monitor: with `completed` it makes its last call first. Joins it.
    void Finish(bool completed) {
        {
            std::lock_guard lock(m_mutex);
            if (completed) {
                m_done.store(kTransferEnded, std::memory_order_release);
            } else {
                m_aborted = true;
            }
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void Run(const ProgressRoutine& routine, int64_t user, int64_t total) {
        int64_t previous = 0;
        int64_t lastElapsed = 0;
        for (;;) {
            const int64_t done = m_done.load(std::memory_order_acquire);
            if (done > 0 && done > previous) {
                const int64_t elapsed = m_elapsed.load(std::memory_order_relaxed);
                routine(user, total, done, elapsed);
                previous = done;
                lastElapsed = elapsed + 50;
            } else if (done == kTransferEnded) {
                routine(user, total, total, lastElapsed);
                return;
            }
            std::unique_lock lock(m_mutex);
            if (m_aborted) return;
            m_wake.wait_for(lock, std::chrono::milliseconds(10),
                            [this] { return m_aborted || m_done.load() == kTransferEnded; });
        }
    }

    std::atomic<int64_t> m_done{0};
    std::atomic<int64_t> m_elapsed{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_aborted = false;  // under m_mutex
    std::jthread m_thread;   // last: started once the counters exist
};

}  // namespace

int ComputeProgressPercent(int64_t total, int64_t done) {
    if (total <= 0 || done <= 0) return 0;
    if (done >= total) return 100;
    return static_cast<int>(done * 100 / total);
}

WinHttpClient::WinHttpClient() = default;
WinHttpClient::~WinHttpClient() { Close(); }

bool WinHttpClient::Open(const std::string& verb, const std::string& address, int timeoutMs) {
    Close();
    const std::string lower = LowerAscii(address);
    const bool secure = lower.starts_with("https");
    size_t hostStart = 0;
    if (lower.starts_with("http://")) {
        hostStart = 7;
    } else if (lower.starts_with("https://")) {
        hostStart = 8;
    }
    const size_t slash = lower.find('/', hostStart);
    std::string host =
        lower.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
    int port = secure ? 443 : 80;
    if (const size_t colon = host.find(':'); colon != std::string::npos) {
        const std::string digits = host.substr(colon + 1);
        port = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), port);
        host.resize(colon);
    }
    if (host.empty() || port <= 0 || port > 65535) return false;
    const std::string path = slash == std::string::npos ? std::string("/") : address.substr(slash);
    m_url = http::detail::BuildUrl(secure, host, port, path);
    m_verb = LowerAscii(verb);
    for (char& c : m_verb) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const Tuning& tuning = GetTuning();
    m_connectTimeoutMs = timeoutMs > 0 ? timeoutMs : tuning.download_connect_timeout_ms;
    m_idleTimeoutMs = timeoutMs > 0 ? timeoutMs : tuning.download_idle_timeout_ms;
    m_opened = true;
    return true;
}

bool WinHttpClient::SetRequestHeader(const std::string& name, const std::string& value) {
    if (!m_opened) return false;
    const std::string trimmedName = http::TrimBlanks(name);
    const std::string trimmedValue = http::TrimBlanks(value);
    if (!http::detail::ParseHeaderLine(trimmedName + ": x")) return false;
    for (auto it = m_headers.begin(); it != m_headers.end(); ++it) {
        if (http::detail::EqualsIgnoreCase(it->first, trimmedName)) {
            if (trimmedValue.empty()) {
                m_headers.erase(it);
            } else {
                it->second = trimmedValue;
            }
            return true;
        }
    }
    if (!trimmedValue.empty()) m_headers.emplace_back(trimmedName, trimmedValue);
    return true;
}

void WinHttpClient::SetRequestHeaders(const std::string& text) {
    for (const std::string& line : http::SplitText(text, "\r\n")) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = http::TrimBlanks(std::string_view(line).substr(0, colon));
        if (name.empty()) continue;
        SetRequestHeader(name, line.substr(colon + 1));
    }
}

bool WinHttpClient::Send(const std::string& body) {
    if (!m_opened) return false;
    m_body = body;
    m_sent = true;
    return true;
}

bool WinHttpClient::Perform(const std::function<bool(int, std::string_view)>& onHead,
                            const std::function<bool(std::string_view)>& onPiece) {
    if (!m_sent) return false;
    m_sent = false;  // the body can be read once
    platform::HttpRequest request;
    request.method = m_verb;
    request.url = m_url;
    for (const auto& [name, value] : m_headers)
        request.headers.push_back(http::detail::ToWire(name + ": " + value));
    if (!m_body.empty()) request.body = m_body;
    request.connectTimeoutMs = m_connectTimeoutMs;
    request.idleTimeoutMs = m_idleTimeoutMs;
    request.bodyHead = [this, &onHead](int status, std::string_view head) {
        m_status = status;
        m_responseHeaders = http::detail::HeadWithoutStatusLine(head);
        return onHead(status, head);
    };
    request.bodySink = onPiece;
    platform::HttpSession& session =
        m_session != nullptr ? *m_session : platform::HttpSession::ForThisThread();
    const platform::HttpResponse response = session.Perform(request);
    if (response.failure != platform::HttpFailure::kNone) return false;
    // An answer without a body never reached the head callback.
    m_status = response.status;
    m_responseHeaders = http::detail::HeadWithoutStatusLine(response.headers);
    return true;
}

bool WinHttpClient::ReceiveToFile(const std::string& folder, const std::string& name,
                                  const ProgressRoutine& routine, int64_t user) {
    m_receivedMd5.clear();
    if (!IsDirectory(folder)) return false;
    const std::string path = folder.ends_with('/') ? folder + name : folder + "/" + name;
    int fd = -1;
    int64_t total = 0;
    int64_t received = 0;
    int64_t flushed = 0;  // bytes handed to the disk so far
    bool writeFailed = false;
    std::unique_ptr<ProgressMonitor> monitor;
    // The body is digested on a thread of its own, reading back what was written: the receiving
    // thread does no more than write it.
    Md5Follower own;
    Md5Follower& digest = m_digester != nullptr ? *m_digester : own;
    bool digesting = false;
    const auto start = std::chrono::steady_clock::now();
    const Tuning& tuning = GetTuning();
    // The rate check: bytes at the start of the current window.
    auto windowStart = tuning.clock();
    int64_t windowBytes = 0;

    auto onHead = [&](int status, std::string_view) {
        total = PositiveLength(m_responseHeaders);
        if (status < 200 || status > 299 || total <= 0) return false;
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        digesting = digest.Begin(path);
        if (!digesting) return false;
        if (routine) monitor = std::make_unique<ProgressMonitor>(routine, user, total);
        windowStart = tuning.clock();
        return true;
    };
    auto onPiece = [&](std::string_view piece) {
        if (m_cancelled != nullptr && m_cancelled->load()) return false;
        const auto size = static_cast<int64_t>(piece.size());
        while (!piece.empty()) {
            const ssize_t n = write(fd, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                writeFailed = true;
                return false;
            }
            piece.remove_prefix(static_cast<size_t>(n));
        }
        received += size;
        digest.Written(received);
        // The disk starts on what has come so far; the install's flush then finds little to do.
        constexpr int64_t kFlushStep = 8 * 1024 * 1024;
        if (received - flushed >= kFlushStep) {
            sync_file_range(fd, flushed, received - flushed, SYNC_FILE_RANGE_WRITE);
            flushed = received;
        }
        if (monitor) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            monitor->Update(received, elapsed.count());
        }
        const auto now = tuning.clock();
        if (now - windowStart >= tuning.download_rate_window) {
            const auto windowMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart).count();
            if ((received - windowBytes) * 1000 < tuning.download_rate_floor * windowMs) return false;
            windowStart = now;
            windowBytes = received;
        }
        return true;
    };
    const bool exchanged = Perform(onHead, onPiece);
    const bool complete = exchanged && fd >= 0 && !writeFailed && received == total;
    if (fd >= 0 && complete) sync_file_range(fd, flushed, 0, SYNC_FILE_RANGE_WRITE);
    if (fd >= 0 && close(fd) != 0) writeFailed = true;
    if (monitor) monitor->Finish(complete && !writeFailed);
    if (fd >= 0 && !(complete && !writeFailed)) unlink(path.c_str());
    if (fd < 0 || !complete || writeFailed) {
        if (digesting) digest.Abandon();
        return false;
    }
    m_receivedMd5 = digest.Finish(received);
    return !m_receivedMd5.empty();
}

std::string WinHttpClient::ReceiveBytes() {
    std::string body;
    auto onHead = [](int, std::string_view) { return true; };
    auto onPiece = [&body](std::string_view piece) {
        body.append(piece);
        return true;
    };
    return Perform(onHead, onPiece) ? body : std::string();
}

std::string WinHttpClient::GetResponseHeader(const std::string& name) const {
    return HeaderValue(m_responseHeaders, name);
}

std::string WinHttpClient::GetLocation() const {
    const size_t at = m_responseHeaders.find("Location");
    if (at == std::string::npos) return {};
    const size_t start = std::min(m_responseHeaders.size(), at + 10);
    const size_t end = m_responseHeaders.find("\r\n", start);
    return m_responseHeaders.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void WinHttpClient::Close() {
    m_url.clear();
    m_verb.clear();
    m_headers.clear();
    m_body.clear();
    m_opened = false;
    m_sent = false;
    m_status = 0;
    m_responseHeaders.clear();
}

}  // namespace updater
