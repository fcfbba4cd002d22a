// JsonTree on the native value model. See json_tree.h.
//
// Each operation builds the member expression it always built around the document's name
// ("Json"), in the member form (N + "." + path, normalised), the element form (N + path for a
// path beginning with "[") or the array form (not normalised), and resolves it natively. A write
// walks the normalised path level by level as before: missing levels become {} (arrays first
// for an indexed level), an existing level is left as it is.
#include "client/data/json_tree.h"

#include <cmath>

#include "client/data/json_value.h"
#include "client/data/script_host.h"
#include "platform/codepage.h"
#include "platform/number_text.h"

namespace data {
namespace {

// The name every expression built here starts with; ParseAccessor is given it along with each
// expression.
constexpr std::string_view kName = "Json";

// Scanning goes on after the inserted text, so replacing "a" with "aa" still ends; an empty `from`
// leaves the text unchanged.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// There is always at least one piece: "" gives {""}, "a,,b" gives {"a","","b"}, and "a," gives
// {"a",""}.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

// The pieces of a text cut at `separator`, without the empty piece after a final separator.
std::vector<std::string> CutList(std::string_view text, std::string_view separator) {
    // Empty text gives no pieces instead of one empty piece; "a,b," gives {"a","b"}, while an
    // empty piece in the middle is kept.
    if (text.empty()) return {};
    std::vector<std::string> pieces = SplitText(text, separator);
    if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
    return pieces;
}

std::string MemberForm(std::string_view path) {
    if (path.empty()) return std::string(kName);
    // "price" gives "Json.price"; "my key" gives "Json['my key']" once NormalizePath quotes it.
    return JsonTree::NormalizePath(std::string(kName) + "." + std::string(path));
}

std::string ElementForm(std::string_view path) {
    if (path.empty()) return std::string(kName);
    // "[2].x" gives "Json[2].x" instead of "Json.[2].x", so the root itself can be indexed.
    if (path.front() == '[') return JsonTree::NormalizePath(std::string(kName) + std::string(path));
    return JsonTree::NormalizePath(std::string(kName) + "." + std::string(path));
}

// The same shapes as ElementForm but not normalised, so dashes and spaces stay as written.
std::string ArrayForm(std::string_view path) {
    if (path.empty()) return std::string(kName);
    if (path.front() == '[') return std::string(kName) + std::string(path);
    return std::string(kName) + "." + std::string(path);
}

Lookup Evaluate(const JsonValue& root, std::string_view expression) {
    const auto steps = ParseAccessor(expression, kName);
    // An expression ParseAccessor rejects gives a default Lookup, which callers check with ok().
    if (!steps) return Lookup{};
    return Resolve(root, *steps);
}

bool AssignAt(JsonValue& root, std::string_view expression, JsonValue value) {
    const auto steps = ParseAccessor(expression, kName);
    // False when the expression does not parse or Assign refuses it.
    return steps && Assign(root, *steps, std::move(value));
}

JsonArray* ArrayAt(JsonValue& root, std::string_view expression) {
    const auto steps = ParseAccessor(expression, kName);
    if (!steps) return nullptr;
    JsonValue* value = ResolveMutable(root, *steps);
    // Null when the expression does not parse, resolves to nothing, or names a value that is not
    // an array.
    return (value != nullptr && value->IsArray()) ? &value->array() : nullptr;
}

// The number an expression gives, fraction dropped (0 when it is none or fails).
int32_t NumberAt(const JsonValue& root, std::string_view expression) {
    const Lookup lookup = Evaluate(root, expression);
    if (!lookup.ok() || !lookup.valueOrUndefined().IsNumber()) return 0;
    return platform::ClampToInt32(lookup.valueOrUndefined().number());
}

std::string OwnKeysText(const JsonValue& root, std::string_view path) {
    const Lookup lookup = Evaluate(root, MemberForm(path));
    if (!lookup.ok()) return {};
    std::string joined;
    // Every key gets a trailing comma: {"a":1,"b":2} gives "a,b,", and CutList drops the empty
    // piece after the last comma.
    for (const std::string& key : EnumerateKeys(lookup.valueOrUndefined())) {
        joined += key;
        joined += ',';
    }
    return joined;
}

// A level "series[0]" stands for an element; "a['my key']" for a named member.
bool IsElementLevel(std::string_view level) {
    if (level.empty() || level.back() != ']') return false;
    const size_t open = level.rfind('[');
    // "series[0]" has '0' after its last '[' and counts as an element; in "a['k']" a quote
    // follows, so it is a member.
    return open != std::string_view::npos && open + 1 < level.size() && level[open + 1] != '\'' &&
           level[open + 1] != '"';
}

// The container part of an accessor: up to its last "[".
std::string ContainerOf(std::string_view accessor) {
    // The first character of the accessor is dropped, as Write builds accessors that begin with
    // "."; ".series[0]" gives "Json.series" and ".m[0][1]" gives "Json.m[0]".
    std::string container =
        std::string(kName) + "." + std::string(accessor.empty() ? "" : accessor.substr(1));
    const size_t open = container.rfind('[');
    if (open != std::string::npos) container.resize(open);
    return container;
}

// The elements a push or unshift option stands for, or nullopt when the option is no data.
std::optional<std::vector<JsonValue>> Elements(std::optional<std::string_view> json,
                                               std::optional<std::string_view> textList,
                                               std::optional<std::string_view> json2,
                                               std::optional<std::string_view> boolList,
                                               std::optional<std::string_view> json3, bool& given) {
    // `given` is set first and cleared only when no option is present; the first option present
    // wins, in parameter order.
    given = true;
    if (json) return ParseLiteralList(*json);
    if (textList) {
        // Each item between double quotes: the list is read as script strings.
        std::string text;
        // "a,b" becomes "a","b" and parses to two strings; the items are read with script escapes.
        for (const std::string& item : SplitText(*textList, ",")) {
            if (!text.empty()) text += ',';
            text += '"' + item + '"';
        }
        return ParseLiteralList(text);
    }
    if (json2) return ParseLiteralList(*json2);
    if (boolList) {
        std::vector<JsonValue> values;
        // Items other than the listed words are skipped, so "1,x,0" gives [true, false].
        for (const std::string& item : SplitText(*boolList, ",")) {
            if (item == "true" || item == "1" || item == "真") {
                values.emplace_back(true);
            } else if (item == "false" || item == "0" || item == "假") {
                values.emplace_back(false);
            }
        }
        return values;
    }
    if (json3) return ParseLiteralList(*json3);
    given = false;
    return std::nullopt;
}

// JavaScript's unescape(): "%uXXXX" and "%XX" become UTF-16 units.
std::string UnescapePercent(std::string_view text) {
    // Decoding works on UTF-16 units, so "%uD83D%uDE00" pushes two units that together form one
    // surrogate pair.
    const std::u16string units = platform::Utf8ToUtf16(text);
    std::u16string out;
    out.reserve(units.size());
    auto hex = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] == u'%') {
            // %u needs four hex digits; otherwise the two-digit form is tried, and if both fail
            // the '%' stays as it is. "%41" gives A, while "%4" at the end stays "%4".
            if (i + 5 < units.size() && units[i + 1] == u'u' && hex(units[i + 2]) >= 0 &&
                hex(units[i + 3]) >= 0 && hex(units[i + 4]) >= 0 && hex(units[i + 5]) >= 0) {
                out.push_back(static_cast<char16_t>((hex(units[i + 2]) << 12) | (hex(units[i + 3]) << 8) |
                                                    (hex(units[i + 4]) << 4) | hex(units[i + 5])));
                i += 5;
                continue;
            }
            if (i + 2 < units.size() && hex(units[i + 1]) >= 0 && hex(units[i + 2]) >= 0) {
                out.push_back(static_cast<char16_t>((hex(units[i + 1]) << 4) | hex(units[i + 2])));
                i += 2;
                continue;
            }
        }
        out.push_back(units[i]);
    }
    return platform::Utf16ToUtf8(out);
}

