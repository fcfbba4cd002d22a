// JsonDocument on the native value model. See json_document.h.
//
// The operations keep the shape of the script texts they once were: a path P becomes the member
// expression "da." + P (the dotted form) or, for GetText, GetObject and GetCount, "da" + P when P
// begins with "[" (the bracket-aware form), and that expression is resolved natively. So a path
// beginning with "[" fails in the dotted form, as it always did. An empty path reads the root.
#include "client/data/json_document.h"

#include "client/data/json_syntax.h"
#include "client/data/json_value.h"
#include "platform/number_text.h"
#include "platform/script_engine.h"

namespace data {
namespace {

using Steps = std::optional<std::vector<PathStep>>;

// `text` without any occurrence of `part`, in one pass (an erase per match would be quadratic).
std::string RemoveAll(std::string_view text, std::string_view part) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, start)) {
        out.append(text.substr(start, at - start));
        start = at + part.size();
    }
    out.append(text.substr(start));
    return out;
}

// "da." + path; an empty path reads the root.
Steps Dotted(std::string_view path) {
    if (path.empty()) return std::vector<PathStep>{};
    return ParseChain(path, true);
}

// "da" + path for a path beginning with "[", else "da." + path.
Steps BracketAware(std::string_view path) {
    if (path.empty()) return std::vector<PathStep>{};
    if (path.front() == '[') return ParseChain(path, false);
    return Dotted(path);
}

