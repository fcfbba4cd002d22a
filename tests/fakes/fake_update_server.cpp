// FakeUpdateServer: the update protocol on a LoopbackServer, and a small side server for the
// downloads whose head no HTTP library would write (chunked, no length, a lower-case length).
#include "tests/fakes/fake_update_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

namespace fakes {
namespace {

std::string Md5(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
            out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Non-ASCII bytes as %XX: what the updater percent-decodes before it reads the list.
std::string EncodeNonAscii(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string JsonList(const std::vector<std::vector<std::string>>& rows) {
    std::string out = R"({"state":1,"msg":"","list":[)";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += ",";
        out += R"({"pathName":")" + EncodeNonAscii(rows[i][0]) + R"(","url":")" + rows[i][1] +
               R"(","md5":")" + rows[i][2] + R"("})";
    }
    return out + "]}";
}

constexpr const char* kPortalPage =
    "<html><head><title>Sign in</title></head><body><form>Sign in to continue</form></body></html>";

// A plain-HTTP server answering GET /side/<n> with a hand-written head.
class SideServer {
public:
    struct Answer {
        FakeUpdateServer::DownloadFault fault;
        std::string body;
        size_t huge = 0;        // above 0: a JSON list answer of that many bytes, streamed
        bool announce = false;  // with its Content-Length
    };
    using Lookup = std::function<std::optional<Answer>(const std::string& path)>;

    explicit SideServer(Lookup lookup) : m_lookup(std::move(lookup)) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listen, 16) != 0) {
            throw std::runtime_error("side server: bind");
        }
        socklen_t size = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~SideServer() {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        close(m_listen);
    }
    int port() const { return m_port; }
    std::vector<std::string> heads() const {
        std::lock_guard lock(m_mutex);
        return m_heads;
    }
    // Bytes of streamed answers (huge, trickling) the peer took before it went away.
    size_t streamed() const { return m_streamed; }

