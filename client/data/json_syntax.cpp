// Escapes and identifier characters of the script's literal syntax. See json_syntax.h.
#include "client/data/json_syntax.h"

#include <array>

#include "platform/codepage.h"

namespace data::syntax {
namespace {

using platform::AppendUtf8;

using platform::AppendUtf8;

// Collects UTF-16 code units from escapes, pairing surrogates; a lone one becomes U+FFFD.
class UnitSink {
public:
    explicit UnitSink(std::string& out) : m_out(out) {}
    // The destructor flushes, so a high surrogate still pending when DecodeEscapes returns, on
    // success or failure, ends up in `out` as U+FFFD.
    ~UnitSink() { Flush(); }
    void Unit(uint32_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A second high surrogate in a row first turns the waiting one into U+FFFD.
            Flush();
            m_high = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (m_high != 0) {
                AppendUtf8(m_out, 0x10000 + ((m_high - 0xD800) << 10) + (unit - 0xDC00));
                m_high = 0;
            } else {
                // A low surrogate with no high one before it stands alone.
                AppendUtf8(m_out, 0xFFFD);
            }
        } else {
            Flush();
            AppendUtf8(m_out, unit);
        }
    }
    // Raw source bytes go to `out` unchanged, so a multi-byte UTF-8 character of the literal is
    // copied byte by byte; a waiting high surrogate is ended first.
    void Byte(char c) {
        Flush();
        m_out.push_back(c);
    }
    void Flush() {
        if (m_high != 0) AppendUtf8(m_out, 0xFFFD);
        m_high = 0;
    }

private:
    std::string& m_out;
    // 0 means no high surrogate is waiting; a real high surrogate is never 0.
    uint32_t m_high = 0;
};


}  // namespace

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadHex(std::string_view s, size_t at, int count, uint32_t& value) {
    // Fails without touching `value` when fewer than `count` characters remain; on a bad digit
    // `value` keeps the partial sum. "4A" gives 4 * 16 + 10 = 74.
    if (at + count > s.size()) return false;
    value = 0;
    for (int k = 0; k < count; ++k) {
        const int d = HexDigit(s[at + k]);
        if (d < 0) return false;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

bool LineSeparatorAt(std::string_view s, size_t i) {
    // All three bytes of the UTF-8 form must lie inside s.
    return i + 2 < s.size() && s[i] == '\xE2' && s[i + 1] == '\x80' &&
           (s[i + 2] == '\xA8' || s[i + 2] == '\xA9');
}

// On true, i is on the quote, or equals s.size() when the text ends without one, so callers must
// check which.
bool DecodeEscapes(std::string_view s, size_t& i, char quote, std::string& out) {
    UnitSink sink(out);
    while (i < s.size()) {
        const char c = s[i];
        if (c == quote) return true;
        if (c == '\n' || c == '\r' || LineSeparatorAt(s, i)) return false;
        if (c != '\\') {
            sink.Byte(c);
            ++i;
            continue;
        }
        if (i + 1 >= s.size()) return false;
        const char e = s[i + 1];
        // i now points past the backslash and the escape letter; the cases read any digits from
        // there.
        i += 2;
        switch (e) {
            case 'b':
                sink.Unit('\b');
                break;
            case 't':
                sink.Unit('\t');
                break;
            case 'n':
                sink.Unit('\n');
                break;
            case 'v':
                sink.Unit('\v');
                break;
            case 'f':
                sink.Unit('\f');
                break;
            case 'r':
                sink.Unit('\r');
                break;
            case '\n':
                break;  // line continuation
            case '\r':
                // A CR LF pair after the backslash is skipped as one line break.
                if (i < s.size() && s[i] == '\n') ++i;
                break;
            case 'x': {
                uint32_t v = 0;
                if (!ReadHex(s, i, 2, v)) return false;
                i += 2;
                // The value goes through the sink as a code unit, not as a raw byte.
                sink.Unit(v);
                break;
            }
            case 'u': {
                uint32_t v = 0;
                if (!ReadHex(s, i, 4, v)) return false;
                i += 4;
                sink.Unit(v);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // Legacy octal escape: up to three digits, at most 0377.
                    uint32_t v = static_cast<uint32_t>(e - '0');
                    // "\101" reads 1, 8, 65. For "\400", 4 becomes 32, then 256 exceeds 0377, so v
                    // is 32 and the '0' is left as an ordinary character.
                    for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k) {
                        const uint32_t next = v * 8 + static_cast<uint32_t>(s[i] - '0');
                        if (next > 0377) break;
                        v = next;
                        ++i;
                    }
                    sink.Unit(v);
                } else if (e == '\xE2' && LineSeparatorAt(s, i - 1)) {
                    i += 2;  // line continuation over U+2028 / U+2029
                } else {
                    // "\q" gives q, "\\" one backslash and "\'" a quote.
                    sink.Byte(e);  // any other escaped character stands for itself
                }
                break;
        }
    }
    return true;
}


}  // namespace data::syntax
