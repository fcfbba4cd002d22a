// The JSON value model, its parsers, texts and member paths. See json_value.h.
#include "client/data/json_value.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "platform/codepage.h"

namespace data {
namespace {

// Nesting limit for LiteralParser. Value counts its own recursion, so a text of 1025 opening
// brackets fails as not data instead of running the stack out.
constexpr int kMaxDepth = 1024;
// An element written this far past the end of an array is not stored (a script would make a
// sparse array; we would have to allocate every element in between).
constexpr int64_t kMaxArrayGrowth = int64_t{1} << 24;

// --- Strict JSON through simdjson ----------------------------------------------------------------

// Later duplicates of a member name replace the value of the first, as assignment does.
void RemoveDuplicateMembers(JsonObject& members) {
    // Fewer than two members cannot repeat a name.
    if (members.size() < 2) return;
    bool duplicates = false;
    // With up to 16 members, a pairwise comparison finds out whether any name repeats without
    // building a hash map. When none repeats, the object is left exactly as it is.
    if (members.size() <= 16) {
        for (size_t i = 1; i < members.size() && !duplicates; ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (members[i].key == members[j].key) {
                    duplicates = true;
                    break;
                }
            }
        }
        if (!duplicates) return;
    }
    // `first` maps each name to its slot in `unique`. A later member with the same name overwrites
    // that slot's value, so the name keeps its first position and takes its last value:
    // {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
    std::unordered_map<std::string_view, size_t> first;
    first.reserve(members.size());
    JsonObject unique;
    unique.reserve(members.size());
    for (JsonMember& member : members) {
        const auto found = first.find(member.key);
        if (found != first.end()) {
            unique[found->second].value = std::move(member.value);
        } else {
            // `unique` never reallocates (reserved), so the views stay valid.
            unique.push_back(std::move(member));
            // The view is taken of the key stored in `unique`, not of `member.key`, which the move
            // has emptied.
            first.emplace(unique.back().key, unique.size() - 1);
        }
    }
    members = std::move(unique);
}

simdjson::dom::parser& ThreadParser() {
    // One parser per thread keeps its buffers between documents; documents never cross threads.
    thread_local simdjson::dom::parser parser;
    return parser;
}

// --- Script literal data -------------------------------------------------------------------------

using platform::AppendUtf8;

// Collects UTF-16 code units from escapes, pairing surrogates; a lone one becomes U+FFFD.
class UnitSink {
public:
    // The sink appends to the caller's string. It holds at most one pending high surrogate in
    // m_high, and the destructor flushes it, so a text ending in a lone high surrogate still gets
    // U+FFFD.
    explicit UnitSink(std::string& out) : m_out(out) {}
    ~UnitSink() { Flush(); }
    void Unit(uint32_t unit) {
        // A high surrogate waits for the next unit. A high surrogate that was already pending is
        // first written as U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            Flush();
            m_high = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (m_high != 0) {
                AppendUtf8(m_out, 0x10000 + ((m_high - 0xD800) << 10) + (unit - 0xDC00));
                m_high = 0;
            } else {
                // A low surrogate with no high one before it.
                AppendUtf8(m_out, 0xFFFD);
            }
        } else {
            Flush();
            AppendUtf8(m_out, unit);
        }
    }
    // Raw bytes are copied unchanged. A pending high surrogate cannot pair across them, so it is
    // flushed first.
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
    // 0 means no pending high surrogate. This works as a marker because every high surrogate is at
    // least 0xD800.
    uint32_t m_high = 0;
};

// Value of one hexadecimal digit in either case, -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadHex(std::string_view s, size_t at, int count, uint32_t& value) {
    if (at + count > s.size()) return false;
    value = 0;
    for (int k = 0; k < count; ++k) {
        const int d = HexDigit(s[at + k]);
        if (d < 0) return false;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

// U+2028 and U+2029 end a line in a script as LF does.
bool LineSeparatorAt(std::string_view s, size_t i) {
    // The bytes E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029. The check needs
    // all three bytes inside s.
    return i + 2 < s.size() && s[i] == '\xE2' && s[i + 1] == '\x80' &&
           (s[i + 2] == '\xA8' || s[i + 2] == '\xA9');
}

// Reads the body of a script string literal from s[i] up to the unescaped `quote` (i left on it)
// or the end of s. False on a line break or an unfinished escape.
bool DecodeEscapes(std::string_view s, size_t& i, char quote, std::string& out) {
    // The sink is destroyed on every return, so a pending high surrogate reaches `out` even when
    // decoding fails.
    UnitSink sink(out);
    while (i < s.size()) {
        const char c = s[i];
        // The closing quote is not consumed; the caller checks for it and steps past it.
        if (c == quote) return true;
        // An unescaped line break inside a script string literal is an error, so the whole literal
        // fails.
        if (c == '\n' || c == '\r' || LineSeparatorAt(s, i)) return false;
        if (c != '\\') {
            sink.Byte(c);
            ++i;
            continue;
        }
        // A backslash as the last character is an unfinished escape.
        if (i + 1 >= s.size()) return false;
        const char e = s[i + 1];
        // `i` now points past the escape letter; each case below consumes whatever further
        // characters it reads.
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
            // A backslash before a CR LF pair continues the line over both characters.
            case '\r':
                if (i < s.size() && s[i] == '\n') ++i;
                break;
            case 'x': {
                uint32_t v = 0;
                // \x takes exactly two hex digits: "\x41" is 'A'.
                if (!ReadHex(s, i, 2, v)) return false;
                i += 2;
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
                    // Digits are taken while the value stays at or below 0377 (255), so "\101" is
                    // 'A'. For "\400", 4 and then 40 (32) are read; 40 * 8 = 256 is too large, so
                    // the last '0' stays a plain character, giving a space followed by "0".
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
                    sink.Byte(e);  // any other escaped character stands for itself
                }
                break;
        }
    }
    return true;
}

// Bit 1: may start a name; bit 2: may continue one. Bytes of multi-byte characters count as
// letters.
constexpr auto kIdentifierTable = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool letter =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
        const bool digit = c >= '0' && c <= '9';
        table[static_cast<size_t>(c)] = static_cast<uint8_t>((letter ? 1 : 0) | ((letter || digit) ? 2 : 0));
    }
    return table;
}();

// The cast to unsigned char keeps bytes 0x80 to 0xFF from indexing the table with a negative
// value.
bool IsIdentifierStart(char c) { return (kIdentifierTable[static_cast<unsigned char>(c)] & 1) != 0; }
bool IsIdentifierPart(char c) { return (kIdentifierTable[static_cast<unsigned char>(c)] & 2) != 0; }

// JSON's four whitespace characters; ReadScalarText trims only these.
bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Checks the RFC 8259 number grammar over the whole text. "-0" and "1.5e-3" pass, while "01",
// "1.", ".5", "+1" and "-" fail. After a leading 0 only a fraction or an exponent may follow, and
// each of those needs at least one digit.
bool IsJsonNumber(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size()) return false;
    if (s[i] == '0') {
        ++i;
    } else if (s[i] >= '1' && s[i] <= '9') {
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    } else {
        return false;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        const size_t digits = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == digits) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const size_t digits = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == digits) return false;
    }
    return i == s.size();
}

