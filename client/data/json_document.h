// JsonDocument: one JSON document, read and written by member paths.
//
// Every exchange answer is read through this class. The document is parsed by a strict native
// JSON parser and is never evaluated: a path is a member expression ("tick.close",
// "data.ticker[0]", "data[3]['base-currency']", "[2][0]" for a root array) resolved natively, and
// a string that holds a number is read as that number by a data rule (see GetObject). Failures
// never throw: they give the empty text, 0, false or an undefined document.
//
// Copying shares the document: a write through a copy is seen through the original, until one of
// them runs Parse, which gives that object a document of its own. Objects returned by GetObject
// and GetMemberObject are independent. A document belongs to the thread that made it.
//
// Texts are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace data {

struct JsonDocumentData;

class JsonDocument {
public:
    // Type codes of GetType and Reset.
    static constexpr int32_t kTypeNull = 0;  // null or missing
    static constexpr int32_t kTypeNumber = 2;
    static constexpr int32_t kTypeObject = 4;
    static constexpr int32_t kTypeArray = 5;
    static constexpr int32_t kTypeString = 6;
    static constexpr int32_t kTypeOther = -1;  // boolean, or a path that cannot be evaluated

    // A new document holding the empty object.
    JsonDocument();
    ~JsonDocument();
    // Copies share the document (as Copy).
    JsonDocument(const JsonDocument& other);
    JsonDocument& operator=(const JsonDocument& other);
    JsonDocument(JsonDocument&& other) noexcept;
    JsonDocument& operator=(JsonDocument&& other) noexcept;

    // A second object on the same document.
    JsonDocument Copy() const;

    // Replaces the document by the value of `text` (strict JSON; a root string is read by the data
    // rule of GetObject). True unless the result is null or undefined: an empty text gives false
    // and an undefined document, a text that is no JSON gives false and a null document.
    bool Parse(std::string_view text);

    // JSON text of the whole document: "" for an undefined document, "null" for a null one.
    std::string ToText() const;

    // path = 'value' (the value read as the contents of a single-quoted script string; a value
    // holding a bare "'" changes nothing), or with asExpression path = the JSON value of `value`
    // (an empty value counts as "{}"). Missing levels are not created.
    void SetProperty(std::string_view path, std::string_view value, bool asExpression = false);
    // path = the JSON value of `expression`; a JSON string is read by the data rule.
    void SetPropertyExpression(std::string_view path, std::string_view expression);
    // path = the number as its "%.13g" text; infinity and NaN change nothing.
    void SetPropertyNumber(std::string_view path, double number);
    // The value at path as a number (a numeric string reads as its number, true as -1); else 0.
    double GetPropertyNumber(std::string_view path) const;
    // JSON text of the value at path; "" when missing.
    std::string GetPropertyJson(std::string_view path) const;

    // The value at path as text: a number as "%.13g" (at paths beginning with "[": the script
    // engine's text, at most 15 significant digits), a string without quotes, "" for a missing
    // member and for null. With asJson the JSON text (strings keep their quotes).
    std::string GetText(std::string_view path, bool asJson = false) const;
    // GetText(path) without a copy: a text in a parsed answer is viewed where it lies (valid while
    // this document, or a copy or part sharing it, lives unwritten); any other value is made into
    // `scratch` as GetText makes it, and viewed there.
    std::string_view GetTextView(std::string_view path, std::string& scratch) const;
    // A new independent document holding the value at path. A string holding a JSON number reads
    // as that number, "true"/"false"/"null" as those values, any other string as null; a missing
    // member gives an undefined document (ToText "").
    JsonDocument GetObject(std::string_view path) const;
    // Elements of the array (members of the object) at path; the root for an empty path; 0 for
    // anything else.
    int32_t GetCount(std::string_view path = {}) const;

    // Makes the value at path (the root for an empty path) an array unless it is one, then appends
    // the value ('value' text, or with asJson the JSON value).
    void AddMember(std::string_view value, std::string_view path = {}, bool asJson = false);
    // As GetObject, for element `index` of the value at path (the root for an empty path).
    JsonDocument GetMemberObject(int32_t index, std::string_view path = {}) const;
    // Calls visit with each element i of the value at path, as GetObject(path + "[i]") gives it,
    // for i below GetCount(path), until visit returns false; returns how many it was called with.
    // An answer's list is found once, where reading "path[i].member" would find it again for every
    // element. The element given is valid for the call; a copy kept keeps its element.
    int32_t ForEachElement(std::string_view path,
                           const std::function<bool(const JsonDocument& element)>& visit) const;
    // Element `index` of the value at path as text (the script engine's text), or with asJson its
    // JSON text.
    std::string GetMemberText(int32_t index, std::string_view path = {}, bool asJson = false) const;
    // root[index] = value ('value' text, or with asJson the JSON value).
    void SetMember(int32_t index, std::string_view value, bool asJson = false);
    // Removes element `index` of the root array.
    void RemoveMember(int32_t index);
    // Removes the member at path.
    void DeleteProperty(std::string_view path);
    // Type 0 or 4: the document becomes {}; type 5: []; any other type changes nothing.
    void Reset(int32_t type);
    // The root becomes the value ('value' text, or with asJson the JSON value).
    void SetRootValue(std::string_view value, bool asJson = false);
    // False for a missing member and for one holding null.
    bool HasProperty(std::string_view path) const;
    // Member names of the object at path (indexes of an array) in order, replacing `names`;
    // returns their number.
    int32_t GetPropertyNames(std::vector<std::string>& names, std::string_view path = {}) const;
    // Type code of the value at path (the root for an empty path). A path that begins with "["
    // gives -1.
    int32_t GetType(std::string_view path = {}) const;
    // The document becomes {}.
    void Clear();

private:
    explicit JsonDocument(std::shared_ptr<JsonDocumentData> data);

    // The document; copies point at the same one.
    std::shared_ptr<JsonDocumentData> m_data;
};

}  // namespace data
