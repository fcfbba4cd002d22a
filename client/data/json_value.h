// The JSON value model shared by JsonDocument and JsonTree (internal to client/data).
//
// A value is what a script variable could hold after reading JSON: undefined, null, a boolean, a
// number (double), a string (UTF-8), an array or an object whose members keep their first
// insertion order. Around it: the strict parser for exchange answers, a parser of script literal
// data (JSON plus unquoted keys, single-quoted strings, undefined, NaN, Infinity) for values the
// program writes, member-path expressions ("Json.series[0]['my key']") resolved natively, and the
// texts a JScript engine with json2 would give (JSON.stringify and String(value)). Nothing here
// evaluates anything: a text that is not data, or a path that is not a member chain, fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/script_engine.h"

namespace data {

struct JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<JsonMember>;

struct JsonUndefined {
    bool operator==(const JsonUndefined&) const = default;
};

struct JsonValue {
    enum class Kind { Undefined, Null, Boolean, Number, String, Array, Object };
    std::variant<JsonUndefined, std::nullptr_t, bool, double, std::string, JsonArray, JsonObject> v;

    JsonValue() = default;
    JsonValue(std::nullptr_t) : v(nullptr) {}
    JsonValue(bool b) : v(b) {}
    JsonValue(double d) : v(d) {}
    JsonValue(std::string s) : v(std::move(s)) {}
    JsonValue(JsonArray a) : v(std::move(a)) {}
    JsonValue(JsonObject o) : v(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(v.index()); }
    bool IsUndefined() const { return kind() == Kind::Undefined; }
    bool IsNullish() const { return kind() == Kind::Undefined || kind() == Kind::Null; }
    bool IsArray() const { return kind() == Kind::Array; }
    bool IsObject() const { return kind() == Kind::Object; }
    bool IsString() const { return kind() == Kind::String; }
    bool IsNumber() const { return kind() == Kind::Number; }
    JsonArray& array() { return std::get<JsonArray>(v); }
    const JsonArray& array() const { return std::get<JsonArray>(v); }
    JsonObject& object() { return std::get<JsonObject>(v); }
    const JsonObject& object() const { return std::get<JsonObject>(v); }
    const std::string& string() const { return std::get<std::string>(v); }
    double number() const { return std::get<double>(v); }
    bool boolean() const { return std::get<bool>(v); }
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// --- Reading texts -------------------------------------------------------------------------------

// Strict JSON (RFC 8259). Invalid UTF-8 inside is repaired (U+FFFD) rather than refused.
std::optional<JsonValue> ParseStrictJson(std::string_view text);
// The same by a slower parser that also reads numbers beyond a double's range (as Infinity or 0).
std::optional<JsonValue> ParseSlowStrictJson(std::string_view text);

// Script literal data: JSON, plus unquoted member names, single-quoted strings with the script's
// escapes, "+" signs, ".5", hexadecimal 0x1F, undefined, NaN, Infinity, and parentheses around a
// value. Anything else (calls, operators, functions) fails.
std::optional<JsonValue> ParseLiteral(std::string_view text);
// A comma-separated list of such literals (the arguments of push). An empty text is no argument.
std::optional<std::vector<JsonValue>> ParseLiteralList(std::string_view text);

// The characters of a single-quoted script string whose body is `body` (escapes decoded). Fails
// when the body holds a bare "'" or a line break, or ends in an unfinished escape.
std::optional<std::string> DecodeQuotedBody(std::string_view body, char quote = '\'');

// What eval() of a string value gives, as data: a text that is wholly a JSON number, true, false
// or null (blanks around allowed) reads as that value; anything else has no value.
std::optional<JsonValue> ReadScalarText(std::string_view text);

// --- Writing texts -------------------------------------------------------------------------------

// JSON.stringify as json2 writes it (compact). Undefined gives no text (nullopt); members holding
// undefined are left out, array elements holding it are written null, NaN and Infinity are null.
std::optional<std::string> Stringify(const JsonValue& value);
// A string as json2 quotes it; the inside alone (without the quotes) is AppendEscaped.
void AppendQuoted(std::string& out, std::string_view text);
void AppendEscaped(std::string& out, std::string_view text);
// The value as the script engine hands it to a caller (String(value), see ScriptValue).
platform::ScriptValue ToScriptValue(const JsonValue& value);
// String(value): arrays joined with "," (null and undefined elements empty), objects
// "[object Object]", undefined "undefined", null "null".
std::string ScriptString(const JsonValue& value);
// A copy as JSON.parse(JSON.stringify(value)) would make it.
JsonValue NormalizedCopy(const JsonValue& value);
// Length of a string as the script counts it (UTF-16 code units).
size_t ScriptLength(std::string_view utf8);

// --- Parsed answers, read where they lie ---------------------------------------------------------

// A document parsed by simdjson and kept in its tape (the parser's flat record of the values), so
// a large answer is read without building a value for every element first. Read-only; a write
// to a document materializes it as a JsonValue. Positions index the tape; kRoot is the root.
// Buffers return to a per-thread pool when the tape goes, so a parse reuses them. One thread at
// a time (the element index is built lazily).
class JsonTape {
public:
    static constexpr uint32_t kRoot = 1;
    enum class Failure { None, NotJson, NumberOutOfRange };