// nullopt makes Write create the levels of the path without assigning a value.
std::optional<JsonValue> ValueOfKind(std::string_view value, int32_t kind) {
    switch (kind) {
        case JsonTree::kValueText:
            // Stored as given: a CR LF pair becomes one line feed, as the quoted form made it; a
            // lone CR or LF is kept instead of failing the write.
            return JsonValue(ReplaceAll(std::string(value), "\r\n", "\n"));
        case JsonTree::kValueBool:
            // Only the exact text "真" gives true; anything else, "true" included, stores false,
            // which is why the setters pass 真 or 假.
            return JsonValue(value == "真");
        case JsonTree::kValueNull:
            return JsonValue(nullptr);
        case JsonTree::kValueRaw:
        case JsonTree::kValueNumber:
            // The text is parsed as a literal, so "12" becomes a number and "[1,2]" an array; an
            // unparsable text gives nullopt.
            return ParseLiteral(value);
        default: {
            // Any other kind takes the text as the body of a quoted string; a body
            // DecodeQuotedBody rejects gives nullopt.
            auto text = DecodeQuotedBody(value);
            if (!text) return std::nullopt;
            return JsonValue(std::move(*text));
        }
    }
}

bool IsKeyword(std::string_view name) {
    // Names NeedsQuoting puts in brackets, since a reserved word cannot follow a dot in the older
    // script syntax.
    static constexpr std::string_view kWords[] = {
        // ECMAScript 3 keywords
        "break", "case", "catch", "continue", "default", "delete", "do", "else", "finally", "for", "function",
        "if", "in", "instanceof", "new", "return", "switch", "this", "throw", "try", "typeof", "var", "void",
        "while", "with",
        // ECMAScript 3 future reserved words
        "abstract", "boolean", "byte", "char", "class", "const", "debugger", "double", "enum", "export",
        "extends", "final", "float", "goto", "implements", "import", "int", "interface", "long", "native",
        "package", "private", "protected", "public", "short", "static", "super", "synchronized", "throws",
        "transient", "volatile"};
    for (std::string_view word : kWords) {
        if (word == name) return true;
    }
    return false;
}

}  // namespace