// A recursive descent parser over script literal data. It reads objects with quoted, bare or
// numeric keys, arrays, and strings in either quote. Numbers may be decimal, hex or legacy octal,
// and the literal names true, false, null, undefined, NaN and Infinity are accepted, as are signs,
// parentheses and trailing commas. Any other name fails, so nothing is looked up or called. In
// strict mode only RFC 8259 JSON passes. m_i is the read position shared by every method; the
// public Take and AtEnd let ParseLiteralList read comma-separated values with one parser.
class LiteralParser {
public:
    // strict: JSON only (RFC 8259), for the texts the fast parser leaves to us.
    explicit LiteralParser(std::string_view s, bool strict = false) : m_s(s), m_strict(strict) {}

    // Every nested value passes through here, so m_depth is the current nesting and stops at
    // kMaxDepth.
    bool Value(JsonValue& out) {
        if (++m_depth > kMaxDepth) return false;
        const bool ok = ValueInner(out);
        --m_depth;
        return ok;
    }

    // Strict mode skips only JSON's whitespace. Otherwise vertical tab, form feed, the no-break
    // space (C2 A0), the byte order mark and U+2028/U+2029 count as blanks too.
    void SkipBlanks() {
        while (m_i < m_s.size()) {
            const char c = m_s[m_i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++m_i;
            } else if (m_strict) {
                break;
            } else if (c == '\v' || c == '\f') {
                ++m_i;
            } else if (c == '\xC2' && m_i + 1 < m_s.size() && m_s[m_i + 1] == '\xA0') {
                m_i += 2;  // no-break space
            } else if (c == '\xEF' && m_s.substr(m_i, 3) == "\xEF\xBB\xBF") {
                m_i += 3;  // byte order mark
            } else if (LineSeparatorAt(m_s, m_i)) {
                m_i += 3;
            } else {
                break;
            }
        }
    }

    // True when only blanks are left. Callers use it after a value to refuse trailing text such as
    // "1 2".
    bool AtEnd() {
        SkipBlanks();
        return m_i == m_s.size();
    }
    bool Peek(char c) {
        SkipBlanks();
        return m_i < m_s.size() && m_s[m_i] == c;
    }
    // Consumes `c` after any blanks. When `c` is not there, the position is left on the first
    // non-blank.
    bool Take(char c) {
        if (!Peek(c)) return false;
        ++m_i;
        return true;
    }

private:
    // Chosen by the first non-blank character. Strict mode hands everything except objects, arrays
    // and double-quoted strings to StrictScalar.
    bool ValueInner(JsonValue& out) {
        SkipBlanks();
        if (m_i >= m_s.size()) return false;
        const char c = m_s[m_i];
        if (c == '{') return Object(out);
        if (c == '[') return Array(out);
        if (c == '"' || (c == '\'' && !m_strict)) {
            std::string text;
            if (!String(text)) return false;
            out.v = std::move(text);
            return true;
        }
        if (m_strict) return StrictScalar(out);
        // Parentheses around a value are allowed and dropped: "(1)" reads as 1, and "(('a'))" as
        // the string a.
        if (c == '(') {
            ++m_i;
            if (!Value(out)) return false;
            return Take(')');
        }
        // A sign may be followed by blanks and must lead to a number. "-Infinity" is negative
        // infinity and "- 5" is -5, while "-true" and "-'1'" fail.
        if (c == '-' || c == '+') {
            ++m_i;
            SkipBlanks();
            JsonValue number;
            if (!UnsignedNumberOrName(number) || !number.IsNumber()) return false;
            out.v = c == '-' ? -number.number() : number.number();
            return true;
        }
        return UnsignedNumberOrName(out);
    }

    bool UnsignedNumberOrName(JsonValue& out) {
        if (m_i >= m_s.size()) return false;
        const char c = m_s[m_i];
        // Digits or a '.' start a number. Anything else must be one of the six literal names
        // below.
        if ((c >= '0' && c <= '9') || c == '.') return Number(out);
        if (!IsIdentifierStart(c)) return false;
        const std::string_view name = Identifier();
        if (name == "true") {
            out.v = true;
        } else if (name == "false") {
            out.v = false;
        } else if (name == "null") {
            out.v = nullptr;
        } else if (name == "undefined") {
            out.v = JsonUndefined{};
        } else if (name == "NaN") {
            out.v = std::numeric_limits<double>::quiet_NaN();
        } else if (name == "Infinity") {
            out.v = std::numeric_limits<double>::infinity();
        } else {
            return false;  // a variable, a call, a function: not data
        }
        return true;
    }

    // In strict mode a token runs over name characters and + - ., so "1e+5" or "-0.5" are taken
    // whole. The token must then be true, false, null or a JSON number, and ReadScalarText gives
    // its value. "tru", "01" and "NaN" fail.
    bool StrictScalar(JsonValue& out) {
        const size_t start = m_i;
        while (m_i < m_s.size() &&
               (IsIdentifierPart(m_s[m_i]) || m_s[m_i] == '-' || m_s[m_i] == '+' || m_s[m_i] == '.')) {
            ++m_i;
        }
        const std::string_view token = m_s.substr(start, m_i - start);
        if (token == "true" || token == "false" || token == "null" || IsJsonNumber(token)) {
            if (auto value = ReadScalarText(token)) {
                out = std::move(*value);
                return true;
            }
        }
        return false;
    }

    // Takes the longest run of name characters; the caller has already checked that the first one
    // may start a name.
    std::string_view Identifier() {
        const size_t start = m_i;
        while (m_i < m_s.size() && IsIdentifierPart(m_s[m_i])) ++m_i;
        return m_s.substr(start, m_i - start);
    }