    // Strict JSON (invalid UTF-8 repaired first). nullptr and the reason on failure.
    static std::shared_ptr<const JsonTape> Parse(std::string_view text, Failure& failure);
    ~JsonTape();
    JsonTape(const JsonTape&) = delete;
    JsonTape& operator=(const JsonTape&) = delete;

    JsonValue::Kind KindAt(uint32_t pos) const;
    double NumberAt(uint32_t pos) const;
    bool BooleanAt(uint32_t pos) const;
    std::string_view StringAt(uint32_t pos) const;
    // Elements of an array, distinct members of an object, 0 for anything else.
    size_t CountAt(uint32_t pos) const;
    // The value of a member (the last one of that name, as a script reads it), or nullopt.
    std::optional<uint32_t> MemberAt(uint32_t object, std::string_view key) const;
    // The text of that member when `object` is an object and the member a string; nullopt else.
    std::optional<std::string_view> TextMemberAt(uint32_t object, std::string_view key) const;
    std::optional<uint32_t> ElementAt(uint32_t array, size_t index) const;
    // Walking a container in order: its first element (or member name) is at container + 1, the
    // next after `pos` at After(pos), and the walk ends at EndAt(container).
    uint32_t After(uint32_t pos) const;
    uint32_t EndAt(uint32_t container) const;
    // Distinct member names in order of first appearance.
    std::vector<std::string> KeysAt(uint32_t object) const;
    JsonValue Materialize(uint32_t pos) const;

    struct Storage;

private:
    JsonTape();

    std::unique_ptr<Storage> m_storage;
};

// --- Member paths --------------------------------------------------------------------------------

struct PathStep {
    bool isIndex = false;  // [n]: an element index (a member named n on objects)
    int64_t index = 0;
    std::string name;  // .name or ['name'] / ["name"]
};

// Parses `text` as `variable` followed by a chain of ".name", "[digits]" and "['text']" steps
// (blanks allowed between them). Anything else, including a text that does not start with the
// variable, fails.
std::optional<std::vector<PathStep>> ParseAccessor(std::string_view text, std::string_view variable);
// The chain alone; afterDot: as if a "." stood in front of the text.
std::optional<std::vector<PathStep>> ParseChain(std::string_view text, bool afterDot);

// Reads the steps of a chain one at a time (what ParseChain collects).
class ChainReader {
public:
    enum class Result { Step, End, Invalid };
    ChainReader(std::string_view text, bool afterDot) : m_text(text), m_dot(afterDot) {}
    Result Next(PathStep& step);

private:
    std::string_view m_text;
    size_t m_i = 0;
    bool m_dot = false;
};

// Where a path leads. Error: a step below undefined or null (the script's TypeError), or no path.
// The place is a JsonValue, a computed value (the length of an array or a text), or a tape node.
struct Lookup {
    enum class Status { Value, Missing, Error };
    Status status = Status::Error;
    const JsonValue* value = nullptr;
    std::optional<JsonValue> made;
    const JsonTape* tape = nullptr;
    uint32_t pos = 0;

    bool ok() const { return status != Status::Error; }
    // Undefined for a missing member or an error.
    JsonValue::Kind Kind() const;
    // Elements of an array, members of an object, 0 otherwise.
    size_t Count() const;
    // The value, or undefined for a missing member (a tape node is materialized once).
    const JsonValue& valueOrUndefined() const;

private:
    mutable std::optional<JsonValue> m_materialized;
};

Lookup Resolve(const JsonValue& root, const std::vector<PathStep>& steps);
Lookup Resolve(const JsonTape& tape, uint32_t root, const std::vector<PathStep>& steps);
// The same for a chain text, read while walking (no steps are collected).
Lookup Resolve(const JsonTape& tape, uint32_t root, std::string_view chain, bool afterDot);
// The mutable value at the path; nullptr when it is missing or cannot be reached.
JsonValue* ResolveMutable(JsonValue& root, const std::vector<PathStep>& steps);

// path = value. An empty path replaces the root. Fails (false) when the container is undefined
// or null; on a container that is neither object nor array the write has no effect (true).
bool Assign(JsonValue& root, const std::vector<PathStep>& steps, JsonValue value);
// delete path: the script's answer (true also for a missing member); nullopt when the container
// cannot be reached.
std::optional<bool> Delete(JsonValue& root, const std::vector<PathStep>& steps);

// The member names a for-in loop over the value gives: object keys in order, array indexes.
std::vector<std::string> EnumerateKeys(const JsonValue& value);

// Array.prototype.splice on `array`: removes up to `count` elements from `start` (negative from the
// end), returns them.
JsonArray Splice(JsonArray& array, int64_t start, int64_t count);

}  // namespace data