// A new tree holds an empty object. The defaulted copies copy the shared_ptr, so a copied tree
// shares its root value.
JsonTree::JsonTree() : m_root(std::make_shared<JsonValue>(JsonObject{})) {}
JsonTree::~JsonTree() = default;
JsonTree::JsonTree(const JsonTree& other) = default;
JsonTree& JsonTree::operator=(const JsonTree& other) = default;
JsonTree::JsonTree(JsonTree&& other) noexcept = default;
JsonTree& JsonTree::operator=(JsonTree&& other) noexcept = default;

// The result shares the same root, so a change made through either tree shows in both.
JsonTree JsonTree::Copy() const { return *this; }

bool JsonTree::Parse(std::string_view text, bool unescapeFirst) {
    // Empty text parses as "{}". Unescape runs before parsing, when asked.
    std::string source(text.empty() ? std::string_view("{}") : text);
    if (unescapeFirst) source = Unescape(source);
    std::optional<JsonValue> value = ParseLiteral(source);
    if (value && value->IsString()) {
        // eval() runs a string's characters; as data only a number, true, false or null survive.
        value = ReadScalarText(value->string());
    }
    *m_root = value ? std::move(*value) : JsonValue(nullptr);
    // False when parsing failed or the text was itself null, as the root is then nullish.
    return !m_root->IsNullish();
}

std::string JsonTree::Unescape(std::string_view text) {
    std::string prepared = ReplaceAll(std::string(text), "\r\n", "{$}");
    if (!prepared.empty() && prepared.front() == '\r') prepared.erase(0, 1);
    prepared = ReplaceAll(std::move(prepared), "\\u", "%u");
    prepared = ReplaceAll(std::move(prepared), "'", "’");
    // The text stood in a single-quoted script string: its backslash escapes apply first, then
    // unescape() decodes the percent escapes.
    std::string result;
    if (const auto body = DecodeQuotedBody(prepared)) result = UnescapePercent(*body);
    // When the body does not decode, or decodes to nothing, only the percent escapes of the
    // prepared text are decoded.
    if (result.empty()) result = PercentDecode(prepared);
    result = ReplaceAll(std::move(result), "’", "'");
    return ReplaceAll(std::move(result), "{$}", "\r\n");
}

std::string JsonTree::PercentDecode(std::string_view text) { return UnescapePercent(text); }

