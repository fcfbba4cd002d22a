// Percent-encoding and code-page conversions. See text_encoding.h.
#include "client/exchanges/text_encoding.h"

#include "platform/codepage.h"

namespace exchanges {
namespace {

// Only code page 65001 reads the text as UTF-8, which is just sanitized. Every other value,
// including 0 and 936, is read as GBK.
std::string CodePageToUtf8(std::string_view text, int32_t code_page) {
    if (code_page == 65001) return platform::SanitizeUtf8(text);
    return platform::GbkToUtf8(text);
}

}  // namespace

std::string UrlEncode(std::string_view text, bool keep_unreserved, bool to_utf8) {
    if (text.empty()) return {};
    // Converted only when to_utf8 is set. It is declared before the view `bytes`, which points
    // into it, so it lives as long as the view.
    const std::string converted = to_utf8 ? GbkToUtf8Text(text) : std::string();
    const std::string_view bytes = to_utf8 ? std::string_view(converted) : text;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The worst case is three characters per byte, when every byte is encoded.
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        const bool keep = keep_unreserved && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                                              (c >= 'a' && c <= 'z') || c == '-' || c == '.');
        if (keep) {
            out += static_cast<char>(c);
        } else {
            // High nibble, then low nibble: byte 0xE4 gives "%E4", and a space (0x20) gives "%20".
            const char group[3] = {'%', kHex[c >> 4], kHex[c & 15]};
            out.append(group, 3);
        }
    }
    return out;
}

std::string GbkToUtf8Text(std::string_view gbk) { return platform::GbkToUtf8(gbk); }

std::string Utf8ToGbkText(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

std::string TextToUtf16(std::string_view text, int32_t code_page) {
    // Every input goes through UTF-8 first, so a GBK text and a UTF-8 text reach the same UTF-16
    // units.
    const std::u16string units = platform::Utf8ToUtf16(CodePageToUtf8(text, code_page));
    std::string out;
    out.reserve(units.size() * 2 + 2);
    for (char16_t u : units) {
        // Low byte first (little-endian): 'A' (0x0041) is written as 0x41 0x00.
        out += static_cast<char>(u & 0xff);
        out += static_cast<char>(u >> 8);
    }
    out.append(2, '\0');
    return out;
}

std::string Utf16ToText(std::string_view utf16le, int32_t code_page) {
    std::u16string units;
    // Reads whole byte pairs only, so an odd last byte is ignored. The first zero unit ends the
    // text even when bytes follow it.
    for (size_t i = 0; i + 1 < utf16le.size(); i += 2) {
        const char16_t u = static_cast<char16_t>(static_cast<unsigned char>(utf16le[i]) |
                                                 (static_cast<unsigned char>(utf16le[i + 1]) << 8));
        if (u == 0) break;
        units += u;
    }
    if (code_page == 65001) return platform::Utf16ToUtf8(units);
    return platform::Utf16ToGbk(units);
}

}  // namespace exchanges