    // Reads a number at m_i without a sign; ValueInner applies any sign.
    bool Number(JsonValue& out) {
        const size_t start = m_i;
        // Hex form: "0x1F" is 31, while "0x" with no digits and "0x1G" fail. The value is summed
        // as a double, so a very long hex text loses precision instead of overflowing.
        if (m_s[m_i] == '0' && m_i + 1 < m_s.size() && (m_s[m_i + 1] == 'x' || m_s[m_i + 1] == 'X')) {
            m_i += 2;
            const size_t digits = m_i;
            double value = 0;
            while (m_i < m_s.size() && HexDigit(m_s[m_i]) >= 0) value = value * 16 + HexDigit(m_s[m_i++]);
            if (m_i == digits || (m_i < m_s.size() && IsIdentifierPart(m_s[m_i]))) return false;
            out.v = value;
            return true;
        }
        while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9') ++m_i;
        const std::string_view integer = m_s.substr(start, m_i - start);
        // `decimal` records a fraction or an exponent, which rules out the legacy octal reading
        // below.
        bool decimal = false;
        if (m_i < m_s.size() && m_s[m_i] == '.') {
            decimal = true;
            ++m_i;
            while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9') ++m_i;
        }
        if (m_i < m_s.size() && (m_s[m_i] == 'e' || m_s[m_i] == 'E')) {
            decimal = true;
            size_t j = m_i + 1;
            if (j < m_s.size() && (m_s[j] == '+' || m_s[j] == '-')) ++j;
            const size_t digits = j;
            while (j < m_s.size() && m_s[j] >= '0' && m_s[j] <= '9') ++j;
            // An exponent marker needs digits, so "1e" and "1e+" fail.
            if (j == digits) return false;
            m_i = j;
        }
        // A number followed directly by a name character, such as "5a" or "1.5px", is not data.
        if (m_i < m_s.size() && IsIdentifierPart(m_s[m_i])) return false;
        const std::string_view text = m_s.substr(start, m_i - start);
        if (text == "." || text.empty()) return false;
        // A leading zero followed by octal digits only is the script's legacy octal form.
        if (!decimal && integer.size() > 1 && integer[0] == '0' &&
            integer.find_first_not_of("01234567") == std::string_view::npos) {
            // "017" gives 15. "019" holds a non-octal digit and goes on to be read as decimal 19.
            // "0" alone and "0.7" are read normally.
            double value = 0;
            for (char d : integer) value = value * 8 + (d - '0');
            out.v = value;
            return true;
        }
        double value = 0;
        // from_chars must consume the whole text. An out-of-range result is mapped to Infinity or
        // 0 below.
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        // The test asks whether a nonzero digit comes before any exponent and the exponent is not
        // negative. "1e400" and a 400-digit integer become Infinity, while "1e-400" becomes 0.
        if (result.ec == std::errc::result_out_of_range) {
            // Too large gives Infinity, too small 0, as the script rounds.
            value = (text.find_first_of("123456789") < text.find_first_of("eE") &&
                     text.find("e-") == std::string_view::npos && text.find("E-") == std::string_view::npos)
                        ? std::numeric_limits<double>::infinity()
                        : 0.0;
        } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
            return false;
        }
        out.v = value;
        return true;
    }

    // Reads a string in either quote at m_i and leaves m_i just after the closing quote.
    bool String(std::string& out) {
        const char quote = m_s[m_i];
        // In strict mode the raw body is first checked against JSON's rules, because DecodeEscapes
        // accepts the wider script escapes. Only then is it decoded.
        if (m_strict && !StrictStringBody(m_i + 1)) return false;
        ++m_i;
        if (!DecodeEscapes(m_s, m_i, quote, out)) return false;
        // If DecodeEscapes stopped at the end of the text, no closing quote was found.
        if (m_i >= m_s.size()) return false;  // no closing quote
        ++m_i;
        return true;
    }

    // A JSON string body from `at`: no raw control characters, only JSON's escapes.
    bool StrictStringBody(size_t at) const {
        for (size_t i = at; i < m_s.size(); ++i) {
            const auto c = static_cast<unsigned char>(m_s[i]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i >= m_s.size()) return false;
                const char e = m_s[i];
                if (e == 'u') {
                    uint32_t unit = 0;
                    if (!ReadHex(m_s, i + 1, 4, unit)) return false;
                    i += 4;
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
            }
        }
        return false;
    }

    // Strict keys must be double-quoted strings. Otherwise a key may be quoted in either quote, or
    // be any bare name, keywords included. A key may also be a number, whose key is that number's
    // script text, so {0x10: 1} and {16: 1} name the same member.
    bool Key(std::string& key) {
        SkipBlanks();
        if (m_i >= m_s.size()) return false;
        const char c = m_s[m_i];
        if (m_strict) return c == '"' && String(key);
        if (c == '"' || c == '\'') return String(key);
        if ((c >= '0' && c <= '9') || c == '.') {
            JsonValue number;
            if (!Number(number)) return false;
            key = platform::ScriptNumberText(number.number());
            return true;
        }
        if (!IsIdentifierStart(c)) return false;
        key = std::string(Identifier());
        return true;
    }

    // Reads members until '}'. Outside strict mode one trailing comma is allowed, as in "{a:1,}".
    // Repeated names are then merged by RemoveDuplicateMembers, keeping the first position and the
    // last value.
    bool Object(JsonValue& out) {
        ++m_i;
        JsonObject members;
        if (!Take('}')) {
            for (;;) {
                JsonMember member;
                if (!Key(member.key) || !Take(':') || !Value(member.value)) return false;
                members.push_back(std::move(member));
                if (Take(',')) {
                    // In strict mode a '}' after a comma makes Key fail on the next turn, so
                    // {"a":1,} is refused.
                    if (!m_strict && Take('}')) break;
                    continue;
                }
                if (!Take('}')) return false;
                break;
            }
        }
        RemoveDuplicateMembers(members);
        out.v = std::move(members);
        return true;
    }

    // Elements follow the same pattern as Object. Outside strict mode "[1,2,]" has two elements,
    // while an empty slot as in "[1,,2]" fails because ',' cannot start a value.
    bool Array(JsonValue& out) {
        ++m_i;
        JsonArray items;
        if (!Take(']')) {
            for (;;) {
                items.emplace_back();
                if (!Value(items.back())) return false;
                if (Take(',')) {
                    if (!m_strict && Take(']')) break;
                    continue;
                }
                if (!Take(']')) return false;
                break;
            }
        }
        out.v = std::move(items);
        return true;
    }

    // The text is viewed, not copied, so it must outlive the parser.
    std::string_view m_s;
    bool m_strict = false;
    // m_i is the read position in m_s; m_depth is the current nesting of Value calls.
    size_t m_i = 0;
    int m_depth = 0;
};

// json2's escapable characters besides the control characters, quote and backslash.
bool NeedsUnicodeEscape(uint32_t cp) {
    return (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x600 && cp <= 0x604) || cp == 0x70F ||
           cp == 0x17B4 || cp == 0x17B5 || (cp >= 0x200C && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
           (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFF);
}

void AppendUnicodeEscape(std::string& out, uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    out.push_back(kHex[(unit >> 12) & 0xF]);
    out.push_back(kHex[(unit >> 8) & 0xF]);
    out.push_back(kHex[(unit >> 4) & 0xF]);
    out.push_back(kHex[unit & 0xF]);
}

// Writes JSON text. Undefined and non-finite numbers become null, object members holding undefined
// are left out, and keys and strings are quoted by AppendQuoted. {a:undefined, b:[undefined, NaN]}
// gives {"b":[null,null]}. Stringify turns away a top-level undefined before this is called.
void StringifyInto(std::string& out, const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Undefined:
        case JsonValue::Kind::Null:
            out += "null";
            return;
        case JsonValue::Kind::Boolean:
            out += value.boolean() ? "true" : "false";
            return;
        case JsonValue::Kind::Number:
            if (std::isfinite(value.number())) {
                out += platform::ScriptNumberText(value.number());
            } else {
                out += "null";
            }
            return;
        case JsonValue::Kind::String:
            AppendQuoted(out, value.string());
            return;
        case JsonValue::Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const JsonValue& item : value.array()) {
                if (!first) out.push_back(',');
                first = false;
                StringifyInto(out, item);
            }
            out.push_back(']');
            return;
        }
        case JsonValue::Kind::Object: {
            out.push_back('{');
            bool first = true;
            for (const JsonMember& member : value.object()) {
                if (member.value.IsUndefined()) continue;
                if (!first) out.push_back(',');
                first = false;
                AppendQuoted(out, member.key);
                out.push_back(':');
                StringifyInto(out, member.value);
            }
            out.push_back('}');
            return;
        }
    }
}

// Writes the text a script's string conversion gives. Arrays join their elements with commas: null
// and undefined elements are empty and nested arrays are flattened. Objects read "[object
// Object]", and strings are written unquoted. For [1,[2,null],"a"], the result is "1", then "2"
// plus an empty null giving "2,", then "a": "1,2,,a".
void ScriptStringInto(std::string& out, const JsonValue& value, bool inArray) {
    switch (value.kind()) {
        case JsonValue::Kind::Undefined:
            if (!inArray) out += "undefined";
            return;
        case JsonValue::Kind::Null:
            if (!inArray) out += "null";
            return;
        case JsonValue::Kind::Boolean:
            out += value.boolean() ? "true" : "false";
            return;
        case JsonValue::Kind::Number:
            out += platform::ScriptNumberText(value.number());
            return;
        case JsonValue::Kind::String:
            out += value.string();
            return;
        case JsonValue::Kind::Array: {
            bool first = true;
            for (const JsonValue& item : value.array()) {
                if (!first) out.push_back(',');
                first = false;
                ScriptStringInto(out, item, true);
            }
            return;
        }
        case JsonValue::Kind::Object:
            out += "[object Object]";
            return;
    }
}

