// JsonDocument: being written; the stub keeps the header usable.
#include "client/data/json_document.h"

namespace data {

struct JsonValue {};

JsonDocument::JsonDocument() : m_root(std::make_shared<JsonValue>()) {}
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(const JsonDocument& other) = default;
JsonDocument& JsonDocument::operator=(const JsonDocument& other) = default;
JsonDocument::JsonDocument(JsonDocument&& other) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept = default;
JsonDocument JsonDocument::Copy() const { return *this; }
bool JsonDocument::Parse(std::string_view) { return false; }
std::string JsonDocument::ToText() const { return {}; }
void JsonDocument::SetProperty(std::string_view, std::string_view, bool) {}
void JsonDocument::SetPropertyExpression(std::string_view, std::string_view) {}
void JsonDocument::SetPropertyNumber(std::string_view, double) {}
double JsonDocument::GetPropertyNumber(std::string_view) const { return 0; }
std::string JsonDocument::GetPropertyJson(std::string_view) const { return {}; }
std::string JsonDocument::GetText(std::string_view, bool) const { return {}; }
JsonDocument JsonDocument::GetObject(std::string_view) const { return {}; }
int32_t JsonDocument::GetCount(std::string_view) const { return 0; }
void JsonDocument::AddMember(std::string_view, std::string_view, bool) {}
JsonDocument JsonDocument::GetMemberObject(int32_t, std::string_view) const { return {}; }
std::string JsonDocument::GetMemberText(int32_t, std::string_view, bool) const { return {}; }
void JsonDocument::SetMember(int32_t, std::string_view, bool) {}
void JsonDocument::RemoveMember(int32_t) {}
void JsonDocument::DeleteProperty(std::string_view) {}
void JsonDocument::Reset(int32_t) {}
void JsonDocument::SetRootValue(std::string_view, bool) {}
bool JsonDocument::HasProperty(std::string_view) const { return false; }
int32_t JsonDocument::GetPropertyNames(std::vector<std::string>& names, std::string_view) const {
    names.clear();
    return 0;
}
int32_t JsonDocument::GetType(std::string_view) const { return -1; }
void JsonDocument::Clear() {}

}  // namespace data
