// Reading JSON and script literal data into JsonValue, and the parsed tape of an answer. See
// json_value.h.
#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "client/data/json_syntax.h"
#include "client/data/json_value.h"
#include "platform/codepage.h"

namespace data {
namespace {

using syntax::DecodeEscapes;
using syntax::HexDigit;
using syntax::IsIdentifierPart;
using syntax::IsIdentifierStart;
using syntax::LineSeparatorAt;
using syntax::ReadHex;

// Nesting limit for LiteralParser: each nested value raises m_depth in Value, and any value nested
// deeper than this makes the parse fail instead of recursing further.
constexpr int kMaxDepth = 1024;

// --- Strict JSON through simdjson ----------------------------------------------------------------

// Later duplicates of a member name replace the value of the first, as assignment does.
void RemoveDuplicateMembers(JsonObject& members) {
    // Zero or one member cannot hold a duplicate, so the vector is left untouched.
    if (members.size() < 2) return;
    bool duplicates = false;
    // Small objects are checked with a pairwise scan before any map is built; when no key repeats,
    // the members stay as they are and the function returns. Example: keys a, b, a match at i=2,
    // j=0.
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
    // Maps each key to its slot in `unique`. Example: a:1, b:2, a:3 becomes a:3, b:2, because the
    // first `a` keeps its place and takes the later value.
    std::unordered_map<std::string_view, size_t> first;
    first.reserve(members.size());
    JsonObject unique;
    unique.reserve(members.size());
    for (JsonMember& member : members) {
        const auto found = first.find(member.key);
        if (found != first.end()) {
            // A repeated name does not add a member; its value replaces the earlier one's value in
            // that member's slot.
            unique[found->second].value = std::move(member.value);
        } else {
            // `unique` never reallocates (reserved), so the views stay valid.
            unique.push_back(std::move(member));
            first.emplace(unique.back().key, unique.size() - 1);
        }
    }
    // The rebuilt vector replaces the input, keeping first-appearance order.
    members = std::move(unique);
}

simdjson::dom::parser& ThreadParser() {
    // One parser per thread keeps its buffers between documents; documents never cross threads.
    thread_local simdjson::dom::parser parser;
    return parser;
}

// --- Script literal data -------------------------------------------------------------------------

bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Checks the entire text against JSON's number grammar: an optional minus, then either one 0 or a
// run of digits starting 1-9, an optional fraction with at least one digit, and an optional
// exponent with at least one digit. Nothing may be left over, so "01", "1.", "-" and "1e+" all
// fail.
bool IsJsonNumber(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size()) return false;
    // A leading zero takes no further integer digits, so in "01" the '1' is left over and the
    // final check fails.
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

// Recursive descent over m_s, with the cursor m_i. Loose mode accepts script literal forms:
// single-quoted strings, bare or numeric keys, trailing commas, parentheses, signs, hex and legacy
// octal numbers, NaN, Infinity, undefined and extra blank characters. Strict mode keeps to JSON.
class LiteralParser {
public:
    // strict: JSON only (RFC 8259), for the texts the fast parser leaves to us.
    explicit LiteralParser(std::string_view s, bool strict = false) : m_s(s), m_strict(strict) {}

    // Every nested value goes through here. The depth counter is raised around ValueInner so that
    // nesting is bounded. On failure, `out` may be left partly filled, and callers discard it.
    bool Value(JsonValue& out) {
        if (++m_depth > kMaxDepth) return false;
        const bool ok = ValueInner(out);
        --m_depth;
        return ok;
    }

    // JSON's four blanks are skipped in both modes. Loose mode also skips vertical tab, form feed,
    // the UTF-8 no-break space, a byte order mark, and a three-byte sequence wherever
    // LineSeparatorAt reports one.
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

