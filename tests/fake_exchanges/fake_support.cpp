// Parsing, JSON text and digests for the fake exchanges. See fake_support.h.
#include "tests/fake_exchanges/fake_support.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace fakes::support {
namespace {

// An empty key is passed as a pointer to a zero byte with length 0, so HMAC never receives the
// empty view's data pointer. The raw digest bytes are returned.
std::string Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    static const unsigned char kNoKey = 0;
    HMAC(md, key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data()),
         static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
         &size);
    return std::string(reinterpret_cast<const char*>(out), size);
}

// This writes two digits per byte, high nibble first; `digits` chooses lower or upper case.
std::string Hex(std::string_view bytes, const char* digits) {
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Using <= lets the piece after the last '&' be read. "a=1&&b" gives (a,"1"),(b,""), and "a=b=c"
// gives (a,"b=c") because only the first '=' splits.
Items SplitRaw(std::string_view query) {
    Items items;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            const size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                items.emplace_back(std::string(piece), std::string());
            else
                items.emplace_back(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return items;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two more characters, and an invalid or cut-off escape is copied as is:
        // "%zz" stays "%zz" and a trailing "%4" stays "%4".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Decoding after splitting means an encoded "%26" or "%3D" inside a value does not split items.
Items ParseForm(std::string_view query) {
    Items items = SplitRaw(query);
    for (auto& [name, value] : items) {
        name = PercentDecode(name);
        value = PercentDecode(value);
    }
    return items;
}

// This is a linear search, and with repeated names the first one wins.
std::optional<std::string> Find(const Items& items, std::string_view name) {
    for (const auto& [n, v] : items)
        if (n == name) return v;
    return std::nullopt;
}

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// The true argument lets simdjson copy the input into a padded buffer. Strings lose their quotes,
// other values become their minified JSON text, and a repeated key keeps its last value.
std::optional<std::map<std::string, std::string>> ParseFlatObject(std::string_view json) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(json.data(), json.size(), true).get(root)) return std::nullopt;
    simdjson::dom::object object;
    if (root.get_object().get(object)) return std::nullopt;
    std::map<std::string, std::string> members;
    for (auto field : object) {
        std::string value;
        const auto type = field.value.type();
        if (type == simdjson::dom::element_type::STRING) {
            value = std::string(field.value.get_string().value());
        } else {
            value = simdjson::minify(field.value);
        }
        members[std::string(field.key)] = value;
    }
    return members;
}

std::string HmacSha256Hex(std::string_view key, std::string_view data) {
    return Hex(Hmac(EVP_sha256(), key, data), "0123456789abcdef");
}

std::string HmacSha256Base64(std::string_view key, std::string_view data) {
    return Base64(Hmac(EVP_sha256(), key, data));
}

std::string HmacSha1Base64(std::string_view key, std::string_view data) {
    return Base64(Hmac(EVP_sha1(), key, data));
}

// This is the MD5 digest through EVP, written as upper-case hex.
std::string Md5UpperHex(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), out, &size, EVP_md5(), nullptr);
    return Hex(std::string_view(reinterpret_cast<const char*>(out), size), "0123456789ABCDEF");
}

// The buffer is four characters per started group of three bytes, plus one for the NUL that
// EVP_EncodeBlock writes: 5 bytes reserve 9 and keep 8. The result has no line breaks.
std::string Base64(std::string_view bytes) {
    if (bytes.empty()) return {};
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Lengths are compared first; only equal-length texts go to the constant-time CRYPTO_memcmp.
bool SameSecretText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Only ASCII letters change case; other bytes pass through.
std::string ToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ToUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

int64_t UnixMillis(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Every field must fill its fixed slots. ymd.ok() rejects days like Feb 30, and the hour, minute
// and second checks reject 24:00 and :60. The result is taken as UTC.
std::optional<std::chrono::system_clock::time_point> ParseIsoSeconds(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    auto num = [&](size_t pos, size_t len) -> std::optional<int> {
        int v = 0;
        const auto r = std::from_chars(text.data() + pos, text.data() + pos + len, v);
        if (r.ec != std::errc() || r.ptr != text.data() + pos + len) return std::nullopt;
        return v;
    };
    const auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), s = num(17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    return sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*s);
}

// The whole text must be consumed, so "12x" and "" give nullopt, and so does a value outside
// int64_t.
std::optional<int64_t> ParseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

// Failure and trailing text are ignored: "1.5abc" gives 1.5 and "abc" gives 0.
double ParseDecimal(std::string_view text) {
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Unreadable parts count as 0. The sum is written in fixed notation with the shortest round-trip
// digits, so 0.1 plus 0.2 gives "0.30000000000000004".
std::string AddDecimalTexts(std::string_view a, std::string_view b) {
    double x = 0, y = 0;
    std::from_chars(a.data(), a.data() + a.size(), x);
    std::from_chars(b.data(), b.data() + b.size(), y);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x + y, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

}  // namespace fakes::support