// A write's path: the dotted form, which an empty path does not make ("da." is no expression).
Steps WritePath(std::string_view path) {
    if (path.empty()) return std::nullopt;
    return Dotted(path);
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

std::string TextOf(const Lookup& lookup) {
    if (!lookup.ok()) return {};
    if (lookup.tape != nullptr && lookup.Kind() == JsonValue::Kind::String) {
        return std::string(lookup.tape->StringAt(lookup.pos));
    }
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

Steps MemberPath(std::string_view path) {
    return path.empty() ? Steps(std::vector<PathStep>{}) : Dotted(path);
}

}  // namespace

// A parsed answer stays in the parser's tape (shared with the documents GetObject makes of its
// parts) until the first write turns it into a JsonValue.
struct JsonDocumentData {
    std::shared_ptr<const JsonTape> tape;
    uint32_t tapeRoot = JsonTape::kRoot;
    JsonValue value;

    // The member `name` of a parsed answer's object, found straight away when `name` is a plain
    // name (how every element of a long list is read); nullopt when it is not that case or the
    // object has no such member, for the general lookup to decide.
    std::optional<uint32_t> PlainMember(std::string_view name) const {
        if (!tape || !syntax::IsPlainName(name) || tape->KindAt(tapeRoot) != JsonValue::Kind::Object)
            return std::nullopt;
        return tape->MemberAt(tapeRoot, name);
    }
    // The same for a member holding a text, viewed in the tape.
    std::optional<std::string_view> PlainTextMember(std::string_view name) const {
        if (!tape || !syntax::IsPlainName(name)) return std::nullopt;
        return tape->TextMemberAt(tapeRoot, name);
    }
    Lookup Find(const Steps& steps) const {
        if (!steps) return Lookup{};
        return tape ? Resolve(*tape, tapeRoot, *steps) : Resolve(value, *steps);
    }
    // The path in the dotted form ("da." + path) or the bracket-aware one ("da" + path when it
    // begins with "["); an empty path is the root. A parsed answer is read while the path is.
    Lookup Find(std::string_view path, bool bracketAware) const {
        if (!tape) return Find(bracketAware ? BracketAware(path) : Dotted(path));
        if (path.empty()) return Resolve(*tape, tapeRoot, std::vector<PathStep>{});
        return Resolve(*tape, tapeRoot, path, !(bracketAware && path.front() == '['));
    }
    JsonValue& Mutable() {
        if (tape) {
            value = tape->Materialize(tapeRoot);
            tape.reset();
        }
        return value;
    }
    // The document GetObject makes of the value a lookup found: as if parsed again from its JSON
    // text. A string is read by the data rule; a part of a tape shares the tape.
    std::shared_ptr<JsonDocumentData> Reparsed(const Lookup& lookup) const {
        auto data = std::make_shared<JsonDocumentData>();
        if (lookup.status != Lookup::Status::Value) return data;  // undefined
        if (lookup.Kind() == JsonValue::Kind::String) {
            const std::string_view text = lookup.tape != nullptr
                                              ? lookup.tape->StringAt(lookup.pos)
                                              : std::string_view(lookup.valueOrUndefined().string());
            data->value = ReadScalarText(text).value_or(JsonValue(nullptr));
        } else if (lookup.tape != nullptr && lookup.tape == tape.get()) {
            data->tape = tape;
            data->tapeRoot = lookup.pos;
        } else {
            data->value = NormalizedCopy(lookup.valueOrUndefined());
        }
        return data;
    }
};

JsonDocument::JsonDocument() : m_data(std::make_shared<JsonDocumentData>()) {
    m_data->value = JsonValue(JsonObject{});
}
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(std::shared_ptr<JsonDocumentData> data) : m_data(std::move(data)) {}
JsonDocument::JsonDocument(const JsonDocument& other) = default;
JsonDocument& JsonDocument::operator=(const JsonDocument& other) = default;
JsonDocument::JsonDocument(JsonDocument&& other) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept = default;

JsonDocument JsonDocument::Copy() const { return *this; }

bool JsonDocument::Parse(std::string_view text) {
    // Every Parse starts a document of its own; copies keep the old one.
    auto data = std::make_shared<JsonDocumentData>();
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t' ||
                                trimmed.front() == '\r' || trimmed.front() == '\n')) {
        trimmed.remove_prefix(1);
    }
    bool made = false;
    if (!trimmed.empty()) {  // eval() of nothing leaves the document undefined
        JsonTape::Failure failure = JsonTape::Failure::None;
        if (auto tape = JsonTape::Parse(text, failure)) {
            if (tape->KindAt(JsonTape::kRoot) == JsonValue::Kind::String) {
                // A JSON string was evaluated again: only a number, true, false or null survive.
                data->value = ReadScalarText(tape->StringAt(JsonTape::kRoot)).value_or(JsonValue(nullptr));
            } else {
                data->tape = std::move(tape);
            }
        } else if (failure == JsonTape::Failure::NumberOutOfRange) {
            data->value = ParseSlowStrictJson(text).value_or(JsonValue(nullptr));
        } else {
            data->value = JsonValue(nullptr);
        }
        const JsonValue::Kind kind = data->tape ? data->tape->KindAt(data->tapeRoot) : data->value.kind();
        made = kind != JsonValue::Kind::Null && kind != JsonValue::Kind::Undefined;
    }
    m_data = std::move(data);
    return made;
}

std::string JsonDocument::ToText() const { return JsonTextOf(m_data->Find(std::vector<PathStep>{})); }

void JsonDocument::SetProperty(std::string_view path, std::string_view value, bool asExpression) {
    const Steps steps = WritePath(path);
    if (!steps) return;
    const auto written =
        asExpression ? EvaluatedValue(value.empty() ? "{}" : value) : WrittenValue(value, false);
    if (written) Assign(m_data->Mutable(), *steps, *written);
}

void JsonDocument::SetPropertyExpression(std::string_view path, std::string_view expression) {
    const Steps steps = WritePath(path);
    if (!steps) return;
    if (auto written = EvaluatedValue(expression)) Assign(m_data->Mutable(), *steps, std::move(*written));
}

void JsonDocument::SetPropertyNumber(std::string_view path, double number) {
    const Steps steps = WritePath(path);
    if (!steps) return;
    // The number enters as its "%.13g" text; "inf" and "nan" are no numbers there.
    if (auto written = ParseLiteral(platform::FormatDouble(number))) {
        Assign(m_data->Mutable(), *steps, std::move(*written));
    }
}