std::string JsonTree::ToText(bool pretty) const {
    // A value Stringify cannot write gives empty text; the pretty form is made by
    // ScriptHost::FormatScript.
    std::string text = Stringify(*m_root).value_or(std::string());
    if (pretty) return ScriptHost::FormatScript(text);
    return text;
}

// The shared value is replaced in place, so trees sharing the root see the cleared object too.
void JsonTree::Clear() { *m_root = JsonValue(JsonObject{}); }

int32_t JsonTree::GetCount(std::string_view path) const {
    const Lookup lookup = Evaluate(*m_root, MemberForm(path));
    if (!lookup.ok()) return 0;
    const JsonValue& value = lookup.valueOrUndefined();
    // Counts members or elements; a scalar or a path that fails gives 0.
    if (value.IsObject()) return static_cast<int32_t>(value.object().size());
    if (value.IsArray()) return static_cast<int32_t>(value.array().size());
    return 0;
}

int32_t JsonTree::GetType(std::string_view path) const {
    const Lookup lookup = Evaluate(*m_root, MemberForm(path));
    if (!lookup.ok()) return kTypeOther;
    switch (lookup.valueOrUndefined().kind()) {
        case JsonValue::Kind::Object:
            return kTypeObject;
        case JsonValue::Kind::Array:
            return kTypeArray;
        case JsonValue::Kind::String:
            return kTypeString;
        case JsonValue::Kind::Number:
            return kTypeNumber;
        default:
            // Booleans, null and failed lookups all map to kTypeOther.
            return kTypeOther;
    }
}

std::string JsonTree::GetKeyPathAt(std::string_view path, int32_t index) const {
    const std::vector<std::string> keys = CutList(OwnKeysText(*m_root, path), ",");
    // index must lie in 0 .. count - 1. For path "a" with keys "x,y", index 1 gives "a.y"; at the
    // root the key stands alone.
    if (index < 0 || static_cast<size_t>(index) + 1 > keys.size()) return {};
    const std::string& key = keys[static_cast<size_t>(index)];
    if (path.empty()) return key;
    return std::string(path) + "." + key;
}

void JsonTree::GetKeys(std::string_view path, std::vector<std::string>& keys) const {
    keys = CutList(OwnKeysText(*m_root, path), ",");
}

int32_t JsonTree::GetValues(std::string_view path, std::vector<std::string>& values) const {
    values.clear();
    const Lookup lookup = Evaluate(*m_root, MemberForm(path));
    if (!lookup.ok()) return 0;
    const JsonValue& container = lookup.valueOrUndefined();
    std::string joined;
    if (container.IsObject()) {
        // Values are joined with "/n" after each and cut apart again; an empty value stays as an
        // empty entry.
        for (const JsonMember& member : container.object()) joined += ScriptString(member.value) + "/n";
    } else if (container.IsArray()) {
        for (const JsonValue& item : container.array()) joined += ScriptString(item) + "/n";
    }
    values = CutList(joined, "/n");
    return static_cast<int32_t>(values.size());
}

bool JsonTree::IsNull(std::string_view path) const {
    const Lookup lookup = Evaluate(*m_root, MemberForm(path));
    // IsNull and Exists both give false when the lookup fails, so neither is simply the other
    // negated.
    return lookup.ok() && lookup.valueOrUndefined().IsNullish();
}

bool JsonTree::Exists(std::string_view path) const {
    const Lookup lookup = Evaluate(*m_root, MemberForm(path));
    return lookup.ok() && !lookup.valueOrUndefined().IsNullish();
}

std::optional<std::string> JsonTree::ElementJson(std::string_view path) const {
    // ElementForm lets a path like "[0]" read an element of a root array.
    const Lookup lookup = Evaluate(*m_root, ElementForm(path));
    if (!lookup.ok()) return std::nullopt;
    return Stringify(lookup.valueOrUndefined());
}

std::string JsonTree::GetJsonText(std::string_view path) const {
    std::string text = ElementJson(path).value_or(std::string());
    // Only doubled backslashes are collapsed; an escaped quote such as \" stays as written.
    return UnescapeBackslashes(text);
}

std::string JsonTree::GetString(std::string_view path) const {
    std::string text = GetJsonText(path);
    // One leading and one trailing quote are dropped, so a string reads without quotes while
    // numbers and objects come back as JSON text.
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    if (!text.empty() && text.back() == '"') text.pop_back();
    return text;
}