// A member name that is an array index ("0", "17"; not "01" or "-1").
std::optional<int64_t> ArrayIndexName(std::string_view name) {
    // More than ten digits is past any index. "01" has a leading zero and stays a name, not an
    // index.
    if (name.empty() || name.size() > 10) return std::nullopt;
    if (name.size() > 1 && name[0] == '0') return std::nullopt;
    int64_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // The largest index a script array allows is 4294967294, so 4294967295 and above stay names.
    if (value >= 4294967295LL) return std::nullopt;
    return value;
}

// An index step counts only when it is not negative. A name step counts when its text is an index,
// so ["2"] and [2] reach the same element.
std::optional<int64_t> StepIndex(const PathStep& step) {
    if (step.isIndex) {
        if (step.index < 0) return std::nullopt;
        return step.index;
    }
    return ArrayIndexName(step.name);
}

// Objects are searched by text, so an index step [3] finds the member named "3".
std::string StepKey(const PathStep& step) { return step.isIndex ? std::to_string(step.index) : step.name; }

// Linear search returning the first member with the name. Assign replaces a found member instead
// of adding a second one, so names written there stay unique.
JsonMember* FindMember(JsonObject& members, std::string_view key) {
    for (JsonMember& member : members) {
        if (member.key == key) return &member;
    }
    return nullptr;
}

// Walks all steps but the last. Error when a step meets undefined or null.
struct ParentWalk {
    bool ok = false;
    JsonValue* parent = nullptr;  // nullptr with ok: the parent is a value without members
};

// Follows every step but the last, through objects by key and arrays by index. It fails on
// stepping into null or undefined, or through a missing member or a member of a number, string or
// boolean. For "a.b.c" on {a:{b:5}}, the walk reaches 5 and returns ok with a null parent. On
// {a:null}, it fails at the second step.
ParentWalk WalkToParent(JsonValue& root, const std::vector<PathStep>& steps) {
    JsonValue* current = &root;
    for (size_t k = 0; k + 1 < steps.size(); ++k) {
        if (current == nullptr || current->IsNullish()) return {};
        const PathStep& step = steps[k];
        JsonValue* next = nullptr;
        if (current->IsObject()) {
            if (JsonMember* member = FindMember(current->object(), StepKey(step))) next = &member->value;
        } else if (current->IsArray()) {
            const auto index = StepIndex(step);
            if (index && *index < static_cast<int64_t>(current->array().size())) {
                next = &current->array()[static_cast<size_t>(*index)];
            }
        }
        if (next == nullptr) {
            // A missing member (or a member of a number, a string, a boolean) is undefined: a step
            // below it fails.
            return {};
        }
        current = next;
    }
    // The parent itself must not be null or undefined either: "a.b" on {a:null} fails here.
    if (current->IsNullish()) return {};
    ParentWalk walk;
    walk.ok = true;
    walk.parent = (current->IsObject() || current->IsArray()) ? current : nullptr;
    return walk;
}

// Documents whose buffers a finished tape gave back, for the next parse on this thread.
struct DocumentPool {
    std::vector<simdjson::dom::document> documents;
    ~DocumentPool();
};
// Cleared when the thread's pool is destroyed at thread exit. A tape destroyed after that on the
// same thread keeps its document instead of handing it to a pool that is gone.
thread_local bool t_poolAlive = false;
DocumentPool::~DocumentPool() { t_poolAlive = false; }

// Setting the flag on each call marks the pool alive once it has been constructed.
DocumentPool& ThreadPool() {
    thread_local DocumentPool pool;
    t_poolAlive = true;
    return pool;
}

// At most this many documents wait in each thread's pool; any more are freed along with their
// tape.
constexpr size_t kPooledDocuments = 2;

// A simdjson tape word keeps its type character in the top byte and its payload in the lower 56
// bits.
uint8_t TapeType(uint64_t word) { return static_cast<uint8_t>(word >> 56); }

}  // namespace

// The parsed document owns the tape and the string buffer that StringAt reads. `elements` caches
// element positions for ElementAt and is filled by const methods through the pointer.
struct JsonTape::Storage {
    simdjson::dom::document document;
    // Element positions of the larger arrays that were indexed, by the array's position.
    std::unordered_map<uint32_t, std::vector<uint32_t>> elements;
    const uint64_t* tape() const { return document.tape.get(); }
};

JsonTape::JsonTape() : m_storage(std::make_unique<Storage>()) {}

// Returns the document's buffers to this thread's pool for a later Parse, unless the pool is
// already full or already destroyed.
JsonTape::~JsonTape() {
    if (!m_storage || !t_poolAlive) return;
    DocumentPool& pool = ThreadPool();
    if (pool.documents.size() < kPooledDocuments) pool.documents.push_back(std::move(m_storage->document));
}

// Takes a pooled document when one is available, so the parse reuses its buffers. On a UTF-8 error
// it tries once more with the text as SanitizeUtf8 returns it. A number simdjson cannot hold is
// reported as NumberOutOfRange, so the caller can fall back to the slower parser. Every other
// error is NotJson, and nullptr is returned.
std::shared_ptr<const JsonTape> JsonTape::Parse(std::string_view text, Failure& failure) {
    failure = Failure::None;
    std::shared_ptr<JsonTape> tape(new JsonTape());
    DocumentPool& pool = ThreadPool();
    if (!pool.documents.empty()) {
        tape->m_storage->document = std::move(pool.documents.back());
        pool.documents.pop_back();
    }
    simdjson::dom::element root;
    auto error = ThreadParser()
                     .parse_into_document(tape->m_storage->document, text.data(), text.size(), true)
                     .get(root);
    if (error == simdjson::UTF8_ERROR) {
        const std::string repaired = platform::SanitizeUtf8(text);
        error = ThreadParser()
                    .parse_into_document(tape->m_storage->document, repaired.data(), repaired.size(), true)
                    .get(root);
    }
    if (error) {
        failure = error == simdjson::NUMBER_ERROR ? Failure::NumberOutOfRange : Failure::NotJson;
        return nullptr;
    }
    return tape;
}

// Gives the position of the next value after the one at pos. An array or object word stores the
// position just past its closing bracket, a 64-bit number takes two words, and every other value
// takes one. Member loops call After(at + 1) to skip a key word and then its value.
uint32_t JsonTape::After(uint32_t pos) const {
    const uint64_t word = m_storage->tape()[pos];
    switch (TapeType(word)) {
        case '[':
        case '{':
            return static_cast<uint32_t>(word);
        case 'l':
        case 'u':
        case 'd':
            return pos + 2;
        default:
            return pos + 1;
    }
}

