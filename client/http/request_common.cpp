// Shared pieces of the request routines.
#include "client/http/request_common.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/codepage.h"

namespace http::detail {
namespace {

// Changes only A to Z, whatever the locale. Bytes of UTF-8 or GBK text never fold onto another
// byte.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool SameLetter(char x, char y) { return LowerAscii(x) == LowerAscii(y); }

}  // namespace

// Requires equal length, then compares byte by byte with ASCII letters folded.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLetter);
}

namespace {

bool IsTokenChar(unsigned char c) {
    // Plain ASCII is settled here; other bytes as the C library classifies them.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The result for these bytes depends on the C locale in force.
    if (c >= 0x80) return std::isalnum(c) != 0;
    // The punctuation allowed in a header-name token.
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view TrimSpaceTab(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<CrackedUrl> CrackUrl(std::string_view url) {
    CrackedUrl cracked;
    size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    std::string_view scheme = url.substr(0, schemeEnd);
    if (EqualsIgnoreCase(scheme, "https")) {
        cracked.secure = true;
    } else if (!EqualsIgnoreCase(scheme, "http")) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(schemeEnd + 3);
    size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    size_t at = authority.rfind('@');
    // rfind takes the last "@" of the authority, so an "@" inside the user part goes with it.
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);  // user:password@ is not used

    std::string_view host = authority;
    std::string_view port;
    // In a bracketed host, colons are not port separators. Anything after "]" must be ":" followed
    // by a non-empty port.
    if (authority.starts_with("[")) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else {
        // The first colon splits, so "h:1:2" yields port "1:2", which the digit check then
        // rejects.
        size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
    }
    if (host.empty()) return std::nullopt;
    // Spaces, control bytes and DEL anywhere in the host reject the URL.
    for (unsigned char c : host) {
        if (c <= ' ' || c == 0x7F) return std::nullopt;
    }
    cracked.host = std::string(host);
    if (port.empty()) {
        cracked.port = cracked.secure ? 443 : 80;
    } else {
        // At most five digits keeps stoi inside int. "0" and "65536" pass this test and fail the
        // range check below.
        if (port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        cracked.port = std::stoi(std::string(port));
        if (cracked.port < 1 || cracked.port > 65535) return std::nullopt;
    }
    // The fragment never goes on the request line.
    tail = tail.substr(0, tail.find('#'));
    size_t query = tail.find('?');
    std::string_view path = tail.substr(0, query);
    cracked.object = path.empty() ? "/" : std::string(tail);
    return cracked;
}

// The port is always written, even the default one. "%" is not escaped, so existing escapes pass
// through unchanged. Example: object "a b" gives "/a%20b", and the UTF-8 bytes of "中" become
// "%E4%B8%AD".
std::string BuildUrl(bool secure, std::string_view host, int port, std::string_view object) {
    std::string url = secure ? "https://" : "http://";
    url += host;
    url += ':';
    url += std::to_string(port);
    if (!object.starts_with('/')) url += '/';
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : object) {
        if (c <= ' ' || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        } else {
            url += static_cast<char>(c);
        }
    }
    return url;
}

namespace {

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// ASCII is the same in both forms; most requests and answers are nothing else.
std::string ToWire(std::string_view text) {
    return IsAscii(text) ? std::string(text) : platform::Utf8ToGbk(text);
}
std::string FromWire(std::string_view bytes) {
    return IsAscii(bytes) ? std::string(bytes) : platform::GbkToUtf8(bytes);
}

// An empty needle is always found.
bool ContainsIgnoreCase(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > text.size()) return false;
    // Every request tests its header block this way several times: look for the first letter,
    // then compare the rest.
    const char first = LowerAscii(needle.front());
    // last cannot underflow, because the size check above returned already.
    for (size_t at = 0, last = text.size() - needle.size(); at <= last; ++at) {
        if (LowerAscii(text[at]) != first) continue;
        size_t k = 1;
        while (k < needle.size() && LowerAscii(text[at + k]) == LowerAscii(needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

std::optional<HeaderLine> ParseHeaderLine(std::string_view line) {
    // A CR, LF or NUL anywhere rejects the line, so one header can never become two on the wire.
    if (line.find_first_of("\r\n") != std::string_view::npos || line.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // Example: " X-A\t: b " gives name "X-A" and value "b". An empty value is kept.
    std::string_view name = TrimSpaceTab(line.substr(0, colon));
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return IsTokenChar(c); })) {
        return std::nullopt;
    }
    return HeaderLine{std::string(name), std::string(TrimSpaceTab(line.substr(colon + 1)))};
}

// Only the first name that matches, in any letter case, is touched, and the header order is kept.
// An empty value for a name that is not there adds nothing.
void SetHeader(std::vector<HeaderLine>& headers, const HeaderLine& header) {
    auto it = std::find_if(headers.begin(), headers.end(),
                           [&](const HeaderLine& h) { return EqualsIgnoreCase(h.name, header.name); });
    if (it == headers.end()) {
        if (!header.value.empty()) headers.push_back(header);
    } else if (header.value.empty()) {
        headers.erase(it);
    } else {
        it->value = header.value;
    }
}

std::vector<std::string> ToWireLines(const std::vector<HeaderLine>& headers) {
    std::vector<std::string> lines;
    lines.reserve(headers.size());
    // The whole line is converted, so non-ASCII names or values go out as GBK.
    for (const HeaderLine& h : headers) lines.push_back(ToWire(h.name + ": " + h.value));
    return lines;
}

// An unknown charset is detected by iconv_open returning -1.
std::optional<std::string> DecodeCharset(std::string_view bytes, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof(buffer);
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof(buffer) - outLeft);
        if (rc == static_cast<size_t>(-1)) {
            // E2BIG only means the buffer filled; it has been flushed above, so conversion
            // continues.
            if (errno == E2BIG) continue;
            // For any other error, each byte that cannot be converted costs one U+FFFD. The
            // conversion state is reset before retrying at the next byte.
            out += "\xEF\xBF\xBD";  // an undecodable byte
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof(buffer);
    // The call with no input writes any pending shift sequence of the charset.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, sizeof(buffer) - outLeft);
    iconv_close(cd);
    return out;
}

// Example: methods 0 and 3 both give GET.
const char* RequestVerb(int method) {
    switch (method) {
        case 1:
            return "POST";
        case 2:
            return "HEAD";
        default:
            return "GET";
    }
}

std::string AddDefaultHeaders(std::string block, const std::string& url, std::string_view userAgent,
                              bool withContentType) {
    if (block.empty()) {
        block = "Accept: */*";
    } else if (block.find("Accept:") == std::string::npos) {
        block += "\r\nAccept: */*";
    }
    if (block.find("Referer:") == std::string::npos) block += "\r\nReferer: " + url;
    if (block.find("Accept-Language:") == std::string::npos) block += "\r\nAccept-Language: zh-cn";
    if (!userAgent.empty() && block.find("User-Agent:") == std::string::npos) {
        block += "\r\nUser-Agent: ";
        block += userAgent;
    }
    if (withContentType && block.find("Content-Type:") == std::string::npos) {
        block += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
    return block;
}

void Report(TransferReport* report, const platform::HttpResponse& response) {
    if (report == nullptr) return;
    // status and received are reset on each call. Only an answered request sets status and clears
    // detail, and only a cut-short read keeps the partial body.
    report->status = 0;
    report->detail = response.detail;
    report->connect = response.connect;
    report->received.clear();
    switch (response.failure) {
        case platform::HttpFailure::kNone:
            report->stage = TransferStage::kAnswered;
            report->status = response.status;
            report->detail.clear();
            break;
        case platform::HttpFailure::kBadUrl:
        case platform::HttpFailure::kSetup:
        case platform::HttpFailure::kConnect:
            report->stage = TransferStage::kNeverSent;
            break;
        case platform::HttpFailure::kNoResponse:
            report->stage = TransferStage::kNoAnswer;
            break;
        case platform::HttpFailure::kRead:
            report->stage = TransferStage::kCutShort;
            report->received = response.body;
            break;
    }
}

// Unlike Report, this leaves received as it was.
void ReportNeverSent(TransferReport* report, std::string detail) {
    if (report == nullptr) return;
    report->stage = TransferStage::kNeverSent;
    report->status = 0;
    report->detail = std::move(detail);
    report->connect = platform::ConnectFailure::kNone;
}

// Example: "HTTP/1.1 200 OK\r\nA: b\r\n" gives "A: b\r\n". A head without any CRLF gives the empty
// text.
std::string HeadWithoutStatusLine(std::string_view head) {
    size_t lineEnd = head.find("\r\n");
    return lineEnd == std::string_view::npos ? std::string() : std::string(head.substr(lineEnd + 2));
}

}  // namespace http::detail
