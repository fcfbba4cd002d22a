// UpdaterJsonDocument: one server answer of the updater, read by member paths ("state", "msg",
// "list", "list[0].url").
//
// The answer is parsed as strict JSON and never evaluated. A path is cut into its parts by
// SplitPath, which gives the bracketed form the parts are looked up by (list[3].url ->
// ['list'][3]['url']); the lookup walks the parsed value. Failures give empty texts and 0.
//
// Copies share nothing that can change: a document is read-only once parsed. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace data {
struct JsonValue;
}

namespace updater {

class UpdaterJsonDocument {
public:
    // Type codes of GetType.
    static constexpr int32_t kMissing = 0;  // missing or null
    static constexpr int32_t kNumber = 2;
    static constexpr int32_t kObject = 4;  // an object, a boolean
    static constexpr int32_t kArray = 5;
    static constexpr int32_t kString = 6;

    UpdaterJsonDocument();
    ~UpdaterJsonDocument();
    UpdaterJsonDocument(const UpdaterJsonDocument&);
    UpdaterJsonDocument& operator=(const UpdaterJsonDocument&);

    UpdaterJsonDocument Copy() const { return *this; }

    // Replaces the document by `text` read as strict JSON. True when it is an object or an array;
    // otherwise false, the document holds nothing and `text` is kept as the last unparsed text.
    bool Parse(std::string_view text);
    // JSON text of the value at path (the whole document for an empty path); when that gives no
    // text (nothing there), the last unparsed text.
    std::string ToText(std::string_view path = {}) const;
    // A new document parsed from the JSON text of the value at path. For a value that is not an
    // object or array the parse fails, and ToText of the new document still gives its JSON text:
    // GetObject("state").ToText() is "0" for the number zero and "\"0\"" for the text.
    UpdaterJsonDocument GetObject(std::string_view path) const;
    // The value at path as text: a string without quotes, a number as the script writes it, ""
    // for a missing member, null and the number 0. asJson: its JSON text.
    std::string GetText(std::string_view path, bool asJson = false) const;
    // Elements of the array, members of the object at path; 0 for anything else.
    int32_t GetCount(std::string_view path) const;
    // Type code of the value at path.
    int32_t GetType(std::string_view path) const;
    // True when the path leads to a value, null included.
    bool Exists(std::string_view path) const;

    // The bracketed form of a path: each part of it (a run from "[" to the next "]", or a run of
    // characters that are neither "." nor "[") through QuotePath, joined. Blank or empty: "".
    static std::string SplitPath(std::string_view path);
    // One part without its quotes (and brackets, when it holds "["): [n] for an integer text,
    // else ['text'].
    static std::string QuotePath(std::string_view part);
    // True when the text, blanks trimmed, reads back the same as a 64-bit integer ("12", "-1";
    // not "007", "+5", "1.5", "").
    static bool IsIntegerText(std::string_view text);

private:
    // The value at path; undefined when there is none.
    data::JsonValue Find(std::string_view path) const;

    std::shared_ptr<const data::JsonValue> m_root;
    std::string m_lastUnparsed;
};

}  // namespace updater