// 'l', 'u' and 'd' are signed, unsigned and double numbers; any type character not listed reads as
// undefined.
JsonValue::Kind JsonTape::KindAt(uint32_t pos) const {
    switch (TapeType(m_storage->tape()[pos])) {
        case '{':
            return JsonValue::Kind::Object;
        case '[':
            return JsonValue::Kind::Array;
        case '"':
            return JsonValue::Kind::String;
        case 'l':
        case 'u':
        case 'd':
            return JsonValue::Kind::Number;
        case 't':
        case 'f':
            return JsonValue::Kind::Boolean;
        case 'n':
            return JsonValue::Kind::Null;
        default:
            return JsonValue::Kind::Undefined;
    }
}

// The number's bits sit in the word after its type word. Every kind is converted to double, so
// integers above 2^53 are rounded.
double JsonTape::NumberAt(uint32_t pos) const {
    const uint64_t* tape = m_storage->tape();
    const uint64_t bits = tape[pos + 1];
    switch (TapeType(tape[pos])) {
        case 'l': {
            int64_t n = 0;
            std::memcpy(&n, &bits, sizeof n);
            return static_cast<double>(n);
        }
        case 'u':
            return static_cast<double>(bits);
        case 'd': {
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        default:
            return 0;
    }
}

bool JsonTape::BooleanAt(uint32_t pos) const { return TapeType(m_storage->tape()[pos]) == 't'; }

// The payload is an offset into the string buffer, where a 4-byte length comes before the bytes.
// The view lives as long as the tape.
std::string_view JsonTape::StringAt(uint32_t pos) const {
    const size_t offset = static_cast<size_t>(m_storage->tape()[pos] & simdjson::internal::JSON_VALUE_MASK);
    const uint8_t* at = m_storage->document.string_buf.get() + offset;
    uint32_t length = 0;
    std::memcpy(&length, at, sizeof length);
    return {reinterpret_cast<const char*>(at + sizeof length), length};
}

// Objects count their distinct names through KeysAt. An array's count field saturates at
// JSON_COUNT_MASK, so a count at that value is recounted by walking the elements up to the closing
// bracket.
size_t JsonTape::CountAt(uint32_t pos) const {
    const uint64_t word = m_storage->tape()[pos];
    const uint8_t type = TapeType(word);
    if (type == '{') return KeysAt(pos).size();
    if (type != '[') return 0;
    const auto count = static_cast<uint32_t>((word >> 32) & simdjson::internal::JSON_COUNT_MASK);
    if (count < simdjson::internal::JSON_COUNT_MASK) return count;
    size_t n = 0;  // the count saturates; walk
    for (uint32_t at = pos + 1, end = static_cast<uint32_t>(word) - 1; at < end; at = After(at)) ++n;
    return n;
}

// Scans every member instead of stopping at the first match, because the last member of a name
// holds the value, as Materialize keeps it. The result is the position of the value, just after
// its key.
std::optional<uint32_t> JsonTape::MemberAt(uint32_t object, std::string_view key) const {
    const uint64_t* tape = m_storage->tape();
    std::optional<uint32_t> found;
    const auto end = static_cast<uint32_t>(tape[object]) - 1;  // the closing brace
    for (uint32_t at = object + 1; at < end; at = After(at + 1)) {
        if (StringAt(at) == key) found = at + 1;  // the last one of a name wins
    }
    return found;
}

// Arrays of fewer than 16 elements are walked on each call. Larger ones have their element
// positions stored once in Storage::elements, keyed by the array's position, so later reads at any
// index are direct. A saturated count only affects the reserve, since the list is built by
// walking.
std::optional<uint32_t> JsonTape::ElementAt(uint32_t array, size_t index) const {
    const uint64_t* tape = m_storage->tape();
    const auto end = static_cast<uint32_t>(tape[array]) - 1;
    const auto count = static_cast<uint32_t>((tape[array] >> 32) & simdjson::internal::JSON_COUNT_MASK);
    if (count < 16) {
        uint32_t at = array + 1;
        for (size_t i = 0; at < end; at = After(at), ++i) {
            if (i == index) return at;
        }
        return std::nullopt;
    }
    // Larger arrays are read by index in loops: index their elements once.
    auto [entry, inserted] = m_storage->elements.try_emplace(array);
    if (inserted) {
        entry->second.reserve(count);
        for (uint32_t at = array + 1; at < end; at = After(at)) entry->second.push_back(at);
    }
    if (index >= entry->second.size()) return std::nullopt;
    return entry->second[index];
}

// Names come in tape order with repeats dropped and the first position kept, the same order
// RemoveDuplicateMembers leaves.
std::vector<std::string> JsonTape::KeysAt(uint32_t object) const {
    std::vector<std::string> keys;
    const uint64_t* tape = m_storage->tape();
    if (TapeType(tape[object]) != '{') return keys;
    const auto end = static_cast<uint32_t>(tape[object]) - 1;
    // The names stay in the tape's string buffer, so the set of seen names holds views of them.
    std::unordered_set<std::string_view> seen;
    for (uint32_t at = object + 1; at < end; at = After(at + 1)) {
        const std::string_view key = StringAt(at);
        if (seen.insert(key).second) keys.emplace_back(key);
    }
    return keys;
}

// Builds a tree value, copying strings out of the tape. Objects go through RemoveDuplicateMembers,
// so a repeated name keeps its first position and its last value, matching MemberAt and KeysAt.
JsonValue JsonTape::Materialize(uint32_t pos) const {
    const uint64_t* tape = m_storage->tape();
    switch (KindAt(pos)) {
        case JsonValue::Kind::Object: {
            JsonObject members;
            members.reserve(((tape[pos] >> 32) & simdjson::internal::JSON_COUNT_MASK));
            const auto end = static_cast<uint32_t>(tape[pos]) - 1;
            for (uint32_t at = pos + 1; at < end; at = After(at + 1)) {
                members.push_back(JsonMember{std::string(StringAt(at)), Materialize(at + 1)});
            }
            RemoveDuplicateMembers(members);
            return JsonValue(std::move(members));
        }
        case JsonValue::Kind::Array: {
            JsonArray items;
            items.reserve(((tape[pos] >> 32) & simdjson::internal::JSON_COUNT_MASK));
            const auto end = static_cast<uint32_t>(tape[pos]) - 1;
            for (uint32_t at = pos + 1; at < end; at = After(at)) items.push_back(Materialize(at));
            return JsonValue(std::move(items));
        }
        case JsonValue::Kind::String:
            return JsonValue(std::string(StringAt(pos)));
        case JsonValue::Kind::Number:
            return JsonValue(NumberAt(pos));
        case JsonValue::Kind::Boolean:
            return JsonValue(BooleanAt(pos));
        case JsonValue::Kind::Null:
            return JsonValue(nullptr);
        default:
            return JsonValue();
    }
}

// Parses RFC 8259 JSON into a tree with the fast tape parser. ParseSlowStrictJson is used only
// when that parser failed on a number out of its range; any other failure gives nullopt.
std::optional<JsonValue> ParseStrictJson(std::string_view text) {
    JsonTape::Failure failure = JsonTape::Failure::None;
    if (const auto tape = JsonTape::Parse(text, failure)) return tape->Materialize(JsonTape::kRoot);
    if (failure != JsonTape::Failure::NumberOutOfRange) return std::nullopt;
    return ParseSlowStrictJson(text);
}

std::optional<JsonValue> ParseSlowStrictJson(std::string_view text) {
    // A number beyond what the fast parser holds (1e400): the script read it as a double
    // (Infinity at worst), so the text is read by the slower parser instead of being refused.
    const std::string repaired = platform::SanitizeUtf8(text);
    // In strict mode numbers go through ReadScalarText, which turns "1e400" into Infinity and
    // "-1e400" into -Infinity.
    LiteralParser parser(repaired, true);
    JsonValue value;
    // The whole text must be one value with only blanks after it.
    if (!parser.Value(value) || !parser.AtEnd()) return std::nullopt;
    return value;
}

// Reads the wider, non-strict literal form. Any text left after the value fails the whole read.
std::optional<JsonValue> ParseLiteral(std::string_view text) {
    LiteralParser parser(text);
    JsonValue value;
    if (!parser.Value(value) || !parser.AtEnd()) return std::nullopt;
    return value;
}

// Reads comma-separated values. An empty or blank text gives an empty list, and "1, 'a', {b:2}"
// gives three values. A trailing comma fails because no value follows it.
std::optional<std::vector<JsonValue>> ParseLiteralList(std::string_view text) {
    LiteralParser parser(text);
    std::vector<JsonValue> values;
    if (parser.AtEnd()) return values;
    for (;;) {
        values.emplace_back();
        if (!parser.Value(values.back())) return std::nullopt;
        if (parser.Take(',')) continue;
        if (!parser.AtEnd()) return std::nullopt;
        return values;
    }
}

// Decodes a string body given without its quotes. The body may hold no unescaped `quote`, since
// stopping before the end fails: with an apostrophe as quote, the body it\'s gives it's, while
// it's itself fails.
std::optional<std::string> DecodeQuotedBody(std::string_view body, char quote) {
    std::string out;
    size_t i = 0;
    if (!DecodeEscapes(body, i, quote, out) || i != body.size()) return std::nullopt;
    return out;
}

// Reads a JSON scalar after trimming JSON blanks: true, false, null or a JSON number. Numbers past
// the double range keep their sign: "1e400" is Infinity, "-1e400" is -Infinity, "1e-400" is 0 and
// "-1e-400" is negative zero. Anything else, "NaN" or a quoted text included, gives nullopt.
std::optional<JsonValue> ReadScalarText(std::string_view text) {
    while (!text.empty() && IsJsonBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsJsonBlank(text.back())) text.remove_suffix(1);
    if (text == "true") return JsonValue(true);
    if (text == "false") return JsonValue(false);
    if (text == "null") return JsonValue(nullptr);
    if (!IsJsonNumber(text)) return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        const size_t e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (text.front() == '-') value = -value;
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return JsonValue(value);
}

void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    size_t i = 0;
    while (i < text.size()) {
        // Copy the run of bytes that need nothing.
        size_t run = i;
        while (run < text.size()) {
            const auto b = static_cast<unsigned char>(text[run]);
            // DEL (0x7F) and every byte of 0x80 or more also end the run, to be examined below.
            if (b < 0x20 || b == '"' || b == '\\' || b >= 0x7F) break;
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i >= text.size()) break;
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            switch (b) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    AppendUnicodeEscape(out, b);
                    break;
            }
            continue;
        }
        // A multi-byte character: escape it only when json2 does.
        int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
        uint32_t cp = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // Every continuation byte must lie inside the text; i + extra is the position of the last
        // one.
        bool valid = extra > 0 && i + static_cast<size_t>(extra) < text.size();
        if (valid) {
            for (int k = 1; k <= extra; ++k) {
                const auto c = static_cast<unsigned char>(text[i + k]);
                if ((c & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                cp = (cp << 6) | (c & 0x3F);
            }
        }
        if (!valid) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        if (NeedsUnicodeEscape(cp)) {
            AppendUnicodeEscape(out, cp);
        } else {
            out.append(text.data() + i, static_cast<size_t>(extra) + 1);
        }
        i += static_cast<size_t>(extra) + 1;
    }
    out.push_back('"');
}

