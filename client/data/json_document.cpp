// JsonDocument on the native value model. See json_document.h.
//
// The operations keep the shape of the script texts they once were: a path P becomes the member
// expression "da." + P (the dotted form) or, for GetText, GetObject and GetCount, "da" + P when P
// begins with "[" (the bracket-aware form), and that expression is resolved natively. So a path
// beginning with "[" fails in the dotted form, as it always did. An empty path reads the root.
#include "client/data/json_document.h"

#include "client/data/json_value.h"
#include "platform/number_text.h"
#include "platform/script_engine.h"

namespace data {
namespace {

constexpr std::string_view kName = "da";

using Steps = std::optional<std::vector<PathStep>>;

Steps Dotted(std::string_view path) {
    if (path.empty()) return std::vector<PathStep>{};
    std::string expression(kName);
    expression += '.';
    expression += path;
    return ParseAccessor(expression, kName);
}

Steps BracketAware(std::string_view path) {
    if (path.empty()) return std::vector<PathStep>{};
    if (path.front() == '[') return ParseAccessor(std::string(kName) + std::string(path), kName);
    return Dotted(path);
}

// A write's path: the dotted form, which an empty path does not make ("da." is no expression).
Steps WritePath(std::string_view path) {
    if (path.empty()) return std::nullopt;
    return Dotted(path);
}

Lookup Find(const JsonValue& root, const Steps& steps) {
    if (!steps) return Lookup{};
    return Resolve(root, *steps);
}

// The value a written text stands for: 'text' (a single-quoted script string), or the literal
// data itself with asJson.
std::optional<JsonValue> WrittenValue(std::string_view value, bool asJson) {
    if (asJson) return ParseLiteral(value);
    auto text = DecodeQuotedBody(value);
    if (!text) return std::nullopt;
    return JsonValue(std::move(*text));
}

// What eval() of a literal gives: a string is read again by the data rule, other values stay.
std::optional<JsonValue> EvaluatedValue(std::string_view expression) {
    if (expression.empty()) return JsonValue();  // eval() is undefined
    auto value = ParseLiteral(expression);
    if (!value) return std::nullopt;
    if (value->IsString()) return ReadScalarText(value->string());
    return value;
}

// The document GetObject makes of a value: parsed again from its JSON text.
JsonValue ReparsedValue(const Lookup& lookup) {
    if (!lookup.ok()) return JsonValue();
    const JsonValue& value = lookup.valueOrUndefined();
    if (value.IsString()) return ReadScalarText(value.string()).value_or(JsonValue(nullptr));
    return NormalizedCopy(value);
}

std::string TextOf(const Lookup& lookup) {
    if (!lookup.ok()) return {};
    return platform::ScriptEngine::ToText(ToScriptValue(lookup.valueOrUndefined())).value_or(std::string());
}

std::string JsonTextOf(const Lookup& lookup) {
    if (!lookup.ok()) return {};
    return Stringify(lookup.valueOrUndefined()).value_or(std::string());
}

PathStep IndexStep(int32_t index) {
    PathStep step;
    if (index >= 0) {
        step.isIndex = true;
        step.index = index;
    } else {
        step.name = std::to_string(index);
    }
    return step;
}

}  // namespace

JsonDocument::JsonDocument() : m_root(std::make_shared<JsonValue>(JsonObject{})) {}
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(const JsonDocument& other) = default;
JsonDocument& JsonDocument::operator=(const JsonDocument& other) = default;
JsonDocument::JsonDocument(JsonDocument&& other) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept = default;

JsonDocument JsonDocument::Copy() const { return *this; }

bool JsonDocument::Parse(std::string_view text) {
    // Every Parse starts a document of its own; copies keep the old one.
    auto root = std::make_shared<JsonValue>();
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t' || trimmed.front() == '\r' ||
                                trimmed.front() == '\n')) {
        trimmed.remove_prefix(1);
    }
    if (trimmed.empty()) {
        m_root = std::move(root);  // eval() of nothing: undefined
        return false;
    }
    if (auto value = ParseStrictJson(text)) {
        if (value->IsString()) {
            *root = ReadScalarText(value->string()).value_or(JsonValue(nullptr));
        } else {
            *root = std::move(*value);
        }
    } else {
        *root = JsonValue(nullptr);
    }
    m_root = std::move(root);
    return !m_root->IsNullish();
}

