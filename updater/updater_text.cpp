#include "updater/updater_text.h"

#include <algorithm>
#include <optional>

#include "platform/codepage.h"
#include "updater/endpoints.h"
#include "updater/file_md5.h"

namespace updater {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

size_t FindIgnoreCase(std::string_view text, std::string_view needle, size_t from) {
    if (needle.empty() || needle.size() > text.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (std::equal(needle.begin(), needle.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char a, char b) { return LowerAscii(a) == LowerAscii(b); })) {
            return i;
        }
    }
    return std::string_view::npos;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `count` hex digits of the text at `at` as a number, or nullopt (also for a character beyond
// ASCII).
template <class Char>
std::optional<unsigned> ReadHex(std::basic_string_view<Char> text, size_t at, size_t count) {
    if (at + count > text.size()) return std::nullopt;
    unsigned value = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto unit = static_cast<unsigned>(text[at + i]);
        const int digit = unit > 0x7F ? -1 : HexValue(static_cast<char>(unit));
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

}  // namespace

std::string TextAfterLast(std::string_view text, std::string_view delimiter) {
    if (delimiter.empty()) return {};
    const size_t at = text.rfind(delimiter);
    return at == std::string_view::npos ? std::string() : std::string(text.substr(at + delimiter.size()));
}

std::string TextBeforeFirst(std::string_view text, std::string_view delimiter, int start) {
    if (delimiter.empty()) return {};
    const size_t from = static_cast<size_t>(std::max(start, 1) - 1);
    if (from > text.size()) return {};
    const size_t at = text.find(delimiter, from);
    return at == std::string_view::npos ? std::string() : std::string(text.substr(0, at));
}

std::vector<std::string> SplitTextLimited(std::string_view text, std::string_view delimiter, int n) {
    if (delimiter.empty()) delimiter = ",";
    std::vector<std::string> pieces;
    size_t from = 0;
    while (from < text.size()) {
        const size_t at = text.find(delimiter, from);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(from));
            break;
        }
        pieces.emplace_back(text.substr(from, at - from));
        from = at + delimiter.size();
    }
    if (n <= 0) return pieces;
    const auto limit = static_cast<size_t>(n);
    if (pieces.size() > limit) {
        std::string rest = pieces[limit - 1];
        for (size_t i = limit; i < pieces.size(); ++i) rest.append(delimiter).append(pieces[i]);
        pieces.resize(limit);
        pieces.back() = std::move(rest);
    }
    pieces.resize(limit);
    return pieces;
}

std::string FillTemplate(std::string_view templ,
                         const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string text(templ);
    for (const auto& [placeholder, value] : pairs) {
        if (placeholder.empty()) continue;
        std::string out;
        size_t from = 0;
        for (;;) {
            const size_t at = FindIgnoreCase(text, placeholder, from);
            if (at == std::string::npos) break;
            out.append(text, from, at - from).append(value);
            from = at + placeholder.size();
        }
        out.append(text, from, std::string::npos);
        text = std::move(out);
    }
    return text;
}

std::string UrlDecode(std::string_view text, bool asText) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Digits missing at the very end count as 0.
        const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : 0;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : 0;
        if (high < 0 || low < 0) {
            out += '%';
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return asText ? platform::SanitizeUtf8(out) : out;
}

std::string DecodeUnicodeEscapes(std::string_view text) {
    // First the string literal's own escapes, as a script reading the text in quotes would.
    const std::u16string units = platform::Utf8ToUtf16(text);
    // Escape letter, then the character it stands for.
    static constexpr std::u16string_view kEscapes{u"n\nr\rt\tb\bf\fv\v0\0", 14};
    std::u16string literal;
    literal.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] != u'\\') {
            literal.push_back(units[i]);
            continue;
        }
        if (i + 1 >= units.size()) return std::string(text);  // an unfinished escape
        const char16_t c = units[++i];
        if (c == u'u') {
            literal += u"%u";  // left for the unescape step below
        } else if (c == u'x') {
            const auto value = ReadHex<char16_t>(units, i + 1, 2);
            if (!value) return std::string(text);
            literal.push_back(static_cast<char16_t>(*value));
            i += 2;
        } else if (const size_t at = kEscapes.find(c); at != std::u16string_view::npos && at % 2 == 0) {
            literal.push_back(kEscapes[at + 1]);
        } else {
            literal.push_back(c);  // \\ \' \" and any other character stand for themselves
        }
    }
    // Then unescape(): %uXXXX and %XX each give one code unit; anything else stays.
    std::u16string out;
    out.reserve(literal.size());
    for (size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] == u'%') {
            const bool wide = i + 1 < literal.size() && literal[i + 1] == u'u';
            if (const auto value = ReadHex<char16_t>(literal, i + (wide ? 2 : 1), wide ? 4 : 2)) {
                out.push_back(static_cast<char16_t>(*value));
                i += wide ? 5 : 2;
                continue;
            }
        }
        out.push_back(literal[i]);
    }
    return platform::Utf16ToUtf8(out);
}

std::string UrlEncodeKeepUnreserved(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
            c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string DecodeEndpointAddress(std::string_view stored, std::string_view key) {
    if (stored.size() < kEndpointCheckLength) return {};
    const std::string check = Md5Hex(key, true).substr(kEndpointCheckPosition, kEndpointCheckLength);
    const std::string_view body = stored.substr(0, stored.size() - kEndpointCheckLength);
    if (stored.substr(body.size()) != check || body.size() % 2 != 0) return {};
    std::string bytes;
    bytes.reserve(body.size() / 2);
    for (size_t i = 0; i < body.size(); i += 2) {
        const auto value = ReadHex<char>(body, i, 2);
        if (!value) return {};
        const auto byte = static_cast<unsigned char>((*value ^ kEndpointMask) & 0xFF);
        if (byte < 0x20 || byte == 0x7F) return {};
        bytes += static_cast<char>(byte);
    }
    // The address bytes are GBK, as they were stored.
    return platform::GbkToUtf8(bytes);
}

}  // namespace updater