int32_t JsonTree::GetInt(std::string_view path) const {
    return platform::ParseLeadingInt32(GetJsonText(path));
}
int64_t JsonTree::GetInt64(std::string_view path) const {
    return platform::ParseLeadingInt64(GetJsonText(path));
}
// Only the JSON literal true gives true; the string "true" reads as "\"true\"" and gives false.
bool JsonTree::GetBool(std::string_view path) const { return GetJsonText(path) == "true"; }
double JsonTree::GetNumber(std::string_view path) const {
    return platform::ParseLeadingNumber(GetJsonText(path));
}
float JsonTree::GetFloat(std::string_view path) const { return static_cast<float>(GetNumber(path)); }
std::string JsonTree::GetText(std::string_view path) const { return GetJsonText(path); }

std::string JsonTree::NormalizePath(std::string_view path) {
    std::string result;
    result.reserve(path.size());
    for (char c : path) {
        // Every dash is dropped from the result, but the segments below are taken from the path as
        // given, trimmed of spaces.
        if (c != '-') result.push_back(c);
    }
    std::string_view trimmed = path;
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    // Each segment needing quotes has ".seg" replaced by "['seg']"; "Json.items.0" gives
    // "Json.items['0']". The first segment has no dot before it and is never replaced.
    for (const std::string& segment : CutList(trimmed, ".")) {
        if (HasBracket(segment)) {
            std::string rest;
            const std::string name = SplitBracket(segment, &rest);
            // "my list[0]" gives name "my list" and rest "[0]", so ".my list[0]" becomes "['my
            // list'][0]".
            if (NeedsQuoting(name)) result = ReplaceAll(result, "." + segment, "['" + name + "']" + rest);
        } else if (NeedsQuoting(segment)) {
            result = ReplaceAll(result, "." + segment, "['" + segment + "']");
        }
    }
    return result;
}

bool JsonTree::HasBracket(std::string_view segment) { return segment.find('[') != std::string_view::npos; }

std::string JsonTree::SplitBracket(std::string_view segment, std::string* rest) {
    const size_t open = segment.find('[');
    if (open == std::string_view::npos) return std::string(segment);
    // "a[0][1]" gives "a" with rest "[0][1]"; without a bracket `rest` is left untouched.
    if (rest != nullptr) *rest = std::string(segment.substr(open));
    return std::string(segment.substr(0, open));
}

bool JsonTree::NeedsQuoting(std::string_view name) {
    // A space, colon or comma, all digits ("0"), or a reserved word ("new") each call for a
    // bracketed name.
    if (name.find_first_of(" :,") != std::string_view::npos) return true;
    if (IsAllDigits(name)) return true;
    return IsKeyword(name);
}

bool JsonTree::IsAllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string JsonTree::EscapeForQuote(std::string& text) {
    // The backslash first, so the backslashes added for the others are not doubled.
    for (std::string_view c : {"\\", "?", "*", "+", "[", "]", "(", ")", ".", "|", "^", "$", "'"}) {
        text = ReplaceAll(std::move(text), c, "\\" + std::string(c));
    }
    // A CR LF pair becomes the two characters backslash and n.
    text = ReplaceAll(std::move(text), "\r\n", "\\n");
    return text;
}

std::string JsonTree::UnescapeBackslashes(std::string& text) {
    // Like EscapeForQuote, this changes the argument and returns a copy of it.
    text = ReplaceAll(std::move(text), "\\\\", "\\");
    return text;
}