std::string JsonDocument::ToText() const { return Stringify(*m_root).value_or(std::string()); }

void JsonDocument::SetProperty(std::string_view path, std::string_view value, bool asExpression) {
    const Steps steps = WritePath(path);
    if (!steps) return;
    const auto written = asExpression ? EvaluatedValue(value.empty() ? "{}" : value) : WrittenValue(value, false);
    if (written) Assign(*m_root, *steps, *written);
}

void JsonDocument::SetPropertyExpression(std::string_view path, std::string_view expression) {
    const Steps steps = WritePath(path);
    if (!steps) return;
    if (auto written = EvaluatedValue(expression)) Assign(*m_root, *steps, std::move(*written));
}

void JsonDocument::SetPropertyNumber(std::string_view path, double number) {
    const Steps steps = WritePath(path);
    if (!steps) return;
    // The number enters as its "%.13g" text; "inf" and "nan" are no numbers there.
    if (auto written = ParseLiteral(platform::FormatDouble(number))) Assign(*m_root, *steps, std::move(*written));
}

double JsonDocument::GetPropertyNumber(std::string_view path) const {
    const Lookup lookup = Find(*m_root, Dotted(path));
    if (!lookup.ok()) return 0;
    return platform::ScriptEngine::ToNumber(ToScriptValue(lookup.valueOrUndefined())).value_or(0.0);
}

std::string JsonDocument::GetPropertyJson(std::string_view path) const {
    return JsonTextOf(Find(*m_root, Dotted(path)));
}

std::string JsonDocument::GetText(std::string_view path, bool asJson) const {
    const Lookup lookup = Find(*m_root, BracketAware(path));
    if (asJson) return JsonTextOf(lookup);
    // A number reads as "%.13g", except at a path beginning with "[", where the type test (always
    // in the dotted form) fails and the engine's own text of the number is given. Elsewhere both
    // forms are the same expression, so the one lookup serves.
    const bool bracketFirst = !path.empty() && path.front() == '[';
    if (!bracketFirst && lookup.ok() && lookup.valueOrUndefined().IsNumber()) {
        return platform::FormatDouble(lookup.valueOrUndefined().number());
    }
    return TextOf(lookup);
}

JsonDocument JsonDocument::GetObject(std::string_view path) const {
    JsonDocument result;
    *result.m_root = ReparsedValue(Find(*m_root, BracketAware(path)));
    return result;
}

int32_t JsonDocument::GetCount(std::string_view path) const {
    const Lookup lookup = Find(*m_root, BracketAware(path));
    if (!lookup.ok()) return 0;
    const JsonValue& value = lookup.valueOrUndefined();
    if (value.IsArray()) return static_cast<int32_t>(value.array().size());
    if (value.IsObject()) return static_cast<int32_t>(value.object().size());
    return 0;
}

void JsonDocument::AddMember(std::string_view value, std::string_view path, bool asJson) {
    const Steps steps = path.empty() ? Steps(std::vector<PathStep>{}) : Dotted(path);
    if (!steps) return;
    auto written = WrittenValue(value, asJson);
    if (!written) return;
    const Lookup lookup = Resolve(*m_root, *steps);
    if (!lookup.ok()) return;
    if (!lookup.valueOrUndefined().IsArray() && !Assign(*m_root, *steps, JsonValue(JsonArray{}))) return;
    if (JsonValue* target = ResolveMutable(*m_root, *steps); target != nullptr && target->IsArray()) {
        target->array().push_back(std::move(*written));
    }
}

