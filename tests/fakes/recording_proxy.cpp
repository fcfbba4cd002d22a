// RecordingProxy: a small HTTP proxy on raw sockets (cpp-httplib has no CONNECT), loopback only.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/fakes/loopback_server.h"

namespace fakes {
namespace {

// Lengths are compared first, so std::equal never reads past the end of b; each char goes through
// unsigned char before tolower, because tolower on a negative char is undefined.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Standard padded base64 of each 3-byte group, for example "a:b" (0x61 0x3A 0x62) gives the 6-bit
// values 24, 19, 41, 34, that is "YTpi", and "ab" gives "YWI=".
std::string Base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The first byte fills bits 16 to 23; bytes past the end stay zero, so the sextets before
        // the padding still come out right.
        uint32_t chunk = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(chunk >> 18) & 63];
        out += kAlphabet[(chunk >> 12) & 63];
        // A final group of one byte ends in "==", a group of two bytes in one "=".
        out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
    }
    return out;
}

// Loops because send may write only part of the data; MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE. Returns false on an error or a zero-byte send.
bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Connects to a loopback origin; -1 for any other host (the proxy never reaches the internet).
int ConnectLoopback(const std::string& host, int port) {
    // Only the two loopback names pass, and either one connects to INADDR_LOOPBACK, so no name
    // lookup is done.
    if (host != "127.0.0.1" && host != "localhost") return -1;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SplitHostPort(std::string_view authority, std::string& host, int& port) {
    size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = std::string(authority.substr(0, colon));
    port = std::atoi(std::string(authority.substr(colon + 1)).c_str());
    return port > 0 && port < 65536;
}

// Copies bytes both ways until either side closes.
void Relay(int a, int b) {
    char buffer[16384];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (;;) {
        // Waits with no timeout; the destructor's shutdown of the tracked sockets is what wakes a
        // relay that would otherwise block forever.
        if (poll(fds, 2, -1) <= 0) return;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are included so that a closed or failed side leads to a recv
            // that returns 0 or -1, which ends the relay.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t got = recv(fds[i].fd, buffer, sizeof(buffer), 0);
                if (got <= 0 || !SendAll(fds[1 - i].fd, std::string_view(buffer, static_cast<size_t>(got))))
                    return;
            }
        }
    }
}

}  // namespace

bool RecordingProxy::Entry::HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return EqualsIgnoreCase(h.first, name); });
}

std::string RecordingProxy::Entry::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoreCase(key, name)) return value;
    }
    return {};
}

// The mutex guards entries, required_authorization, refuse_all, open_fds and workers. listen_fd
// and port are set before the acceptor thread starts and are not changed afterwards.
struct RecordingProxy::Impl {
    int listen_fd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    mutable std::mutex mutex;
    std::vector<Entry> entries;
    std::string required_authorization;  // empty: none required
    bool refuse_all = false;
    // Every client and origin socket in use, so that the destructor can shut them down and free
    // workers blocked in recv or poll.
    std::set<int> open_fds;
    std::list<std::thread> workers;

    void Track(int fd) {
        std::lock_guard lock(mutex);
        open_fds.insert(fd);
    }
    // Erasing and closing under the same lock means the destructor's shutdown loop sees only
    // descriptors that are still open, never a number that was closed and reused.
    void Untrack(int fd) {
        std::lock_guard lock(mutex);
        open_fds.erase(fd);
        close(fd);
    }