private:
    void Run() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Serve(fd);
            close(fd);
        }
    }
    void Serve(int fd) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            head.append(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard lock(m_mutex);
            m_heads.push_back(head.substr(0, head.find("\r\n\r\n")));
        }
        const size_t space = head.find(' ');
        const std::string path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
        std::optional<Answer> answer = m_lookup(path);
        if (answer && answer->huge > 0) return StreamHuge(fd, *answer);
        if (answer && answer->fault == FakeUpdateServer::DownloadFault::kTrickle)
            return Trickle(fd, answer->body);
        std::string out;
        if (!answer) {
            out = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else if (answer->fault == FakeUpdateServer::DownloadFault::kChunked) {
            out =
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n"
                "Connection: close\r\n\r\n";
            char size[32];
            snprintf(size, sizeof size, "%zx\r\n", answer->body.size());
            out += size + answer->body + "\r\n0\r\n\r\n";
        } else if (answer->fault == FakeUpdateServer::DownloadFault::kNoLength) {
            out = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" +
                  answer->body;
        } else {
            out = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\ncontent-length: " +
                  std::to_string(answer->body.size()) + "\r\nConnection: close\r\n\r\n" + answer->body;
        }
        for (size_t sent = 0; sent < out.size();) {
            const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        shutdown(fd, SHUT_WR);
    }
    bool Send(int fd, std::string_view data) {
        while (!data.empty() && !m_stop) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
            m_streamed += static_cast<size_t>(n);
        }
        return data.empty();
    }
    // A list answer far past any limit, sent as fast as the peer takes it.
    void StreamHuge(int fd, const Answer& answer) {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        if (answer.announce) head += "Content-Length: " + std::to_string(answer.huge) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (!Send(fd, head)) return;
        std::string piece = R"({"state":1,"list":[)";
        const std::string item = R"({"pathName":"x.dll","url":"http://127.0.0.1:1/x","md5":"0"},)";
        while (piece.size() < 64 * 1024) piece += item;
        for (size_t sent = 0; sent < answer.huge; sent += piece.size()) {
            if (!Send(fd, std::string_view(piece).substr(0, std::min(piece.size(), answer.huge - sent))))
                return;
        }
    }
    // The head, then one byte every 20 ms.
    void Trickle(int fd, const std::string& body) {
        if (!Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n")) {
            return;
        }
        for (char byte : body) {
            if (!Send(fd, std::string_view(&byte, 1))) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    Lookup m_lookup;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_streamed{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_heads;
    std::thread m_thread;
};

bool IsSideFault(FakeUpdateServer::DownloadFault fault) {
    using F = FakeUpdateServer::DownloadFault;
    return fault == F::kChunked || fault == F::kNoLength || fault == F::kLowerCaseLength ||
           fault == F::kTrickle;
}

}  // namespace

struct FakeUpdateServer::Impl {
    struct File {
        std::string path_name;
        std::string content;
        std::string md5;  // of the content, worked out once as a real server keeps it
        DownloadFault fault = DownloadFault::kNone;
        std::string listed_md5;  // empty: the content's
        std::string listed_url;  // empty: the server's own
    };

    explicit Impl(Tls tls)
        : server(tls), side([this](const std::string& path) { return SideAnswer(path); }) {}

    LoopbackServer server;
    mutable std::mutex mutex;
    std::vector<File> files;  // index = download number in the address
    std::string key;
    std::optional<std::string> raw_list;
    std::string self_name;
    std::optional<std::string> self_content;
    std::string notes = R"({"state":1,"msg":"新版本内容"})";
    std::map<std::string, std::string> inventory;
    size_t huge_list = 0;
    bool huge_announced = false;
    static constexpr const char* kSideListPath = "/side/list";
    SideServer side;

    std::string DownloadPath(size_t index) const { return "/files/" + std::to_string(index); }
    std::string SidePath(size_t index) const { return "/side/" + std::to_string(index); }

    std::optional<SideServer::Answer> SideAnswer(const std::string& path) {
        std::lock_guard lock(mutex);
        if (path == kSideListPath && huge_list > 0) {
            return SideServer::Answer{DownloadFault::kNone, {}, huge_list, huge_announced};
        }
        for (size_t i = 0; i < files.size(); ++i) {
            if (SidePath(i) == path) return SideServer::Answer{files[i].fault, files[i].content};
        }
        return std::nullopt;
    }

    std::string UrlOf(size_t index) const {
        const File& file = files[index];
        if (!file.listed_url.empty()) return file.listed_url;
        if (IsSideFault(file.fault))
            return "http://127.0.0.1:" + std::to_string(side.port()) + SidePath(index);
        return server.url(DownloadPath(index));
    }

    // Routes the download of file `index` with its fault.
    void RouteDownload(size_t index) {
        const File& file = files[index];
        const std::string path = DownloadPath(index);
        std::string body = file.content;
        if (file.fault == DownloadFault::kWrongContent) {
            if (body.empty()) body = "x";
            body.back() = static_cast<char>(body.back() ^ 0x5A);
        }
        if (file.fault == DownloadFault::kRedirect) {
            server.Redirect(path, server.url("/portal"));
            return;
        }
        server.Set(path, Reply{.body = body, .content_type = "application/octet-stream"});
        switch (file.fault) {
            case DownloadFault::kNoAnswer:
                server.SetFault(path, Fault::kCloseWithoutAnswer);
                break;
            case DownloadFault::kSlow:
                server.SetFault(path, Fault::kStallBody);
                break;
            case DownloadFault::kHtml500:
                server.SetFault(path, Fault::kHtmlErrorPage);
                break;
            case DownloadFault::kTruncated:
                server.SetFault(path, Fault::kTruncatedBody);
                break;
            default:
                break;
        }
    }

    Reply ListAnswer(const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        if (raw_list) return Reply{.body = *raw_list};
        const std::string& body = request.body;
        if (!body.starts_with("key=")) return Reply{.body = R"({"state":0,"msg":"参数异常"})"};
        const size_t amp = body.find("&list=");
        const std::string sentKey = body.substr(4, amp == std::string::npos ? std::string::npos : amp - 4);
        std::map<std::string, std::string> sent;
        static const std::regex kItem(R"re(\{"pathName": "([^"]*)","md5": "([0-9a-f]*)"\})re");
        const std::string list = amp == std::string::npos ? std::string() : body.substr(amp + 6);
        for (std::sregex_iterator it(list.begin(), list.end(), kItem), end; it != end; ++it) {
            std::string path = PercentDecode((*it)[1].str());
            sent[path] = (*it)[2].str();
        }
        if (sentKey.empty()) {
            // The self-update query: one item, the updater's own file.
            const std::string own = "\\" + self_name;
            if (!self_content || !sent.contains(own) || sent[own] == Md5(*self_content)) {
                return Reply{.body = R"({"state":0,"msg":"无须更新"})"};
            }
            return Reply{.body =
                             JsonList({{self_name, server.url("/self/" + self_name), Md5(*self_content)}})};
        }
        inventory = sent;
        if (!key.empty() && sentKey != key) return Reply{.body = R"({"state":0,"msg":"参数异常"})"};
        std::vector<std::vector<std::string>> rows;
        for (size_t i = 0; i < files.size(); ++i) {
            std::string wire = "\\" + files[i].path_name;
            std::replace(wire.begin(), wire.end(), '/', '\\');
            const std::string& md5 = files[i].md5;
            auto found = sent.find(wire);
            if (found != sent.end() && found->second == md5) continue;
            rows.push_back(
                {files[i].path_name, UrlOf(i), files[i].listed_md5.empty() ? md5 : files[i].listed_md5});
        }
        if (rows.empty()) return Reply{.body = R"({"state":0,"msg":"文件一致,无须更新"})"};
        return Reply{.body = JsonList(rows)};
    }
};

FakeUpdateServer::FakeUpdateServer(Tls tls) : m_impl(std::make_unique<Impl>(tls)) {
    m_impl->server.On(kListPath,
                      [impl = m_impl.get()](const RecordedRequest& r) { return impl->ListAnswer(r); });
    m_impl->server.On(kNotesPath, [impl = m_impl.get()](const RecordedRequest&) {
        std::lock_guard lock(impl->mutex);
        return Reply{.body = impl->notes};
    });
    m_impl->server.Set("/portal", Reply{.body = kPortalPage, .content_type = "text/html"});
}

FakeUpdateServer::~FakeUpdateServer() { Release(); }

std::string FakeUpdateServer::list_url() const { return m_impl->server.url(kListPath); }
std::string FakeUpdateServer::notes_url() const { return m_impl->server.url(kNotesPath); }

void FakeUpdateServer::SetKey(const std::string& key) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->key = key;
}

void FakeUpdateServer::AddFile(const std::string& pathName, const std::string& content, DownloadFault fault) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->files.push_back({pathName, content, Md5(content), fault, {}, {}});
    m_impl->RouteDownload(m_impl->files.size() - 1);
}