void JsonTree::Write(std::string_view path, const std::optional<JsonValue>& value) {
    // The accessor grows level by level, from ".a" to ".a.b[0]", and is resolved as "Json" +
    // accessor. For "a.b[0]", ".a" becomes {} when missing; then Json.a.b is made an array and the
    // value goes to [0].
    const std::vector<std::string> levels = CutList(NormalizePath(path), ".");
    std::string accessor;
    for (size_t n = 0; n < levels.size(); ++n) {
        const std::string& level = levels[n];
        const bool last = n + 1 == levels.size();
        std::vector<std::string> steps;
        if (level.find("][") == std::string::npos) {
            steps.push_back(accessor + "." + level);
        } else {
            // 'm[0][1]': one step per index, each element assigned or created in turn.
            const std::vector<std::string> pieces = SplitText(level, "][");
            std::string step = accessor + "." + pieces.front() + "]";
            steps.push_back(step);
            for (size_t k = 1; k + 1 < pieces.size(); ++k) {
                step += "[" + pieces[k] + "]";
                steps.push_back(step);
            }
            steps.push_back(step + "[" + pieces.back());
        }
        for (const std::string& step : steps) {
            accessor = step;
            const std::string expression = std::string(kName) + accessor;
            // An indexed step ("series[0]") lives in an array, a quoted name ("a['my key']") in an
            // object; either container is made when it is missing.
            const bool element = IsElementLevel(step);
            // A quoted-name step turns a null container into an object before anything is assigned
            // inside it.
            if (!element && HasBracket(step)) EnsureObjectAt(step);
            if (last) {
                if (element) EnsureArrayAt(accessor);
                // Without a value the levels are still created, but nothing is assigned at the
                // last one.
                if (value) AssignAt(*m_root, expression, *value);
            } else {
                const Lookup existing = Evaluate(*m_root, expression);
                // An existing value that is not nullish, even a scalar, is left as it is.
                if (!existing.ok() || existing.valueOrUndefined().IsNullish()) {
                    if (element) EnsureArrayAt(accessor);
                    // An indexed level first makes its container an array, then puts {} at the
                    // element.
                    CreateObjectAt(accessor);
                }
            }
        }
    }
}

void JsonTree::EnsureObjectAt(std::string_view accessor) {
    const std::string container = ContainerOf(accessor);
    const Lookup lookup = Evaluate(*m_root, container);
    // Only a container whose lookup succeeds with null or undefined is replaced; any other value
    // is left as it is.
    if (lookup.ok() && lookup.valueOrUndefined().IsNullish())
        AssignAt(*m_root, container, JsonValue(JsonObject{}));
}

void JsonTree::SetTyped(std::string_view path, std::string_view value, int32_t kind) {
    // The value is built first; a nullopt from ValueOfKind still creates the path's levels.
    Write(path, ValueOfKind(value, kind));
}

void JsonTree::SetArrayItem(std::string_view path, int32_t index, std::string_view value, int32_t kind) {
    // Path "list" with index 2 gives "list[2]"; any kind outside these four is stored as plain
    // text.
    const std::string element = std::string(path) + "[" + std::to_string(index) + "]";
    const bool kept = kind == kValueBool || kind == kValueNull || kind == kValueRaw || kind == kValueNumber;
    SetTyped(element, value, kept ? kind : kValueText);
}

void JsonTree::AssignRaw(std::string_view accessor, std::string_view valueForm) {
    // An unparsable value form leaves the tree unchanged.
    if (auto value = ParseLiteral(valueForm))
        AssignAt(*m_root, std::string(kName) + std::string(accessor), *value);
}

void JsonTree::CreateObjectAt(std::string_view accessor) {
    AssignAt(*m_root, std::string(kName) + std::string(accessor), JsonValue(JsonObject{}));
}

void JsonTree::EnsureArrayAt(std::string_view accessor) {
    const std::string container = ContainerOf(accessor);
    const Lookup lookup = Evaluate(*m_root, container);
    // A container that does not resolve is left alone; one that resolves to anything but an array
    // is replaced by [], losing what it held.
    if (!lookup.ok() || lookup.valueOrUndefined().IsArray()) return;
    AssignAt(*m_root, container, JsonValue(JsonArray{}));
}

void JsonTree::SetText(std::string_view path, std::string_view text) { SetTyped(path, text, kValueText); }
void JsonTree::SetNull(std::string_view path) { SetTyped(path, "null", kValueNull); }
void JsonTree::SetInt(std::string_view path, int32_t value) {
    SetTyped(path, std::to_string(value), kValueNumber);
}
void JsonTree::SetInt64(std::string_view path, int64_t value) {
    SetTyped(path, std::to_string(value), kValueNumber);
}
// 真 and 假 are the words ValueOfKind's bool case tests.
void JsonTree::SetBool(std::string_view path, bool value) { SetTyped(path, value ? "真" : "假", kValueBool); }
void JsonTree::SetRaw(std::string_view path, std::string_view raw) { SetTyped(path, raw, kValueRaw); }
void JsonTree::SetNumber(std::string_view path, double value) {
    // The number becomes text with FormatDouble and is parsed back as a literal.
    SetTyped(path, platform::FormatDouble(value), kValueNumber);
}

