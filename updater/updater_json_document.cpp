#include "updater/updater_json_document.h"

#include <charconv>

#include "client/data/json_value.h"
#include "updater/updater_regex_matcher.h"

namespace updater {
namespace {

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::string RemoveAll(std::string_view text, std::string_view chars) {
    std::string out;
    for (char c : text) {
        if (chars.find(c) == std::string_view::npos) out += c;
    }
    return out;
}

}  // namespace

UpdaterJsonDocument::UpdaterJsonDocument() = default;
UpdaterJsonDocument::~UpdaterJsonDocument() = default;
UpdaterJsonDocument::UpdaterJsonDocument(const UpdaterJsonDocument&) = default;
UpdaterJsonDocument& UpdaterJsonDocument::operator=(const UpdaterJsonDocument&) = default;

bool UpdaterJsonDocument::Parse(std::string_view text) {
    m_root.reset();
    std::optional<data::JsonValue> value = data::ParseStrictJson(text);
    if (!value || !(value->IsObject() || value->IsArray())) {
        m_lastUnparsed = std::string(text);
        return false;
    }
    m_root = std::make_shared<const data::JsonValue>(std::move(*value));
    return true;
}

data::JsonValue UpdaterJsonDocument::Find(std::string_view path) const {
    if (!m_root) return {};
    const std::string form = SplitPath(path);
    std::optional<std::vector<data::PathStep>> steps = data::ParseChain(form, false);
    if (!steps) return {};
    const data::Lookup lookup = data::Resolve(*m_root, *steps);
    if (!lookup.ok()) return {};
    return lookup.valueOrUndefined();
}

std::string UpdaterJsonDocument::ToText(std::string_view path) const {
    std::optional<std::string> text = data::Stringify(Find(path));
    if (!text || text->empty()) return m_lastUnparsed;
    return *text;
}

UpdaterJsonDocument UpdaterJsonDocument::GetObject(std::string_view path) const {
    UpdaterJsonDocument document;
    document.Parse(data::Stringify(Find(path)).value_or(std::string()));
    return document;
}

std::string UpdaterJsonDocument::GetText(std::string_view path, bool asJson) const {
    const data::JsonValue value = Find(path);
    if (asJson) return data::Stringify(value).value_or(std::string());
    if (value.IsNullish()) return {};
    const std::string text = data::ScriptString(value);
    // The number 0 reads as the empty text, as every empty value does.
    if (value.IsNumber() && text == "0") return {};
    return text;
}

int32_t UpdaterJsonDocument::GetCount(std::string_view path) const {
    const data::JsonValue value = Find(path);
    if (value.IsArray()) return static_cast<int32_t>(value.array().size());
    if (value.IsObject()) return static_cast<int32_t>(data::EnumerateKeys(value).size());
    return 0;
}

int32_t UpdaterJsonDocument::GetType(std::string_view path) const {
    const data::JsonValue value = Find(path);
    switch (value.kind()) {
        case data::JsonValue::Kind::Undefined:
        case data::JsonValue::Kind::Null:
            return kMissing;
        case data::JsonValue::Kind::Number:
            return kNumber;
        case data::JsonValue::Kind::Array:
            return kArray;
        case data::JsonValue::Kind::String:
            return kString;
        default:
            return kObject;
    }
}

bool UpdaterJsonDocument::Exists(std::string_view path) const { return !Find(path).IsUndefined(); }

std::string UpdaterJsonDocument::SplitPath(std::string_view path) {
    if (TrimSpaces(path).empty()) return {};
    UpdaterRegexMatcher matcher;
    if (!matcher.Execute(R"((?:\[.+?\])|(?:[^\.\[.]+))", path)) return std::string(path);
    std::string form;
    for (int n = 1; n <= matcher.GetMatchCount(); ++n) form += QuotePath(matcher.GetMatchText(n));
    return form;
}

std::string UpdaterJsonDocument::QuotePath(std::string_view part) {
    std::string text = RemoveAll(part, "\"'");
    if (text.find('[') != std::string::npos) text = RemoveAll(text, "[]");
    if (IsIntegerText(text)) return "[" + text + "]";
    return "['" + text + "']";
}

bool UpdaterJsonDocument::IsIntegerText(std::string_view text) {
    const std::string_view trimmed = TrimSpaces(text);
    // The run time's conversion reads an optional sign and the leading digits.
    int64_t value = 0;
    const char* begin = trimmed.data();
    const char* end = trimmed.data() + trimmed.size();
    if (begin != end && *begin == '+') ++begin;
    std::from_chars(begin, end, value);
    return std::to_string(value) == trimmed;
}

}  // namespace updater
