// Text, cookie, URL and header helpers of the request routines.
#include "client/http/http_helpers.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/number_text.h"

namespace http {
namespace {

constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";  // U+3000
constexpr std::string_view kQuoteMarker = "#引号";

// Only A to Z change, so the bytes of multi-byte UTF-8 characters (0x80 and up) pass through
// unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAsciiText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

// First occurrence of needle at or after `from`, ASCII letters folded when ignoreCase. UTF-8 never
// lets a valid needle match from the middle of a character.
size_t Find(std::string_view text, std::string_view needle, size_t from, bool ignoreCase) {
    // A start equal to the size is allowed; only a start past the end gives npos.
    if (from > text.size()) return std::string_view::npos;
    if (!ignoreCase) return text.find(needle, from);
    if (needle.size() > text.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && LowerAscii(text[i + k]) == LowerAscii(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// An empty `from` returns the text unchanged; without this check, an empty needle would match at
// `copied` again and again without ever advancing.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase) {
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t pos = Find(text, from, 0, ignoreCase); pos != std::string_view::npos;
         pos = Find(text, from, copied, ignoreCase)) {
        out.append(text.substr(copied, pos - copied));
        out.append(to);
        copied = pos + from.size();
    }
    out.append(text.substr(copied));
    return out;
}

size_t Utf8SequenceLength(unsigned char lead) {
    // A continuation byte or an invalid lead byte counts as length 1, so the walk always advances.
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// Byte offset in the UTF-8 text of the character that starts at or after 0-based GBK byte offset
// `gbkOffset` of the text's GBK form.
size_t Utf8OffsetOfGbkOffset(std::string_view text, size_t gbkOffset) {
    size_t gbk = 0;
    size_t i = 0;
    while (i < text.size() && gbk < gbkOffset) {
        // Clipped to the bytes left, so a sequence cut short at the end cannot run past the text.
        size_t len = std::min(Utf8SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        // Each character advances by its GBK length. For "中a" with gbkOffset 2, "中" takes 3 UTF-8
        // bytes and 2 GBK bytes, so the loop stops at i = 3, the 'a'. A character that straddles
        // the offset is passed whole.
        gbk += len == 1 ? 1 : platform::Utf8ToGbk(text.substr(i, len)).size();
        i += len;
    }
    return i;
}

std::string RemoveBlanks(std::string_view text) {
    // Removes every blank anywhere in the text, not only at the ends; MergeCookies relies on this
    // so that names compare without spaces.
    std::string out = ReplaceAll(text, kFullWidthSpace, "", false);
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    return out;
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
    // Each pass removes one blank of either kind, so mixed runs such as space, U+3000, space are
    // all trimmed.
    for (;;) {
        if (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        } else if (text.starts_with(kFullWidthSpace)) {
            text.remove_prefix(kFullWidthSpace.size());
        } else {
            break;
        }
    }
    for (;;) {
        if (!text.empty() && text.back() == ' ') {
            text.remove_suffix(1);
        } else if (text.ends_with(kFullWidthSpace)) {
            text.remove_suffix(kFullWidthSpace.size());
        } else {
            break;
        }
    }
    return std::string(text);
}

std::string GbkToUtf16(std::string_view text, bool dropTerminator) {
    // Like the Windows conversion of a zero-terminated text: it ends at the first zero byte.
    text = text.substr(0, text.find('\0'));
    // Returns before the terminator is appended, so an empty or zero-led text gives no bytes at
    // all.
    if (text.empty()) return {};
    std::u16string units = platform::Utf8ToUtf16(text);
    std::string bytes;
    bytes.reserve(units.size() * 2 + 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    if (!dropTerminator) bytes.append(2, '\0');
    return bytes;
}

std::string Utf16ToGbk(std::string_view utf16le) {
    std::u16string units;
    for (size_t i = 0; i + 1 < utf16le.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(utf16le[i]) |
                                              (static_cast<unsigned char>(utf16le[i + 1]) << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    // Through GBK, so a character GBK cannot hold comes back as '?'.
    return platform::GbkToUtf8(platform::Utf8ToGbk(platform::Utf16ToUtf8(units)));
}

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right, int start,
                        bool ignoreCase) {
    const std::string leftMarker = ReplaceAll(left, kQuoteMarker, "\"", false);
    const std::string rightMarker = ReplaceAll(right, kQuoteMarker, "\"", false);
    // Converts the 1-based GBK position to a UTF-8 offset: for "中ab", start 3 is GBK offset 2,
    // which is UTF-8 offset 3, the 'a'. A start of 1 or less begins at 0.
    size_t from = start > 1 ? Utf8OffsetOfGbkOffset(text, static_cast<size_t>(start) - 1) : 0;
    size_t l = Find(text, leftMarker, from, ignoreCase);
    if (l == std::string_view::npos) return {};
    size_t pieceStart = l + leftMarker.size();
    // The right marker is searched only after the end of the left marker, so the two never
    // overlap.
    size_t r = Find(text, rightMarker, pieceStart, ignoreCase);
    if (r == std::string_view::npos) return {};
    return std::string(text.substr(pieceStart, r - pieceStart));
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    size_t pos = 0;
    // For "a;;b;" with ";", the pieces are "a", "" and "b"; after the last ";", pos equals the
    // size and the loop ends without an empty piece.
    while (pos < text.size()) {
        size_t next = text.find(separator, pos);
        if (next == std::string_view::npos) {
            pieces.emplace_back(text.substr(pos));
            break;
        }
        pieces.emplace_back(text.substr(pos, next - pos));
        pos = next + separator.size();
    }
    return pieces;
}

std::string MergeCookies(std::string& oldCookies, std::string& newCookies) {
    oldCookies = RemoveBlanks(oldCookies);
    newCookies = RemoveBlanks(newCookies);
    // The new items go in first and an old item is added only when its name is missing, so a new
    // value wins: old "a=1; b=2" with new "a=3" gives "a=3; b=2".
    std::vector<std::string> working = SplitText(newCookies, ";");
    for (const std::string& item : SplitText(oldCookies, ";")) {
        if (!HasCookieName(working, GetCookieName(item))) working.push_back(item);
    }
    std::string joined;
    for (const std::string& item : working) {
        // Filtered after merging, so a new "x=deleted" both blocks the old x and is dropped
        // itself; x leaves the result.
        if (item.ends_with("=deleted")) continue;
        joined += item;
        joined += "; ";
    }
    if (!joined.empty()) joined.resize(joined.size() - 2);
    // Exact repeats inside the new list survive the name check, so they are removed only here.
    std::string merged = RemoveDuplicateItems(joined, "; ");
    oldCookies = merged;
    return merged;
}

// Without "=", find gives npos and substr keeps the whole item.
std::string GetCookieName(std::string_view item) { return TrimBlanks(item.substr(0, item.find('='))); }

bool HasCookieName(const std::vector<std::string>& items, std::string_view name) {
    return std::any_of(items.begin(), items.end(),
                       [&](const std::string& item) { return GetCookieName(item) == name; });
}

std::string RemoveDuplicateItems(std::string_view text, std::string_view separator) {
    std::vector<std::string> kept;
    for (std::string& piece : SplitText(text, separator)) {
        // Comparison is exact and quadratic in the number of pieces; the first occurrence keeps
        // its place.
        if (FindTextInArray(kept, piece) == -1) kept.push_back(std::move(piece));
    }
    std::string joined;
    for (const std::string& piece : kept) {
        joined += piece;
        joined += separator;
    }
    // Guards the empty case, where nothing was joined and there is no trailing separator to cut.
    joined.resize(joined.size() >= separator.size() ? joined.size() - separator.size() : 0);
    return joined;
}

int FindTextInArray(const std::vector<std::string>& items, std::string_view text) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == text) return static_cast<int>(i) + 1;
    }
    return -1;
}

std::string GetHeaderValue(std::string_view line) {
    // Splits at the first colon, so "Host: a:80" gives the value "a:80".
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    return TrimBlanks(line.substr(colon + 1));
}

std::string GetHeaderName(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    return TrimBlanks(line.substr(0, colon));
}

std::string GetUrlHost(std::string_view url, bool rootDomainOnly, bool keepPort) {
    std::string lower = LowerAsciiText(url);
    if (!lower.ends_with("/")) lower += "/";
    std::string host;
    if (lower.starts_with("https://")) {
        host = TextBetween(lower, "https://", "/");
    } else {
        if (lower.find("http://") == std::string::npos) lower.insert(0, "http://");
        host = TextBetween(lower, "http://", "/");
    }
    if (rootDomainOnly) {
        std::vector<std::string> labels = SplitText(host, ".");
        // Runs before the port is cut: "a.example.com:8080" becomes "example.com:8080", and then
        // "example.com".
        if (labels.size() >= 2) host = labels[labels.size() - 2] + "." + labels.back();
    }
    if (!keepPort) host = host.substr(0, host.find(':'));
    return host;
}

int32_t GetUrlPort(std::string_view url) {
    std::string host = GetUrlHost(url, false, true);
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) return platform::ParseLeadingInt32(host.substr(colon + 1));
    return LowerAsciiText(url.substr(0, 5)) == "https" ? 443 : 80;
}

std::string GetUrlPath(std::string_view url) {
    std::string host = GetUrlHost(url);
    size_t at = Find(url, host, 0, true);
    size_t slash = url.find('/', at == std::string_view::npos ? 0 : at);
    if (slash == std::string_view::npos) return "/";
    return std::string(url.substr(slash));
}

namespace {
// One counter per thread, so the balance of one thread never hides another thread's.
thread_local int t_com_depth = 0;
}  // namespace

void InitializeCom() { ++t_com_depth; }
void UninitializeCom() {
    // Never goes below zero, even when there are more Uninitialize calls than Initialize calls.
    if (t_com_depth > 0) --t_com_depth;
}
int ComInitializeDepth() { return t_com_depth; }

std::string NormalizeSetCookie(std::string_view headers) {
    // A case-insensitive replace with the canonical spelling, so the case-sensitive search in
    // ExtractResponseCookies sees every such header whatever its case.
    return ReplaceAll(headers, "Set-Cookie", "Set-Cookie", true);
}

std::string ExtractResponseCookies(std::string_view normalizedHeaders) {
    std::string cookies;
    for (const std::string& line : SplitText(normalizedHeaders, "\r\n")) {
        if (line.find("Set-Cookie") == std::string::npos) continue;
        // With attributes, keeps the text up to the first ";": "Set-Cookie: a=1; Path=/" gives
        // "a=1". Without attributes, the prefix is simply removed.
        std::string value = line.find(';') != std::string::npos ? TextBetween(line, "Set-Cookie:", ";")
                                                                : ReplaceAll(line, "Set-Cookie:", "", true);
        cookies += TrimBlanks(value);
        cookies += "; ";
    }
    // Cuts the "; " left after the last cookie; the guard keeps an empty result empty.
    if (cookies.size() >= 2) cookies.resize(cookies.size() - 2);
    return cookies;
}

}  // namespace http