JsonDocument JsonDocument::GetMemberObject(int32_t index, std::string_view path) const {
    Steps steps = path.empty() ? Steps(std::vector<PathStep>{}) : Dotted(path);
    if (steps) steps->push_back(IndexStep(index));
    JsonDocument result;
    *result.m_root = ReparsedValue(Find(*m_root, steps));
    return result;
}

std::string JsonDocument::GetMemberText(int32_t index, std::string_view path, bool asJson) const {
    Steps steps = path.empty() ? Steps(std::vector<PathStep>{}) : Dotted(path);
    if (steps) steps->push_back(IndexStep(index));
    const Lookup lookup = Find(*m_root, steps);
    return asJson ? JsonTextOf(lookup) : TextOf(lookup);
}

void JsonDocument::SetMember(int32_t index, std::string_view value, bool asJson) {
    if (auto written = WrittenValue(value, asJson)) Assign(*m_root, {IndexStep(index)}, std::move(*written));
}

void JsonDocument::RemoveMember(int32_t index) {
    if (m_root->IsArray()) Splice(m_root->array(), index, 1);
}

void JsonDocument::DeleteProperty(std::string_view path) {
    if (const Steps steps = WritePath(path)) Delete(*m_root, *steps);
}

void JsonDocument::Reset(int32_t type) {
    if (type == kTypeNull || type == kTypeObject) {
        *m_root = JsonValue(JsonObject{});
    } else if (type == kTypeArray) {
        *m_root = JsonValue(JsonArray{});
    }
}

void JsonDocument::SetRootValue(std::string_view value, bool asJson) {
    if (auto written = WrittenValue(value, asJson)) *m_root = std::move(*written);
}

bool JsonDocument::HasProperty(std::string_view path) const {
    const Lookup lookup = Find(*m_root, Dotted(path));
    return lookup.ok() && !lookup.valueOrUndefined().IsNullish();
}

int32_t JsonDocument::GetPropertyNames(std::vector<std::string>& names, std::string_view path) const {
    names.clear();
    const Lookup lookup = Find(*m_root, path.empty() ? Steps(std::vector<PathStep>{}) : Dotted(path));
    if (!lookup.ok()) return 0;
    // The names are joined with "," and cut again, as they always were; the names of the two
    // helper methods every object once inherited are taken out of that text.
    std::string joined;
    for (const std::string& key : EnumerateKeys(lookup.valueOrUndefined())) {
        joined += key;
        joined += ',';
    }
    for (std::string_view helper : {std::string_view("toJSONString,"), std::string_view("parseJSON,")}) {
        for (size_t at = joined.find(helper); at != std::string::npos; at = joined.find(helper, at)) {
            joined.erase(at, helper.size());
        }
    }
    size_t start = 0;
    while (start < joined.size()) {
        size_t comma = joined.find(',', start);
        if (comma == std::string::npos) comma = joined.size();
        names.push_back(joined.substr(start, comma - start));
        start = comma + 1;
    }
    return static_cast<int32_t>(names.size());
}

int32_t JsonDocument::GetType(std::string_view path) const {
    // Always the dotted form: a path beginning with "[" gives -1.
    const Lookup lookup = Find(*m_root, Dotted(path));
    if (!lookup.ok()) return kTypeOther;
    const JsonValue& value = lookup.valueOrUndefined();
    switch (value.kind()) {
        case JsonValue::Kind::Undefined:
        case JsonValue::Kind::Null:
            return kTypeNull;
        case JsonValue::Kind::Number:
            return kTypeNumber;
        case JsonValue::Kind::String:
            return kTypeString;
        case JsonValue::Kind::Array:
            return kTypeArray;
        case JsonValue::Kind::Object:
            return kTypeObject;
        case JsonValue::Kind::Boolean:
            return kTypeOther;
    }
    return kTypeOther;
}

void JsonDocument::Clear() { *m_root = JsonValue(JsonObject{}); }

}  // namespace data