int32_t JsonTree::Remove(std::string_view path) {
    // A path ending in "]" always goes to SpliceRemove, indexed by the digits after its last "["
    // (0 when there are none); reading stops once the index passes 100000000.
    if (!path.empty() && path.back() == ']') {
        const size_t open = path.rfind('[');
        if (open != std::string_view::npos) {
            int32_t index = 0;
            for (size_t i = open + 1; i < path.size() && path[i] >= '0' && path[i] <= '9'; ++i) {
                index = index * 10 + (path[i] - '0');
                if (index > 100000000) break;
            }
            return SpliceRemove(path.substr(0, open), index, 1);
        }
    }
    return DeleteProperty(path);
}

int32_t JsonTree::DeleteProperty(std::string_view path) {
    // The path is quoted like the member form before parsing; an accessor that does not parse
    // deletes nothing and gives 0.
    const auto steps = ParseAccessor(NormalizePath(std::string(kName) + "." + std::string(path)), kName);
    if (!steps) return 0;
    const std::optional<bool> deleted = Delete(*m_root, *steps);
    // The script's true read as a number is -1.
    return deleted.value_or(false) ? -1 : 0;
}

int32_t JsonTree::SpliceRemove(std::string_view path, int32_t index, std::optional<int32_t> count) {
    const std::string normalized = NormalizePath(path);
    const std::string target =
        normalized.empty() ? std::string(kName) : std::string(kName) + "." + normalized;
    // A missing count or one at or below 0 removes one element.
    const int32_t removing = (count && *count > 0) ? *count : 1;
    if (JsonArray* array = ArrayAt(*m_root, target)) data::Splice(*array, index, removing);
    // Returns the array's length after the removal, or 0 when the target gives no number.
    return NumberAt(*m_root, target + ".length");
}

void JsonTree::SetValue(std::string_view path, std::optional<std::string_view> raw,
                        std::optional<std::string_view> text, std::optional<double> number,
                        std::optional<bool> boolean, std::optional<std::string_view> raw2,
                        std::optional<bool> nullMarker) {
    // Only the first option present is written, in parameter order; with none present nothing
    // changes.
    if (raw) {
        SetTyped(path, *raw, kValueRaw);
    } else if (text) {
        SetTyped(path, *text, kValueText);
    } else if (number) {
        SetTyped(path, platform::FormatDouble(*number), kValueNumber);
    } else if (boolean) {
        SetTyped(path, *boolean ? "真" : "假", kValueBool);
    } else if (raw2) {
        SetTyped(path, *raw2, kValueRaw);
    } else if (nullMarker) {
        SetTyped(path, "null", kValueNull);
    }
}

int32_t JsonTree::GetLength(std::string_view path) const {
    // The path is not normalised here; "a" reads "Json.a.length", and 0 comes back when that gives
    // no number.
    return NumberAt(*m_root, std::string(kName) + "." + std::string(path) + ".length");
}

std::string JsonTree::Shift(std::string_view path) {
    JsonArray* array = ArrayAt(*m_root, ArrayForm(path));
    if (array == nullptr || array->empty()) return {};
    // Returns the removed first element as JSON; an empty or missing array gives empty text.
    JsonArray removed = data::Splice(*array, 0, 1);
    return Stringify(removed.front()).value_or(std::string());
}

std::string JsonTree::Pop(std::string_view path) {
    JsonArray* array = ArrayAt(*m_root, ArrayForm(path));
    if (array == nullptr || array->empty()) return {};
    JsonValue last = std::move(array->back());
    array->pop_back();
    return Stringify(last).value_or(std::string());
}

std::string JsonTree::Splice(std::string_view path, int32_t index, std::optional<int32_t> count) {
    JsonArray* array = ArrayAt(*m_root, ArrayForm(path));
    if (array == nullptr) return {};
    // A missing count removes one element; the removed elements come back as the text of a JSON
    // array.
    return Stringify(JsonValue(data::Splice(*array, index, count.value_or(1)))).value_or(std::string());
}