// nullopt for undefined, which has no JSON text. StringifyInto handles undefined inside
// containers.
std::optional<std::string> Stringify(const JsonValue& value) {
    if (value.IsUndefined()) return std::nullopt;
    std::string out;
    StringifyInto(out, value);
    return out;
}

// Arrays and objects become script objects whose text is their ScriptString form, such as "1,2"
// for [1,2].
platform::ScriptValue ToScriptValue(const JsonValue& value) {
    platform::ScriptValue out;
    switch (value.kind()) {
        case JsonValue::Kind::Undefined:
            out.kind = platform::ScriptValue::Kind::Undefined;
            break;
        case JsonValue::Kind::Null:
            out.kind = platform::ScriptValue::Kind::Null;
            break;
        case JsonValue::Kind::Boolean:
            out.kind = platform::ScriptValue::Kind::Boolean;
            out.boolean = value.boolean();
            break;
        case JsonValue::Kind::Number:
            out.kind = platform::ScriptValue::Kind::Number;
            out.number = value.number();
            break;
        case JsonValue::Kind::String:
            out.kind = platform::ScriptValue::Kind::String;
            out.text = value.string();
            break;
        case JsonValue::Kind::Array:
        case JsonValue::Kind::Object:
            out.kind = platform::ScriptValue::Kind::Object;
            out.text = ScriptString(value);
            break;
    }
    return out;
}

std::string ScriptString(const JsonValue& value) {
    std::string out;
    ScriptStringInto(out, value, false);
    return out;
}

// Returns the value as a JSON round trip would leave it, at every depth. Non-finite numbers and
// undefined array elements become null, and members holding undefined are dropped. A top-level
// undefined is returned unchanged.
JsonValue NormalizedCopy(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Number:
            if (!std::isfinite(value.number())) return JsonValue(nullptr);
            return value;
        case JsonValue::Kind::Array: {
            JsonArray items;
            items.reserve(value.array().size());
            for (const JsonValue& item : value.array()) {
                items.push_back(item.IsUndefined() ? JsonValue(nullptr) : NormalizedCopy(item));
            }
            return JsonValue(std::move(items));
        }
        case JsonValue::Kind::Object: {
            JsonObject members;
            members.reserve(value.object().size());
            for (const JsonMember& member : value.object()) {
                if (member.value.IsUndefined()) continue;
                members.push_back(JsonMember{member.key, NormalizedCopy(member.value)});
            }
            return JsonValue(std::move(members));
        }
        default:
            return value;
    }
}

// Length in UTF-16 code units, as a script's length reads it. Each character counts 1 except
// four-byte ones, which count 2, and continuation bytes are not counted. "a", "é" and a four-byte
// emoji give 1 + 1 + 2 = 4.
size_t ScriptLength(std::string_view utf8) {
    size_t units = 0;
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) units += (b >= 0xF0) ? 2 : 1;
    }
    return units;
}