void FakeUpdateServer::SetListedMd5(const std::string& pathName, const std::string& md5) {
    std::lock_guard lock(m_impl->mutex);
    for (auto& file : m_impl->files) {
        if (file.path_name == pathName) file.listed_md5 = md5;
    }
}

void FakeUpdateServer::SetListedUrl(const std::string& pathName, const std::string& url) {
    std::lock_guard lock(m_impl->mutex);
    for (auto& file : m_impl->files) {
        if (file.path_name == pathName) file.listed_url = url;
    }
}

void FakeUpdateServer::SetRawListAnswer(const std::string& raw) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->raw_list = raw;
}

void FakeUpdateServer::SetSelfUpdate(const std::string& name, const std::string& content) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->self_name = name;
    m_impl->self_content = content;
    m_impl->server.Set("/self/" + name, Reply{.body = content, .content_type = "application/octet-stream"});
}

void FakeUpdateServer::SetNotesAnswer(const std::string& raw) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->notes = raw;
}

void FakeUpdateServer::SetQueryFault(const std::string& path, QueryFault fault) {
    LoopbackServer& server = m_impl->server;
    switch (fault) {
        case QueryFault::kNone:
            server.SetFault(path, Fault::kNone);
            break;
        case QueryFault::kNoAnswer:
            server.SetFault(path, Fault::kCloseWithoutAnswer);
            break;
        case QueryFault::kSlow:
            server.SetFault(path, Fault::kStall);
            break;
        case QueryFault::kHtml500:
            server.SetFault(path, Fault::kHtmlErrorPage);
            break;
        case QueryFault::kRedirect:
            // A fault set before would answer in its place.
            server.SetFault(path, Fault::kNone);
            server.Redirect(path, server.url("/portal"));
            break;
    }
}

std::string FakeUpdateServer::FileUrl(const std::string& pathName) const {
    std::lock_guard lock(m_impl->mutex);
    for (size_t i = 0; i < m_impl->files.size(); ++i) {
        if (m_impl->files[i].path_name == pathName) return m_impl->UrlOf(i);
    }
    return {};
}

void FakeUpdateServer::SetHugeListAnswer(size_t bytes, bool announceLength) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->huge_list = bytes;
    m_impl->huge_announced = announceLength;
}

std::string FakeUpdateServer::huge_list_url() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->side.port()) + Impl::kSideListPath;
}

size_t FakeUpdateServer::side_bytes_streamed() const { return m_impl->side.streamed(); }

void FakeUpdateServer::Release() { m_impl->server.Release(); }

std::vector<RecordedRequest> FakeUpdateServer::requests() const { return m_impl->server.requests(); }

std::vector<std::string> FakeUpdateServer::side_requests() const { return m_impl->side.heads(); }

std::map<std::string, std::string> FakeUpdateServer::last_inventory() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->inventory;
}

size_t FakeUpdateServer::download_count() const {
    size_t count = m_impl->side.heads().size();
    for (const RecordedRequest& r : m_impl->server.requests()) {
        if (r.path.starts_with("/files/") || r.path.starts_with("/self/") || r.path == "/portal") ++count;
    }
    return count;
}

}  // namespace fakes
