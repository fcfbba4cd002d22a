// JsonValue as text: JSON.stringify as json2 writes it, String(value), and the value handed to a
// script caller. See json_value.h.
#include <cmath>
#include <string>

#include "client/data/json_text.h"
#include "client/data/json_value.h"

namespace data {
namespace {

// json2's escapable characters besides the control characters, quote and backslash.
bool NeedsUnicodeEscape(uint32_t cp) {
    // Tests a decoded code point, not a byte. Nothing above 0xFFFF matches, so four-byte
    // characters are always copied as they are, and AppendUnicodeEscape only receives 16-bit
    // values from here.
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

// Recursive writer behind Stringify. Undefined reaches this switch only as an array element, where
// it is written null, because object members holding it are skipped and a top-level undefined is
// refused by Stringify.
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
            // NaN and both infinities become null. Finite numbers use ScriptNumberText, so they
            // read as the script would print them.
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
                // The skip comes before `first` is cleared, so a dropped leading member leaves no
                // stray comma: {a: undefined, b: 1} gives {"b":1}.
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

// inArray makes undefined and null elements empty, and nested arrays are flattened with the same
// commas. For example, [1, [2, null], "x"] gives "1,2,,x", and an object element gives "[object
// Object]".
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

}  // namespace

// Escapes without adding quotes, so callers can build a quoted text in pieces. The reserve is only
// a lower bound, since escapes grow the text.
void AppendEscaped(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Copy the run of bytes that need nothing.
        size_t run = i;
        while (run < text.size()) {
            const auto b = static_cast<unsigned char>(text[run]);
            // 0x7F and every byte of a multi-byte character leave the fast run, so DEL and
            // non-ASCII characters are checked below.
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
        // The whole sequence must fit in the text (i + extra is the index of its last byte), and
        // each following byte must be a continuation byte.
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
        // Malformed UTF-8 is passed through rather than refused. The lead byte is copied raw, and
        // the bytes after it are taken one by one in later passes; stray continuation bytes are
        // also copied raw.
        if (!valid) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // Example: U+2028 as E2 80 A8 has extra 2, so cp = 0x2, then 0x80, then 0x2028, and it is
        // escaped. "é" as C3 A9 gives 0xE9, which is not in the set, so both bytes are copied.
        if (NeedsUnicodeEscape(cp)) {
            AppendUnicodeEscape(out, cp);
        } else {
            out.append(text.data() + i, static_cast<size_t>(extra) + 1);
        }
        i += static_cast<size_t>(extra) + 1;
    }
}

void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    AppendEscaped(out, text);
    out.push_back('"');
}

// The escaped inside of a string as a new string, with no quotes.
std::string JsonEscaped(std::string_view text) {
    std::string out;
    AppendEscaped(out, text);
    return out;
}

// Only a top-level undefined gives no text. Undefined nested deeper is handled inside
// StringifyInto.
std::optional<std::string> Stringify(const JsonValue& value) {
    if (value.IsUndefined()) return std::nullopt;
    std::string out;
    StringifyInto(out, value);
    return out;
}

// Arrays and objects both become Object kind and carry their String(value) text. For example, [1,
// 2] carries "1,2" and any object carries "[object Object]".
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

// Follows Stringify's rules but keeps a value: non-finite numbers become null, undefined elements
// become null, and members holding undefined are dropped. Strings, booleans, null and a top-level
// undefined take the default branch and are returned as they are.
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

// Counts every byte that is not a continuation byte. A four-byte lead (0xF0 and above) counts 2
// for its surrogate pair, so "aé😀" measures 1 + 1 + 2 = 4.
size_t ScriptLength(std::string_view utf8) {
    size_t units = 0;
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) units += (b >= 0xF0) ? 2 : 1;
    }
    return units;
}

}  // namespace data