// Reads one step of a member chain. A step is ".name" with an identifier, or "[...]" holding a
// quoted name (script escapes decoded) or an integer of at most 15 digits. Spaces and tabs may
// stand between the parts. With m_dot set, the first name is read without its dot. "a[ 'b c' ][2]"
// read that way gives name a, name "b c", then index 2.
ChainReader::Result ChainReader::Next(PathStep& step) {
    auto skip = [&] {
        while (m_i < m_text.size() && (m_text[m_i] == ' ' || m_text[m_i] == '\t')) ++m_i;
    };
    skip();
    // At the end of the text, a pending dot with no name after it is Invalid; otherwise the chain
    // is done.
    if (m_i >= m_text.size()) return m_dot ? Result::Invalid : Result::End;  // "." with no name after it
    step.isIndex = false;
    step.index = 0;
    step.name.clear();
    if (m_dot || m_text[m_i] == '.') {
        if (!m_dot) ++m_i;
        m_dot = false;
        skip();
        // Only an identifier may follow a dot, so "a.1" and "a.'b'" fail; such names need
        // brackets.
        if (m_i >= m_text.size() || !IsIdentifierStart(m_text[m_i])) return Result::Invalid;
        const size_t start = m_i;
        while (m_i < m_text.size() && IsIdentifierPart(m_text[m_i])) ++m_i;
        step.name.assign(m_text.data() + start, m_i - start);
        return Result::Step;
    }
    if (m_text[m_i] != '[') return Result::Invalid;
    ++m_i;
    skip();
    if (m_i >= m_text.size()) return Result::Invalid;
    if (m_text[m_i] == '\'' || m_text[m_i] == '"') {
        const char quote = m_text[m_i++];
        if (!DecodeEscapes(m_text, m_i, quote, step.name) || m_i >= m_text.size()) return Result::Invalid;
        ++m_i;
    } else {
        const bool negative = m_text[m_i] == '-';
        if (negative) ++m_i;
        const size_t start = m_i;
        while (m_i < m_text.size() && m_text[m_i] >= '0' && m_text[m_i] <= '9') ++m_i;
        const size_t digits = m_i - start;
        // At most 15 digits keeps the value well inside int64. "[]" fails here, and "[1.5]" fails
        // later at the missing ']'.
        if (digits == 0 || digits > 15) return Result::Invalid;
        int64_t value = 0;
        std::from_chars(m_text.data() + start, m_text.data() + m_i, value);
        // A negative number is not an index: "[-1]" becomes the member name "-1", which no array
        // element matches.
        if (negative) {
            step.name = "-" + std::to_string(value);
        } else {
            step.isIndex = true;
            step.index = value;
        }
    }
    skip();
    if (m_i >= m_text.size() || m_text[m_i] != ']') return Result::Invalid;
    ++m_i;
    return Result::Step;
}

// Collects every step and gives nullopt as soon as any step is Invalid. An empty text gives no
// steps.
std::optional<std::vector<PathStep>> ParseChain(std::string_view text, bool afterDot) {
    ChainReader reader(text, afterDot);
    std::vector<PathStep> steps;
    PathStep step;
    for (;;) {
        switch (reader.Next(step)) {
            case ChainReader::Result::Step:
                steps.push_back(step);
                break;
            case ChainReader::Result::End:
                return steps;
            case ChainReader::Result::Invalid:
                return std::nullopt;
        }
    }
}

// After blanks, the text must begin with `variable` as a whole name. With variable "Json",
// "Json.a[0]" gives steps a and 0, while "Jsonx.a" and "Other.a" give nullopt. The rest is read as
// a chain with no pending dot.
std::optional<std::vector<PathStep>> ParseAccessor(std::string_view text, std::string_view variable) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (text.substr(i, variable.size()) != variable) return std::nullopt;
    i += variable.size();
    if (i < text.size() && IsIdentifierPart(text[i])) return std::nullopt;
    return ParseChain(text.substr(i), false);
}

// Undefined unless a value was found. Otherwise the kind comes from the tape position, the
// computed length or the pointed value, checked in that order.
JsonValue::Kind Lookup::Kind() const {
    if (status != Status::Value) return JsonValue::Kind::Undefined;
    if (tape != nullptr) return tape->KindAt(pos);
    if (made) return made->kind();
    return value != nullptr ? value->kind() : JsonValue::Kind::Undefined;
}

// Tape values are counted by CountAt, so an object's repeated names count once.
size_t Lookup::Count() const {
    if (status != Status::Value) return 0;
    if (tape != nullptr) return tape->CountAt(pos);
    const JsonValue& v = valueOrUndefined();
    if (v.IsArray()) return v.array().size();
    if (v.IsObject()) return v.object().size();
    return 0;
}

// A tape value is built on first use and kept in m_materialized, so the returned reference lives
// as long as the lookup. A failed or missing lookup gives a shared undefined.
const JsonValue& Lookup::valueOrUndefined() const {
    static const JsonValue kUndefined;
    if (status != Status::Value) return kUndefined;
    if (tape != nullptr) {
        if (!m_materialized) m_materialized = tape->Materialize(pos);
        return *m_materialized;
    }
    if (made) return *made;
    return value != nullptr ? *value : kUndefined;
}

// Follows the steps from root without changing anything. The "length" of an array or string is
// computed into `made`. A step from null or undefined fails the whole lookup, while a missing last
// member gives Missing. On {a:[1,2]}, "a.length" is 2 and "a.length.x" is Missing, because a
// number has no members, while "a.length.x.y" fails.
Lookup Resolve(const JsonValue& root, const std::vector<PathStep>& steps) {
    Lookup lookup;
    const JsonValue* current = &root;
    std::optional<JsonValue> made;
    for (const PathStep& step : steps) {
        if (current == nullptr || current->IsNullish()) return Lookup{};
        const JsonValue* next = nullptr;
        std::optional<JsonValue> nextMade;
        if (current->IsObject()) {
            const std::string key = StepKey(step);
            for (const JsonMember& member : current->object()) {
                if (member.key == key) {
                    next = &member.value;
                    break;
                }
            }
        } else if (current->IsArray()) {
            const auto& items = current->array();
            if (const auto index = StepIndex(step)) {
                if (*index < static_cast<int64_t>(items.size())) next = &items[static_cast<size_t>(*index)];
            } else if (!step.isIndex && step.name == "length") {
                nextMade = JsonValue(static_cast<double>(items.size()));
            }
        } else if (current->IsString() && !step.isIndex && step.name == "length") {
            nextMade = JsonValue(static_cast<double>(ScriptLength(current->string())));
        }
        if (nextMade) {
            made = std::move(nextMade);
            current = &*made;
        } else {
            made.reset();
            current = next;
        }
    }
    if (current == nullptr) {
        lookup.status = Lookup::Status::Missing;
        return lookup;
    }
    lookup.status = Lookup::Status::Value;
    if (made) {
        lookup.made = std::move(made);
    } else {
        lookup.value = current;
    }
    return lookup;
}

namespace {

// Walks a tape step by step; `next` gives the steps (Step, End or Invalid).
template <typename NextStep>
Lookup ResolveOnTape(const JsonTape& tape, uint32_t root, NextStep next) {
    // Applies the same rules as the tree Resolve, read straight from the tape without building
    // values. `current` is the tape position reached so far. After a step fails, the remaining
    // steps are still read so that their syntax is checked.
    uint32_t current = root;
    std::optional<double> made;  // a computed length, once a step made one
    bool missing = false;
    bool failed = false;  // a step below undefined or null; the rest is still read for its syntax
    PathStep step;
    for (;;) {
        const ChainReader::Result result = next(step);
        if (result == ChainReader::Result::Invalid) return Lookup{};
        if (result == ChainReader::Result::End) break;
        if (failed) continue;
        // Kind of the value reached so far: undefined after a missing step, a number after a
        // computed length, otherwise whatever the tape holds.
        const JsonValue::Kind kind = missing ? JsonValue::Kind::Undefined
                                     : made  ? JsonValue::Kind::Number
                                             : tape.KindAt(current);
        if (kind == JsonValue::Kind::Undefined || kind == JsonValue::Kind::Null) {
            failed = true;
            continue;
        }
        std::optional<uint32_t> found;
        std::optional<double> length;
        if (made) {
            // A number has no members.
        } else if (kind == JsonValue::Kind::Object) {
            if (step.isIndex) {
                // An index step on an object looks up the member named by its digits.
                found = tape.MemberAt(current, std::to_string(step.index));
            } else {
                found = tape.MemberAt(current, step.name);
            }
        } else if (kind == JsonValue::Kind::Array) {
            if (const auto index = StepIndex(step)) {
                found = tape.ElementAt(current, static_cast<size_t>(*index));
            } else if (!step.isIndex && step.name == "length") {
                length = static_cast<double>(tape.CountAt(current));
            }
        } else if (kind == JsonValue::Kind::String && !step.isIndex && step.name == "length") {
            length = static_cast<double>(ScriptLength(tape.StringAt(current)));
        }
        // A computed length replaces the position; the next step meets a number, which has no
        // members.
        made = length;
        if (made) continue;
        if (!found) {
            missing = true;
            continue;
        }
        current = *found;
    }
    Lookup lookup;
    if (failed) return lookup;
    if (missing) {
        lookup.status = Lookup::Status::Missing;
        return lookup;
    }
    lookup.status = Lookup::Status::Value;
    if (made) {
        lookup.made = JsonValue(*made);
    } else {
        // The result points into the tape, which must outlive the lookup.
        lookup.tape = &tape;
        lookup.pos = current;
    }
    return lookup;
}

}  // namespace