    // Blanks are skipped first, so trailing blanks still count as the end of the text.
    bool AtEnd() {
        SkipBlanks();
        return m_i == m_s.size();
    }
    // Peek and Take skip blanks before looking, so punctuation may be surrounded by blanks. Take
    // moves past the character only when it matches.
    bool Peek(char c) {
        SkipBlanks();
        return m_i < m_s.size() && m_s[m_i] == c;
    }
    bool Take(char c) {
        if (!Peek(c)) return false;
        ++m_i;
        return true;
    }

private:
    // The first character picks the form: brace, bracket or quote. In strict mode anything else is
    // a bare token; in loose mode it may be a parenthesis, a sign, a number or a name.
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
        // In strict mode none of the loose forms below are reached.
        if (m_strict) return StrictScalar(out);
        // A parenthesized value must hold exactly one value and end with ')'. It goes through
        // Value, so it counts toward the depth limit.
        if (c == '(') {
            ++m_i;
            if (!Value(out)) return false;
            return Take(')');
        }
        // A sign may only precede a number or NaN or Infinity. "-true" fails on IsNumber, while "-
        // 5" is accepted because blanks after the sign are skipped. "-Infinity" gives negative
        // infinity.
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

    // A digit or '.' starts a number. Otherwise the text must be an identifier, and only the six
    // names below are data.
    bool UnsignedNumberOrName(JsonValue& out) {
        if (m_i >= m_s.size()) return false;
        const char c = m_s[m_i];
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

    // Collects the run of characters that IsIdentifierPart accepts, plus '-', '+' and '.', as one
    // token. The token must be exactly true, false or null, or match the JSON number grammar, and
    // ReadScalarText converts it.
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

    std::string_view Identifier() {
        const size_t start = m_i;
        while (m_i < m_s.size() && IsIdentifierPart(m_s[m_i])) ++m_i;
        return m_s.substr(start, m_i - start);
    }

    // Handles hex, then decimal with an optional fraction and exponent, then the legacy octal
    // form. All other decimal text goes to from_chars.
    bool Number(JsonValue& out) {
        const size_t start = m_i;
        // Hex digits are accumulated as a double: "0x1F" gives 1*16+15 = 31. The form fails when
        // no digit follows the prefix, or when an identifier character follows the digits, as in
        // "0x1G".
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
        bool decimal = false;
        if (m_i < m_s.size() && m_s[m_i] == '.') {
            decimal = true;
            ++m_i;
            while (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9') ++m_i;
        }
        if (m_i < m_s.size() && (m_s[m_i] == 'e' || m_s[m_i] == 'E')) {
            decimal = true;
            // The exponent is read ahead with j, so m_i moves only when digits follow the 'e'.
            // "1e" and "1e+" fail instead of stopping before the 'e'.
            size_t j = m_i + 1;
            if (j < m_s.size() && (m_s[j] == '+' || m_s[j] == '-')) ++j;
            const size_t digits = j;
            while (j < m_s.size() && m_s[j] >= '0' && m_s[j] <= '9') ++j;
            if (j == digits) return false;
            m_i = j;
        }
        // A number directly followed by an identifier character, such as "12px", is refused.
        if (m_i < m_s.size() && IsIdentifierPart(m_s[m_i])) return false;
        const std::string_view text = m_s.substr(start, m_i - start);
        // A lone '.' has no digits and is refused, as is empty text.
        if (text == "." || text.empty()) return false;
        // A leading zero followed by octal digits only is the script's legacy octal form.
        if (!decimal && integer.size() > 1 && integer[0] == '0' &&
            integer.find_first_not_of("01234567") == std::string_view::npos) {
            // Example: "017" is 1*8+7 = 15. "019" contains a 9, so it falls through to decimal 19.
            // A plain "0" is shorter than two characters and stays decimal.
            double value = 0;
            for (char d : integer) value = value * 8 + (d - '0');
            out.v = value;
            return true;
        }
        double value = 0;
        // The whole text must be consumed by from_chars, otherwise the number is refused. Signs
        // were already handled by ValueInner, so the text is unsigned here.
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        // Example: "1e400" has a nonzero digit before the exponent and no negative exponent, so it
        // gives Infinity. "1e-400" gives 0.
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

    // The opening quote character is remembered and must also close the string. In strict mode the
    // body is validated first. DecodeEscapes leaves m_i on the closing quote, or at the end of the
    // text when there is none.
    bool String(std::string& out) {
        const char quote = m_s[m_i];
        if (m_strict && !StrictStringBody(m_i + 1)) return false;
        ++m_i;
        if (!DecodeEscapes(m_s, m_i, quote, out)) return false;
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

    // Strict mode takes only double-quoted names. Loose mode also takes single quotes, identifiers
    // and numbers. A numeric key becomes ScriptNumberText of its value, so equal values written
    // differently give the same key.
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

    // Parses members until '}'. A comma followed by '}' closes the object only in loose mode, so
    // "{a:1,}" is data there but fails in strict mode. Repeated names are merged after the closing
    // brace.
    bool Object(JsonValue& out) {
        ++m_i;
        JsonObject members;
        if (!Take('}')) {
            for (;;) {
                JsonMember member;
                if (!Key(member.key) || !Take(':') || !Value(member.value)) return false;
                members.push_back(std::move(member));
                if (Take(',')) {
                    // In strict mode a comma must be followed by another member.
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

    // Each element is created in place before it is parsed. In loose mode "[1,]" gives one
    // element. "[,1]" fails in both modes, because Value cannot start at a comma.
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

    // A view of the text, which must outlive the parser.
    std::string_view m_s;
    bool m_strict = false;
    // Cursor into m_s. Every reader moves it forward and none moves it back.
    size_t m_i = 0;
    // Current nesting of Value calls, compared against kMaxDepth.
    int m_depth = 0;
};

// Documents whose buffers a finished tape gave back, for the next parse on this thread.
struct DocumentPool {
    // Holds at most kPooledDocuments entries, because JsonTape's destructor adds only below that
    // count.
    std::vector<simdjson::dom::document> documents;
    ~DocumentPool();
};
// Set on each use of the pool and cleared when the pool is destroyed at thread exit. A tape
// destroyed after that point does not reach a pool that no longer exists.
thread_local bool t_poolAlive = false;
DocumentPool::~DocumentPool() { t_poolAlive = false; }

DocumentPool& ThreadPool() {
    thread_local DocumentPool pool;
    t_poolAlive = true;
    return pool;
}

// The number of spare documents kept per thread. A tape destroyed beyond this count frees its
// document.
constexpr size_t kPooledDocuments = 2;

// In simdjson's tape, the top byte of each word is the type character of the entry.
uint8_t TapeType(uint64_t word) { return static_cast<uint8_t>(word >> 56); }

}  // namespace

// The document owns the tape words and the string buffer that every position and view refer to.
// `elements` caches the element positions of arrays read by index.
struct JsonTape::Storage {
    simdjson::dom::document document;
    // Element positions of the larger arrays that were indexed, by the array's position.
    std::unordered_map<uint32_t, std::vector<uint32_t>> elements;
    // lastArray has meaning only while lastElements is non-null. The pointer targets a node of
    // `elements`, and nodes of an unordered_map stay in place when others are inserted.
    uint32_t lastArray = 0;
    const std::vector<uint32_t>* lastElements = nullptr;
    const uint64_t* tape() const { return document.tape.get(); }
};

JsonTape::JsonTape() : m_storage(std::make_unique<Storage>()) {}

// Hands the document's buffers back to this thread's pool, so the next Parse can reuse them. This
// happens only while the pool is still alive and below its limit.
JsonTape::~JsonTape() {
    if (!m_storage || !t_poolAlive) return;
    DocumentPool& pool = ThreadPool();
    if (pool.documents.size() < kPooledDocuments) pool.documents.push_back(std::move(m_storage->document));
}

// Reuses a pooled document when one exists. The final `true` lets simdjson copy the text into a
// padded buffer of its own, since a plain view carries no padding.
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
    // Invalid UTF-8 is retried once on a repaired copy. The document keeps its own copies of
    // strings, so the temporary `repaired` may go away after the parse.
    if (error == simdjson::UTF8_ERROR) {
        const std::string repaired = platform::SanitizeUtf8(text);
        error = ThreadParser()
                    .parse_into_document(tape->m_storage->document, repaired.data(), repaired.size(), true)
                    .get(root);
    }
    if (error) {
        // Only simdjson's number error becomes NumberOutOfRange, which ParseStrictJson answers
        // with the slower parser. When nullptr is returned, the tape's destructor gives the
        // document back to the pool.
        failure = error == simdjson::NUMBER_ERROR ? Failure::NumberOutOfRange : Failure::NotJson;
        return nullptr;
    }
    return tape;
}

namespace {

// The tape position after the value at pos: a container's word holds the position after its
// end, a number takes two words. Inlined into the loops that walk members and elements.
inline uint32_t NextOnTape(const uint64_t* tape, uint32_t pos) {
    const uint64_t word = tape[pos];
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

// Member names are short: a loop here is cheaper than a call to memcmp.
inline bool SameBytes(const uint8_t* a, const char* b, size_t length) {
    // Eight bytes at a time, then the rest one by one; nothing beyond `length` is read.
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    for (; i < length; ++i) {
        if (a[i] != static_cast<uint8_t>(b[i])) return false;
    }
    return true;
}

}  // namespace

// Steps over the whole value at pos, including every nested entry of a container.
uint32_t JsonTape::After(uint32_t pos) const { return NextOnTape(m_storage->tape(), pos); }

// A container's word holds the position after its closing word.
uint32_t JsonTape::EndAt(uint32_t container) const { return static_cast<uint32_t>(m_storage->tape()[container]) - 1; }

// Maps the tape's type character to a kind. Any other type character, such as the root word, gives
// Undefined.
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

// The value sits in the word after the type word and is read according to its type. An unsigned
// value above 2^53 loses precision when converted to double. Any other type gives 0.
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

// The low bits of the word are an offset into string_buf, where a 4-byte length comes before the
// bytes. The view stays valid as long as this tape does.
std::string_view JsonTape::StringAt(uint32_t pos) const {
    const size_t offset = static_cast<size_t>(m_storage->tape()[pos] & simdjson::internal::JSON_VALUE_MASK);
    const uint8_t* at = m_storage->document.string_buf.get() + offset;
    uint32_t length = 0;
    std::memcpy(&length, at, sizeof length);
    return {reinterpret_cast<const char*>(at + sizeof length), length};
}

// Objects are counted by distinct names through KeysAt, so a repeated name counts once. Arrays use
// the count field of their word. When that field is saturated at the mask value, the elements are
// walked and counted. Other kinds count 0.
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

// The position passed must be an object's, since the type is not checked here. Keys and values
// alternate: the name is at `at`, its value at at+1, and NextOnTape(at+1) steps past the value.
// The last matching name wins, as in RemoveDuplicateMembers.
std::optional<uint32_t> JsonTape::MemberAt(uint32_t object, std::string_view key) const {
    const uint64_t* tape = m_storage->tape();
    const uint8_t* strings = m_storage->document.string_buf.get();
    std::optional<uint32_t> found;
    const auto end = static_cast<uint32_t>(tape[object]) - 1;  // the closing brace
    for (uint32_t at = object + 1; at < end; at = NextOnTape(tape, at + 1)) {
        // A name is its length, then its characters: most names differ already in length.
        const uint8_t* name = strings + (tape[at] & simdjson::internal::JSON_VALUE_MASK);
        uint32_t length = 0;
        std::memcpy(&length, name, sizeof length);
        if (length == key.size() && SameBytes(name + sizeof length, key.data(), length)) {
            found = at + 1;  // the last one of a name wins
        }
    }
    return found;
}

// Gives nullopt when the position is not an object, when the name is missing, or when its value is
// not a string.
std::optional<std::string_view> JsonTape::TextMemberAt(uint32_t object, std::string_view key) const {
    if (TapeType(m_storage->tape()[object]) != '{') return std::nullopt;
    const std::optional<uint32_t> found = MemberAt(object, key);
    if (!found || TapeType(m_storage->tape()[*found]) != '"') return std::nullopt;
    return StringAt(*found);
}

// Gives the tape position of the element at `index`, or nullopt when the array is shorter. Arrays
// counting fewer than 16 elements are walked each time. Larger ones are indexed once and then read
// through the cache.
std::optional<uint32_t> JsonTape::ElementAt(uint32_t array, size_t index) const {
    const uint64_t* tape = m_storage->tape();
    const auto end = static_cast<uint32_t>(tape[array]) - 1;
    const auto count = static_cast<uint32_t>((tape[array] >> 32) & simdjson::internal::JSON_COUNT_MASK);
    if (count < 16) {
        uint32_t at = array + 1;
        for (size_t i = 0; at < end; at = NextOnTape(tape, at), ++i) {
            if (i == index) return at;
        }
        return std::nullopt;
    }
    // Larger arrays are read by index in loops: index their elements once, and keep the last
    // array's index at hand (a loop reads one array many times in a row).
    if (m_storage->lastArray != array || m_storage->lastElements == nullptr) {
        // The element positions are built only on the first index read of this array, and later
        // reads reuse them.
        auto [entry, inserted] = m_storage->elements.try_emplace(array);
        if (inserted) {
            entry->second.reserve(count);
            for (uint32_t at = array + 1; at < end; at = NextOnTape(tape, at)) entry->second.push_back(at);
        }
        m_storage->lastArray = array;
        m_storage->lastElements = &entry->second;  // map nodes stay where they are
    }
    const std::vector<uint32_t>& elements = *m_storage->lastElements;
    if (index >= elements.size()) return std::nullopt;
    return elements[index];
}

// Names come back in order of first appearance, each once. A position that is not an object gives
// an empty list.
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

// Recursively copies the value at pos into a JsonValue tree. Repeated object names are merged the
// same way as in parsed literals, and any kind without a case becomes a default JsonValue.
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

// Takes the fast path first. Only a number the fast parser cannot hold leads to the slow strict
// parser; every other failure gives nullopt.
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
    // Strict mode accepts only JSON. AtEnd then requires that nothing but blanks follows the
    // value.
    LiteralParser parser(repaired, true);
    JsonValue value;
    if (!parser.Value(value) || !parser.AtEnd()) return std::nullopt;
    return value;
}

// Reads one loose script literal, which must fill the whole text apart from blanks.
std::optional<JsonValue> ParseLiteral(std::string_view text) {
    LiteralParser parser(text);
    JsonValue value;
    if (!parser.Value(value) || !parser.AtEnd()) return std::nullopt;
    return value;
}

// Reads comma-separated values. Empty or blank text gives an empty list. "1,2" gives two values,
// while "1," fails because no value follows the comma.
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

// The body comes without its surrounding quotes. An unescaped `quote` inside stops DecodeEscapes
// early, leaving i short of the end, so the body is refused.
std::optional<std::string> DecodeQuotedBody(std::string_view body, char quote) {
    std::string out;
    size_t i = 0;
    if (!DecodeEscapes(body, i, quote, out) || i != body.size()) return std::nullopt;
    return out;
}

// Trims JSON blanks, then accepts exactly true, false, null, or text that matches the JSON number
// grammar.
std::optional<JsonValue> ReadScalarText(std::string_view text) {
    while (!text.empty() && IsJsonBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsJsonBlank(text.back())) text.remove_suffix(1);
    if (text == "true") return JsonValue(true);
    if (text == "false") return JsonValue(false);
    if (text == "null") return JsonValue(nullptr);
    if (!IsJsonNumber(text)) return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out-of-range numbers are rounded the script's way: "-1e400" gives -Infinity, "1e-400" gives
    // 0, and "-1e-400" gives -0.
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

}  // namespace data