    void AcceptLoop() {
        while (!stopping) {
            int fd = accept(listen_fd, nullptr, nullptr);
            if (fd < 0) {
                if (stopping) return;
                continue;
            }
            std::lock_guard lock(mutex);
            // This check runs under the mutex that the destructor holds while it takes the worker
            // list. Without it, a worker started after the swap would never be joined.
            if (stopping) {
                close(fd);
                return;
            }
            open_fds.insert(fd);
            workers.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Serve(int client) {
        std::string head;
        char buffer[4096];
        size_t end = std::string::npos;
        // Reads until the blank line ends the head. The 64 KiB limit is checked before each recv,
        // so the head may grow to about 68 KiB. A head with no terminator gets closed without an
        // answer.
        while ((end = head.find("\r\n\r\n")) == std::string::npos && head.size() < 65536) {
            ssize_t got = recv(client, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                Untrack(client);
                return;
            }
            head.append(buffer, static_cast<size_t>(got));
        }
        if (end == std::string::npos) {
            Untrack(client);
            return;
        }
        // Bytes that arrived after the head: the start of a body, or of the tunnelled data after
        // CONNECT. They are forwarded to the origin later.
        std::string rest = head.substr(end + 4);
        // Keeps the CRLF of the last header line, so that the header loop finds an end for every
        // line.
        head.resize(end + 2);

        Entry entry;
        size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        size_t sp1 = requestLine.find(' ');
        size_t sp2 = requestLine.rfind(' ');
        // The request line needs at least two spaces; with a single space, sp1 equals sp2.
        if (sp1 == std::string::npos || sp2 <= sp1) {
            SendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            Untrack(client);
            return;
        }
        entry.method = requestLine.substr(0, sp1);
        entry.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        const std::string version = requestLine.substr(sp2 + 1);
        std::vector<std::string> forwardLines;
        // Lines without a colon are skipped. Leading blanks of a value are trimmed and trailing
        // ones kept. Proxy-Authorization, Proxy-Connection and Connection are recorded but not
        // forwarded, because the forwarded head adds its own "Connection: close".
        for (size_t pos = lineEnd + 2; pos < head.size();) {
            size_t next = head.find("\r\n", pos);
            std::string line = head.substr(pos, next - pos);
            pos = next + 2;
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            entry.headers.emplace_back(name, value);
            if (!EqualsIgnoreCase(name, "Proxy-Authorization") &&
                !EqualsIgnoreCase(name, "Proxy-Connection") && !EqualsIgnoreCase(name, "Connection")) {
                forwardLines.push_back(line);
            }
        }
        if (entry.method != "CONNECT") {
            // A forwarded request's body is read whole, so it is recorded whatever the verb.
            const size_t length = static_cast<size_t>(std::atoll(entry.Header("Content-Length").c_str()));
            while (rest.size() < length) {
                ssize_t got = recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0) break;
                rest.append(buffer, static_cast<size_t>(got));
            }
            entry.body = rest.substr(0, length);
        }
        bool refuse;
        std::string required;
        {
            std::lock_guard lock(mutex);
            // The entry is recorded before the refusal and credential checks, so 403 and 407
            // requests also appear in requests().
            entries.push_back(entry);
            refuse = refuse_all;
            required = required_authorization;
        }
        if (refuse) {
            SendAll(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            Untrack(client);
            return;
        }
        // An exact, case-sensitive match against the whole stored value, including the "Basic "
        // prefix.
        if (!required.empty() && entry.Header("Proxy-Authorization") != required) {
            SendAll(
                client,
                "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n");
            Untrack(client);
            return;
        }

        std::string host;
        int port = 0;
        std::string originHead;
        if (entry.method == "CONNECT") {
            // An unparsable CONNECT target leaves host empty, which leads to the 502 below.
            if (!SplitHostPort(entry.target, host, port)) host.clear();
        } else {
            // Absolute form: http://host:port/path -> origin form, one request per connection.
            std::string_view target = entry.target;
            if (target.starts_with("http://")) target.remove_prefix(7);
            size_t slash = target.find('/');
            std::string_view authority = target.substr(0, slash);
            std::string path = slash == std::string_view::npos ? "/" : std::string(target.substr(slash));
            if (!SplitHostPort(authority, host, port)) {
                host = std::string(authority);
                port = 80;
            }
            // Keeps the client's HTTP version. "Connection: close" makes the origin end its answer
            // by closing, which also ends the Relay.
            originHead = entry.method + " " + path + " " + version + "\r\n";
            for (const std::string& line : forwardLines) originHead += line + "\r\n";
            originHead += "Connection: close\r\n\r\n";
        }
        int origin = host.empty() ? -1 : ConnectLoopback(host, port);
        if (origin < 0) {
            SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            Untrack(client);
            return;
        }
        // Tracked so that the destructor can shut the origin down as well.
        Track(origin);
        bool ok = entry.method == "CONNECT" ? SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")
                                            : SendAll(origin, originHead);
        if (ok && !rest.empty()) ok = SendAll(origin, rest);
        if (ok) Relay(client, origin);
        Untrack(origin);
        Untrack(client);
    }
};

RecordingProxy::RecordingProxy() : m_impl(std::make_unique<Impl>()) {
    // Sets the disposition for the whole process, on top of the MSG_NOSIGNAL used by SendAll.
    std::signal(SIGPIPE, SIG_IGN);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("recording proxy: socket");
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    // The zeroed sin_port asks for an ephemeral port; getsockname reads back the port that was
    // chosen.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        throw std::runtime_error("recording proxy: bind");
    }
    m_impl->listen_fd = fd;
    m_impl->port = ntohs(address.sin_port);
    m_impl->acceptor = std::thread([impl = m_impl.get()] { impl->AcceptLoop(); });
}

// The order matters. Shutting down the listening socket wakes accept, and joining the acceptor
// guarantees that no new workers start. Shutting down the open sockets then wakes the blocked
// workers. The workers are joined outside the lock because Untrack needs the mutex.
RecordingProxy::~RecordingProxy() {
    m_impl->stopping = true;
    shutdown(m_impl->listen_fd, SHUT_RDWR);
    m_impl->acceptor.join();
    close(m_impl->listen_fd);
    std::list<std::thread> workers;
    {
        std::lock_guard lock(m_impl->mutex);
        for (int fd : m_impl->open_fds) shutdown(fd, SHUT_RDWR);
        workers.swap(m_impl->workers);
    }
    for (std::thread& worker : workers) worker.join();
}

int RecordingProxy::port() const { return m_impl->port; }

std::string RecordingProxy::address() const { return "127.0.0.1:" + std::to_string(m_impl->port); }

// Returns a copy taken under the lock, so the caller's vector does not change as new requests
// arrive.
std::vector<RecordingProxy::Entry> RecordingProxy::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->entries;
}

void RecordingProxy::ClearRequests() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->entries.clear();
}

// Replaces any earlier requirement. Even an empty user and password yield a non-empty value
// ("Basic Og=="), so credentials are still required.
void RecordingProxy::RequireBasicAuth(const std::string& user, const std::string& password) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->required_authorization = "Basic " + Base64(user + ":" + password);
}

// Applies to every request whose head is recorded after the call, because Serve reads the flag
// under the lock at that point.
void RecordingProxy::RefuseAll(bool refuse) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->refuse_all = refuse;
}

}  // namespace fakes
