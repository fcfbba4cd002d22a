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
// A string as json2 quotes it.
void AppendQuoted(std::string& out, std::string_view text);
// The value as the script engine hands it to a caller (String(value), see ScriptValue).
platform::ScriptValue ToScriptValue(const JsonValue& value);
// String(value): arrays joined with "," (null and undefined elements empty), objects
// "[object Object]", undefined "undefined", null "null".
std::string ScriptString(const JsonValue& value);
// A copy as JSON.parse(JSON.stringify(value)) would make it.
JsonValue NormalizedCopy(const JsonValue& value);
// Length of a string as the script counts it (UTF-16 code units).
size_t ScriptLength(std::string_view utf8);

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

// Where a path leads. Error: a step below undefined or null (the script's TypeError), or no path.
struct Lookup {
    enum class Status { Value, Missing, Error };
    Status status = Status::Error;
    const JsonValue* value = nullptr;
    std::optional<JsonValue> made;  // a value the step computes (the length of an array or string)
    const JsonValue* get() const { return made ? &*made : value; }
    bool ok() const { return status != Status::Error; }
    // The value, or undefined for a missing member.
    const JsonValue& valueOrUndefined() const;
};

Lookup Resolve(const JsonValue& root, const std::vector<PathStep>& steps);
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