// Feeds an already parsed list of steps to ResolveOnTape.
Lookup Resolve(const JsonTape& tape, uint32_t root, const std::vector<PathStep>& steps) {
    size_t k = 0;
    return ResolveOnTape(tape, root, [&](PathStep& step) {
        if (k >= steps.size()) return ChainReader::Result::End;
        step = steps[k++];
        return ChainReader::Result::Step;
    });
}

// Reads the chain text step by step while resolving, so no step list is built; afterDot works as
// in ChainReader.
Lookup Resolve(const JsonTape& tape, uint32_t root, std::string_view chain, bool afterDot) {
    ChainReader reader(chain, afterDot);
    return ResolveOnTape(tape, root, [&](PathStep& step) { return reader.Next(step); });
}

// Returns a pointer into root at the value the steps name. It is nullptr when the walk fails, when
// the parent is neither object nor array, or when the last member or element does not exist. A
// computed "length" is not a stored value, so it is never returned.
JsonValue* ResolveMutable(JsonValue& root, const std::vector<PathStep>& steps) {
    if (steps.empty()) return &root;
    const ParentWalk walk = WalkToParent(root, steps);
    if (!walk.ok || walk.parent == nullptr) return nullptr;
    const PathStep& last = steps.back();
    if (walk.parent->IsObject()) {
        JsonMember* member = FindMember(walk.parent->object(), StepKey(last));
        return member ? &member->value : nullptr;
    }
    const auto index = StepIndex(last);
    auto& items = walk.parent->array();
    if (index && *index < static_cast<int64_t>(items.size())) return &items[static_cast<size_t>(*index)];
    return nullptr;
}

// False only when the walk fails. Writing a member of a number, string or boolean succeeds with no
// effect. On an object, an existing member is replaced in place; otherwise the member is appended
// at the end.
bool Assign(JsonValue& root, const std::vector<PathStep>& steps, JsonValue value) {
    if (steps.empty()) {
        root = std::move(value);
        return true;
    }
    const ParentWalk walk = WalkToParent(root, steps);
    if (!walk.ok) return false;
    if (walk.parent == nullptr) return true;  // a member of a number or a text: no lasting effect
    const PathStep& last = steps.back();
    if (walk.parent->IsObject()) {
        JsonObject& members = walk.parent->object();
        std::string key = StepKey(last);
        if (JsonMember* member = FindMember(members, key)) {
            member->value = std::move(value);
        } else {
            members.push_back(JsonMember{std::move(key), std::move(value)});
        }
        return true;
    }
    JsonArray& items = walk.parent->array();
    if (const auto index = StepIndex(last)) {
        // Writing past the end grows the array, and the elements in between become default,
        // undefined values: index 5 on a two-element array gives six elements. A write more than
        // kMaxArrayGrowth past the end is dropped, still returning true.
        if (*index >= static_cast<int64_t>(items.size())) {
            if (*index - static_cast<int64_t>(items.size()) > kMaxArrayGrowth) return true;
            items.resize(static_cast<size_t>(*index) + 1);
        }
        items[static_cast<size_t>(*index)] = std::move(value);
        return true;
    }
    // Setting "length" to a whole number truncates or extends the array: 2 on [1,2,3] leaves
    // [1,2]. A negative, fractional or too large length leaves it unchanged.
    if (!last.isIndex && last.name == "length" && value.IsNumber()) {
        const double length = value.number();
        if (length >= 0 && length == std::floor(length) &&
            length <= static_cast<double>(items.size()) + static_cast<double>(kMaxArrayGrowth)) {
            items.resize(static_cast<size_t>(length));
        }
    }
    // Other named members of an array are not kept (they never reach the JSON text).
    return true;
}

// nullopt when the walk fails and false for what cannot be deleted: the root or an array's length.
// Otherwise true, including for members that did not exist.
std::optional<bool> Delete(JsonValue& root, const std::vector<PathStep>& steps) {
    if (steps.empty()) return false;  // a variable cannot be deleted
    const ParentWalk walk = WalkToParent(root, steps);
    if (!walk.ok) return std::nullopt;
    if (walk.parent == nullptr) return true;
    const PathStep& last = steps.back();
    if (walk.parent->IsObject()) {
        JsonObject& members = walk.parent->object();
        const std::string key = StepKey(last);
        // Every member with the name is removed.
        members.erase(
            std::remove_if(members.begin(), members.end(), [&](const JsonMember& m) { return m.key == key; }),
            members.end());
        return true;
    }
    JsonArray& items = walk.parent->array();
    if (const auto index = StepIndex(last)) {
        // The element becomes undefined but stays in place, so the array keeps its length; Splice
        // is what removes elements.
        if (*index < static_cast<int64_t>(items.size())) items[static_cast<size_t>(*index)] = JsonValue();
        return true;
    }
    return !(last.name == "length");
}

// Own keys in order: member names for objects, "0" to "n-1" for arrays, none for anything else.
std::vector<std::string> EnumerateKeys(const JsonValue& value) {
    std::vector<std::string> keys;
    if (value.IsObject()) {
        keys.reserve(value.object().size());
        for (const JsonMember& member : value.object()) keys.push_back(member.key);
    } else if (value.IsArray()) {
        keys.reserve(value.array().size());
        for (size_t i = 0; i < value.array().size(); ++i) keys.push_back(std::to_string(i));
    }
    return keys;
}

// Removes and returns up to `count` elements from `start`, clamped like a script's splice. A
// negative start counts from the end, and a negative count removes nothing. On five elements,
// start -2 with count 10 removes indexes 3 and 4, while start 7 removes nothing.
JsonArray Splice(JsonArray& array, int64_t start, int64_t count) {
    const auto length = static_cast<int64_t>(array.size());
    const int64_t from = start < 0 ? std::max<int64_t>(length + start, 0) : std::min(start, length);
    const int64_t n = std::min(std::max<int64_t>(count, 0), length - from);
    JsonArray removed(std::make_move_iterator(array.begin() + from),
                      std::make_move_iterator(array.begin() + from + n));
    array.erase(array.begin() + from, array.begin() + from + n);
    return removed;
}

}  // namespace data