int32_t JsonTree::Insert(std::string_view path, bool atFront, std::optional<std::string_view> json,
                         std::optional<std::string_view> textList, std::optional<std::string_view> json2,
                         std::optional<std::string_view> boolList, std::optional<std::string_view> json3) {
    const std::string target = ArrayForm(path);
    // Only a missing member becomes an array first; an existing value is never replaced.
    const Lookup existing = Evaluate(*m_root, target);
    // A null value is kept, as only a failed lookup or undefined creates the array, through
    // SetValue with raw "[]".
    if (!existing.ok() || existing.valueOrUndefined().IsUndefined()) SetValue(path, "[]");
    bool given = false;
    const auto elements = Elements(json, textList, json2, boolList, json3, given);
    JsonArray* array = ArrayAt(*m_root, target);
    if (array != nullptr && elements) {
        array->insert(atFront ? array->begin() : array->end(), elements->begin(), elements->end());
        // Push returns the new size directly; Unshift reads the length back through the script
        // path below.
        if (!atFront) return static_cast<int32_t>(array->size());
    } else if (!atFront) {
        // A push that inserted nothing gives 0, while an unshift still returns the current length.
        return 0;
    }
    return NumberAt(*m_root, target + ".length");
}

int32_t JsonTree::Push(std::string_view path, std::optional<std::string_view> json,
                       std::optional<std::string_view> textList, std::optional<std::string_view> json2,
                       std::optional<std::string_view> boolList, std::optional<std::string_view> json3) {
    // With no option Push returns 0 and leaves the tree alone, while Unshift still creates a
    // missing array.
    if (!json && !textList && !json2 && !boolList && !json3) return 0;
    return Insert(path, false, json, textList, json2, boolList, json3);
}

int32_t JsonTree::Unshift(std::string_view path, std::optional<std::string_view> json,
                          std::optional<std::string_view> textList, std::optional<std::string_view> json2,
                          std::optional<std::string_view> boolList, std::optional<std::string_view> json3) {
    return Insert(path, true, json, textList, json2, boolList, json3);
}

std::string JsonTree::ConvertRadix(std::string_view digits, int32_t fromBase, int32_t toBase) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (fromBase < 2 || fromBase > 36 || toBase < 2 || toBase > 36) return {};
    // Half-width, upper case.
    std::string text;
    const std::u16string units = platform::Utf8ToUtf16(digits);
    // Full-width digits and letters map to ASCII and lower case becomes upper, so "ｆｆ" reads as
    // "FF"; any other character above 0x7F fails.
    for (char16_t unit : units) {
        char16_t c = unit;
        if (c >= u'\xFF10' && c <= u'\xFF19') c = static_cast<char16_t>(u'0' + (c - u'\xFF10'));
        if (c >= u'\xFF21' && c <= u'\xFF3A') c = static_cast<char16_t>(u'A' + (c - u'\xFF21'));
        if (c >= u'\xFF41' && c <= u'\xFF5A') c = static_cast<char16_t>(u'a' + (c - u'\xFF41'));
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c > 0x7F) return {};
        text.push_back(static_cast<char>(c));
    }
    uint64_t value = 0;
    for (char c : text) {
        // Only the first fromBase characters of kDigits count as digits, so base 16 accepts 0-9
        // and A-F.
        const char* at = std::char_traits<char>::find(kDigits, static_cast<size_t>(fromBase), c);
        if (at == nullptr) return {};
        const auto digit = static_cast<uint64_t>(at - kDigits);
        // Stops when value * fromBase + digit would pass UINT64_MAX.
        if (value > (UINT64_MAX - digit) / static_cast<uint64_t>(fromBase)) return {};
        value = value * static_cast<uint64_t>(fromBase) + digit;
    }
    // Equal bases return the normalised text, leading zeros included; empty input then gives ""
    // but "0" for differing bases.
    if (fromBase == toBase) return text;
    std::string out;
    do {
        // Digits are inserted at the front: 255 in base 16 gives F, then F, so "FF".
        out.insert(out.begin(), kDigits[value % static_cast<uint64_t>(toBase)]);
        value /= static_cast<uint64_t>(toBase);
    } while (value > 0);
    return out;
}

}  // namespace data
