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

// `count` hex digits at `at` as a number, or nullopt.
std::optional<unsigned> ReadHex(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return std::nullopt;
    unsigned value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int digit = HexValue(text[at + i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

void AppendCodeUnit(std::u16string& out, unsigned unit) { out.push_back(static_cast<char16_t>(unit)); }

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
    std::u16string literal;
    literal.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] != u'\\') {
            literal.push_back(units[i]);
            continue;
        }
        if (i + 1 >= units.size()) return std::string(text);  // an unfinished escape
        const char16_t c = units[++i];
        auto hexAt = [&](size_t at, size_t count) -> std::optional<unsigned> {
            std::string digits;
            for (size_t k = 0; k < count && at + k < units.size(); ++k) {
                if (units[at + k] > 0x7F) return std::nullopt;
                digits += static_cast<char>(units[at + k]);
            }
            return ReadHex(digits, 0, count);
        };
        switch (c) {
            case u'u':
                // Left for the unescape step below, as "%u".
                literal += u"%u";
                break;
            case u'x': {
                const auto value = hexAt(i + 1, 2);
                if (!value) return std::string(text);
                AppendCodeUnit(literal, *value);
                i += 2;
                break;
            }
            case u'n':
                literal.push_back(u'\n');
                break;
            case u'r':
                literal.push_back(u'\r');
                break;
            case u't':
                literal.push_back(u'\t');
                break;
            case u'b':
                literal.push_back(u'\b');
                break;
            case u'f':
                literal.push_back(u'\f');
                break;
            case u'v':
                literal.push_back(u'\v');
                break;
            case u'0':
                literal.push_back(u'\0');
                break;
            default:
                literal.push_back(c);
                break;  // \\ \' \" and any other character stand for themselves
        }
    }
    // Then unescape(): %uXXXX and %XX each give one code unit; anything else stays.
    std::string ascii;
    std::u16string out;
    out.reserve(literal.size());
    for (size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] == u'%') {
            auto read = [&](size_t at, size_t count) -> std::optional<unsigned> {
                if (at + count > literal.size()) return std::nullopt;
                ascii.clear();
                for (size_t k = 0; k < count; ++k) {
                    if (literal[at + k] > 0x7F) return std::nullopt;
                    ascii += static_cast<char>(literal[at + k]);
                }
                return ReadHex(ascii, 0, count);
            };
            if (i + 1 < literal.size() && literal[i + 1] == u'u') {
                if (const auto value = read(i + 2, 4)) {
                    AppendCodeUnit(out, *value);
                    i += 5;
                    continue;
                }
            } else if (const auto value = read(i + 1, 2)) {
                AppendCodeUnit(out, *value);
                i += 2;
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
        const auto value = ReadHex(body, i, 2);
        if (!value) return {};
        const auto byte = static_cast<unsigned char>((*value ^ kEndpointMask) & 0xFF);
        if (byte < 0x20 || byte == 0x7F) return {};
        bytes += static_cast<char>(byte);
    }
    // The address bytes are GBK, as they were stored.
    return platform::GbkToUtf8(bytes);
}

}  // namespace updater
