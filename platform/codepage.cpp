// GBK conversions go through glibc's iconv; UTF-8 <-> UTF-16 is done here directly because it is
// exact, fast and needs no converter state.
#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One converter per thread and direction; closed when the thread ends.
struct Converter {
    iconv_t cd;
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(cd);
    }
    bool valid() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed input gives U+FFFD and skips one byte.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + len > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

// Converts one code point to GBK with a cached iconv descriptor per thread. Returns false when
// GBK has no form for it.
bool EncodeGbk(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return true;
    }
    thread_local Converter conv("GBK", "UTF-32LE");
    if (!conv.valid()) return false;
    iconv_t cd = conv.cd;
    char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                  static_cast<char>((cp >> 16) & 0xFF), static_cast<char>((cp >> 24) & 0xFF)};
    char buf[8];
    char* inp = in;
    size_t inleft = 4;
    char* outp = buf;
    size_t outleft = sizeof buf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) return false;
    out.append(buf, static_cast<size_t>(outp - buf));
    return true;
}

// Decodes the GBK sequence at s[i] (one or two bytes); advances i.
char32_t DecodeGbk(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if (b0 == 0x80 || b0 == 0xFF || i + 1 >= s.size()) {
        ++i;
        return kReplacement;
    }
    thread_local Converter conv("UTF-32LE", "GBK");
    if (!conv.valid()) {
        ++i;
        return kReplacement;
    }
    iconv_t cd = conv.cd;
    char in[2] = {s[i], s[i + 1]};
    unsigned char buf[8];
    char* inp = in;
    size_t inleft = 2;
    char* outp = reinterpret_cast<char*>(buf);
    size_t outleft = sizeof buf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1) || outleft != 4) {
        ++i;
        return kReplacement;
    }
    i += 2;
    return static_cast<char32_t>(buf[0] | (buf[1] << 8) | (buf[2] << 16) | (buf[3] << 24));
}

template <typename Fn>
void ForEachUtf16CodePoint(std::u16string_view s, Fn fn) {
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        fn(c);
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The end of the run of ASCII bytes that starts at `i`: ASCII is the same in all three forms, so
// such runs are copied whole (exchange answers are almost all ASCII).
static size_t AsciiRunEnd(std::string_view s, size_t i) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

std::string Utf8ToGbk(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const size_t run = AsciiRunEnd(utf8, i);
        out.append(utf8.data() + i, run - i);
        if ((i = run) >= utf8.size()) break;
        const char32_t cp = DecodeUtf8(utf8, i);
        if (!EncodeGbk(cp, out)) out += '?';
    }
    return out;
}

std::string GbkToUtf8(std::string_view gbk) {
    std::string out;
    out.reserve(gbk.size() + gbk.size() / 2);
    for (size_t i = 0; i < gbk.size();) {
        const size_t run = AsciiRunEnd(gbk, i);
        out.append(gbk.data() + i, run - i);
        if ((i = run) >= gbk.size()) break;
        AppendUtf8(out, DecodeGbk(gbk, i));
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) AppendUtf16(out, DecodeUtf8(utf8, i));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    ForEachUtf16CodePoint(utf16, [&](char32_t c) { AppendUtf8(out, c); });
    return out;
}

std::u16string GbkToUtf16(std::string_view gbk) {
    std::u16string out;
    out.reserve(gbk.size());
    for (size_t i = 0; i < gbk.size();) AppendUtf16(out, DecodeGbk(gbk, i));
    return out;
}

std::string Utf16ToGbk(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size() * 2);
    ForEachUtf16CodePoint(utf16, [&](char32_t c) {
        if (!EncodeGbk(c, out)) out += '?';
    });
    return out;
}

bool IsSoundUtf8(std::string_view bytes) {
    for (size_t i = AsciiRunEnd(bytes, 0); i < bytes.size(); i = AsciiRunEnd(bytes, i)) {
        const size_t start = i;
        // A malformed sequence decodes to U+FFFD over one byte; a written U+FFFD takes three.
        if (DecodeUtf8(bytes, i) == kReplacement && i - start == 1) return false;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view bytes) {
    // Most texts are sound (plain ASCII above all) and need no repair.
    if (IsSoundUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) AppendUtf8(out, DecodeUtf8(bytes, i));
    return out;
}

}  // namespace platform