double JsonDocument::GetPropertyNumber(std::string_view path) const {
    const Lookup lookup = m_data->Find(path, false);
    if (!lookup.ok()) return 0;
    return platform::ScriptEngine::ToNumber(ToScriptValue(lookup.valueOrUndefined())).value_or(0.0);
}

std::string JsonDocument::GetPropertyJson(std::string_view path) const {
    return JsonTextOf(m_data->Find(path, false));
}

std::string JsonDocument::GetText(std::string_view path, bool asJson) const {
    if (!asJson) {
        if (const std::optional<std::string_view> text = m_data->PlainTextMember(path)) return std::string(*text);
    }
    const Lookup lookup = m_data->Find(path, true);
    if (asJson) return JsonTextOf(lookup);
    // A number reads as "%.13g", except at a path beginning with "[", where the type test (always
    // in the dotted form) fails and the engine's own text of the number is given. Elsewhere both
    // forms are the same expression, so the one lookup serves.
    const JsonValue::Kind kind = lookup.Kind();
    if (lookup.tape != nullptr && kind == JsonValue::Kind::String) return std::string(lookup.tape->StringAt(lookup.pos));
    const bool bracketFirst = !path.empty() && path.front() == '[';
    if (!bracketFirst && kind == JsonValue::Kind::Number) {
        return platform::FormatDouble(lookup.tape != nullptr ? lookup.tape->NumberAt(lookup.pos)
                                                             : lookup.valueOrUndefined().number());
    }
    return TextOf(lookup);
}

std::string_view JsonDocument::GetTextView(std::string_view path, std::string& scratch) const {
    if (const std::optional<std::string_view> text = m_data->PlainTextMember(path)) return *text;
    const Lookup lookup = m_data->Find(path, true);
    if (lookup.tape != nullptr && lookup.Kind() == JsonValue::Kind::String) return lookup.tape->StringAt(lookup.pos);
    scratch = GetText(path);
    return scratch;
}

JsonDocument JsonDocument::GetObject(std::string_view path) const {
    JsonDocument result;
    result.m_data = m_data->Reparsed(m_data->Find(path, true));
    return result;
}

int32_t JsonDocument::GetCount(std::string_view path) const {
    return static_cast<int32_t>(m_data->Find(path, true).Count());
}

void JsonDocument::AddMember(std::string_view value, std::string_view path, bool asJson) {
    const Steps steps = MemberPath(path);
    if (!steps) return;
    auto written = WrittenValue(value, asJson);
    if (!written) return;
    JsonValue& root = m_data->Mutable();
    const Lookup lookup = Resolve(root, *steps);
    if (!lookup.ok()) return;
    if (lookup.Kind() != JsonValue::Kind::Array && !Assign(root, *steps, JsonValue(JsonArray{}))) return;
    if (JsonValue* target = ResolveMutable(root, *steps); target != nullptr && target->IsArray()) {
        target->array().push_back(std::move(*written));
    }
}

JsonDocument JsonDocument::GetMemberObject(int32_t index, std::string_view path) const {
    Steps steps = MemberPath(path);
    if (steps) steps->push_back(IndexStep(index));
    JsonDocument result;
    result.m_data = m_data->Reparsed(m_data->Find(steps));
    return result;
}

int32_t JsonDocument::ForEachElement(std::string_view path,
                                     const std::function<bool(const JsonDocument& element)>& visit) const {
    // A list named plainly in a parsed answer (a symbol's filters) is found straight away.
    Lookup lookup;
    if (const std::optional<uint32_t> found = m_data->PlainMember(path);
        found && m_data->tape->KindAt(*found) == JsonValue::Kind::Array) {
        lookup.status = Lookup::Status::Value;
        lookup.tape = m_data->tape.get();
        lookup.pos = *found;
    } else {
        lookup = m_data->Find(path, true);
    }
    if (lookup.tape == nullptr || lookup.tape != m_data->tape.get() ||
        lookup.Kind() != JsonValue::Kind::Array) {
        // Anything but an array in a parsed answer: element by element, as GetObject finds them.
        const int32_t count = static_cast<int32_t>(lookup.Count());
        std::string at(path);
        const size_t prefix = at.size();
        for (int32_t i = 0; i < count; ++i) {
            at.resize(prefix);
            at.append("[").append(std::to_string(i)).append("]");
            if (!visit(GetObject(at))) return i + 1;
        }
        return count;
    }
    const JsonTape& tape = *lookup.tape;
    JsonDocument element(std::make_shared<JsonDocumentData>());
    int32_t i = 0;
    for (uint32_t at = lookup.pos + 1, end = tape.EndAt(lookup.pos); at < end; at = tape.After(at), ++i) {
        // One document serves every element, unless the visitor kept a copy of the last one.
        if (element.m_data.use_count() != 1) element.m_data = std::make_shared<JsonDocumentData>();
        JsonDocumentData& data = *element.m_data;
        if (tape.KindAt(at) == JsonValue::Kind::String) {
            data.tape.reset();
            data.value = ReadScalarText(tape.StringAt(at)).value_or(JsonValue(nullptr));
        } else {
            if (data.tape != m_data->tape) data.tape = m_data->tape;
            data.tapeRoot = at;
        }
        if (!visit(element)) return i + 1;
    }
    return i;
}

std::string JsonDocument::GetMemberText(int32_t index, std::string_view path, bool asJson) const {
    Steps steps = MemberPath(path);
    if (steps) steps->push_back(IndexStep(index));
    const Lookup lookup = m_data->Find(steps);
    return asJson ? JsonTextOf(lookup) : TextOf(lookup);
}

void JsonDocument::SetMember(int32_t index, std::string_view value, bool asJson) {
    if (auto written = WrittenValue(value, asJson))
        Assign(m_data->Mutable(), {IndexStep(index)}, std::move(*written));
}

void JsonDocument::RemoveMember(int32_t index) {
    JsonValue& root = m_data->Mutable();
    if (root.IsArray()) Splice(root.array(), index, 1);
}

void JsonDocument::DeleteProperty(std::string_view path) {
    if (const Steps steps = WritePath(path)) Delete(m_data->Mutable(), *steps);
}

void JsonDocument::Reset(int32_t type) {
    if (type == kTypeNull || type == kTypeObject) {
        m_data->Mutable() = JsonValue(JsonObject{});
    } else if (type == kTypeArray) {
        m_data->Mutable() = JsonValue(JsonArray{});
    }
}

void JsonDocument::SetRootValue(std::string_view value, bool asJson) {
    if (auto written = WrittenValue(value, asJson)) m_data->Mutable() = std::move(*written);
}

bool JsonDocument::HasProperty(std::string_view path) const {
    const JsonValue::Kind kind = m_data->Find(path, false).Kind();
    return kind != JsonValue::Kind::Undefined && kind != JsonValue::Kind::Null;
}

int32_t JsonDocument::GetPropertyNames(std::vector<std::string>& names, std::string_view path) const {
    names.clear();
    const Lookup lookup = m_data->Find(MemberPath(path));
    if (!lookup.ok()) return 0;
    // The names are joined with "," and cut again (a name holding "," comes out in pieces), and the
    // names of the two helper methods every object once inherited are taken out of that text.
    std::string joined;
    const std::vector<std::string> keys = (lookup.tape != nullptr && lookup.Kind() == JsonValue::Kind::Object)
                                              ? lookup.tape->KeysAt(lookup.pos)
                                              : EnumerateKeys(lookup.valueOrUndefined());
    for (const std::string& key : keys) {
        joined += key;
        joined += ',';
    }
    for (std::string_view helper : {std::string_view("toJSONString,"), std::string_view("parseJSON,")}) {
        joined = RemoveAll(joined, helper);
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
    const Lookup lookup = m_data->Find(path, false);
    if (!lookup.ok()) return kTypeOther;
    switch (lookup.Kind()) {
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

void JsonDocument::Clear() { m_data->Mutable() = JsonValue(JsonObject{}); }

}  // namespace data
