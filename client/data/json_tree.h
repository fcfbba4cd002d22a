// JsonTree: a JSON document built and read by member paths; the chart builds its options in one.
//
// Paths are relative to the document root: names joined by "." with element indexes "[n]"
// ('series[1].lineStyle.normal.opacity'); a name that cannot follow a "." (a keyword, digits, a
// space) is rewritten into the quoted form by NormalizePath. Writes create every missing level on
// the way. The tree is held natively; every path becomes the member expression it always was
// ("Json." + path) and is resolved natively, and every value text (raw JSON, a number) is read
// as literal data. Nothing is ever evaluated: a path or value that is not plain data fails
// silently, giving the empty text, 0 or false, and leaves the tree unchanged.
//
// Copies share the document (as Copy). A tree belongs to the thread that made it. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace data {

struct JsonValue;

class JsonTree {
public:
    // Kinds of GetType.
    static constexpr int32_t kTypeNumber = 2;
    static constexpr int32_t kTypeObject = 4;
    static constexpr int32_t kTypeArray = 5;
    static constexpr int32_t kTypeString = 6;
    static constexpr int32_t kTypeOther = -1;  // boolean, null, missing

    // Value kinds of SetTyped and SetArrayItem.
    static constexpr int32_t kValueText = 0;
    static constexpr int32_t kValueBool = 1;  // "真" is true, any other text false
    static constexpr int32_t kValueNull = 2;
    static constexpr int32_t kValueRaw = 3;  // a JSON (literal) text
    static constexpr int32_t kValueNumber = 5;

    // Init: a new tree holding the empty object.
    JsonTree();
    ~JsonTree();
    JsonTree(const JsonTree& other);
    JsonTree& operator=(const JsonTree& other);
    JsonTree(JsonTree&& other) noexcept;
    JsonTree& operator=(JsonTree&& other) noexcept;

    // A second object on the same document.
    JsonTree Copy() const;

    // Replaces the document by the value of `text` (JSON, or script literal data such as {a:1} or
    // 'x'); an empty text counts as "{}". False, and a null document, when the text is no such
    // value or is null.
    bool Parse(std::string_view text, bool unescapeFirst = false);
    // Decodes "\uXXXX", "%uXXXX" and "%XX" escapes (and the backslash escapes of a script
    // string); CR LF pairs and apostrophes survive.
    static std::string Unescape(std::string_view text);
    // The fallback of Unescape: "%uXXXX" (a UTF-16 unit) and "%XX" (U+00XX) become characters;
    // everything else, malformed escapes included, stays as it is.
    static std::string PercentDecode(std::string_view text);
    // Compact JSON text of the whole document ("null" for a null one); pretty: laid out by
    // ScriptHost::FormatScript.
    std::string ToText(bool pretty = false) const;
    // The document becomes {}.
    void Clear();

    // --- Reading ---------------------------------------------------------------------------------
    // Members of the object (elements of the array) at path; 0 for anything else.
    int32_t GetCount(std::string_view path) const;
    int32_t GetType(std::string_view path) const;
    // path + "." + the index-th own key (the key alone for an empty path); "" past the end.
    std::string GetKeyPathAt(std::string_view path, int32_t index) const;
    void GetKeys(std::string_view path, std::vector<std::string>& keys) const;
    // Each member's value as the script's text (null "null", an object "[object Object]").
    int32_t GetValues(std::string_view path, std::vector<std::string>& values) const;
    // True for null and for a missing last member; false when the path passes a missing value.
    bool IsNull(std::string_view path) const;
    // True for a value that is neither null nor missing.
    bool Exists(std::string_view path) const;
    // JSON text of the value ("" when missing), with each doubled backslash made single.
    std::string GetJsonText(std::string_view path) const;
    // GetJsonText without one leading and one trailing double quote: a string's text.
    std::string GetString(std::string_view path) const;
    // GetJsonText read by the leading-number rule (a string member, being quoted, reads 0).
    int32_t GetInt(std::string_view path) const;
    int64_t GetInt64(std::string_view path) const;
    // True exactly when GetJsonText is "true".
    bool GetBool(std::string_view path) const;
    double GetNumber(std::string_view path) const;
    float GetFloat(std::string_view path) const;
    // The same as GetJsonText.
    std::string GetText(std::string_view path) const;

    // --- Paths -----------------------------------------------------------------------------------
    // Rewrites the members after a "." that need it into the quoted form: 'Json.my key' ->
    // 'Json['my key']', 'Json.class[1]' -> 'Json['class'][1]'; every "-" is removed.
    static std::string NormalizePath(std::string_view path);
    static bool HasBracket(std::string_view segment);
    // The part before the first "["; `rest` receives the part from it (unchanged without "[").
    static std::string SplitBracket(std::string_view segment, std::string* rest = nullptr);
    // A name with a space, ":" or ",", all digits, or an ECMAScript 3 keyword or reserved word.
    static bool NeedsQuoting(std::string_view name);
    static bool IsAllDigits(std::string_view text);
    // Prepares a text for a single-quoted script string (changed in place, and returned).
    static std::string EscapeForQuote(std::string& text);
    // Every pair of backslashes made one (changed in place, and returned).
    static std::string UnescapeBackslashes(std::string& text);

    // --- Writing ---------------------------------------------------------------------------------
    // Writes a value of the given kind at path, creating every missing level (objects, and arrays
    // for indexed levels). A text is stored as given, a CR LF pair becoming one line feed.
    void SetTyped(std::string_view path, std::string_view value, int32_t kind);
    // SetTyped at path + "[" + index + "]".
    void SetArrayItem(std::string_view path, int32_t index, std::string_view value, int32_t kind);
    // Json + accessor = the literal value `valueForm` (accessor begins with ".").
    void AssignRaw(std::string_view accessor, std::string_view valueForm);
    // Json + accessor = {}.
    void CreateObjectAt(std::string_view accessor);
    // Makes the container of the element at accessor an array unless it is one.
    void EnsureArrayAt(std::string_view accessor);
    void SetText(std::string_view path, std::string_view text);
    void SetNull(std::string_view path);
    void SetInt(std::string_view path, int32_t value);
    void SetInt64(std::string_view path, int64_t value);
    void SetBool(std::string_view path, bool value);
    void SetRaw(std::string_view path, std::string_view raw);
    void SetNumber(std::string_view path, double value);  // stored as its "%.13g" text reads
    // Element paths ("list[1]") are spliced out (result: the length after), members deleted.
    int32_t Remove(std::string_view path);
    // -1 when deleted (also when missing), 0 when the member cannot be reached.
    int32_t DeleteProperty(std::string_view path);
    // Removes `count` elements (1 when not above 0) from index; the array's length afterwards.
    int32_t SpliceRemove(std::string_view path, int32_t index, std::optional<int32_t> count = std::nullopt);
    // Writes the first value given, in this order: raw text, text, number, boolean, raw text,
    // null (the marker's value does not matter). None given writes nothing.
    void SetValue(std::string_view path, std::optional<std::string_view> raw = std::nullopt,
                  std::optional<std::string_view> text = std::nullopt,
                  std::optional<double> number = std::nullopt, std::optional<bool> boolean = std::nullopt,
                  std::optional<std::string_view> raw2 = std::nullopt,
                  std::optional<bool> nullMarker = std::nullopt);
    // Elements of the array (characters of the string) at path; 0 otherwise and for the root.
    int32_t GetLength(std::string_view path) const;
    // JSON text of the removed first / last element; "" when nothing could be removed.
    std::string Shift(std::string_view path);
    std::string Pop(std::string_view path);
    // Appends to the array at path (the root for an empty path); a missing member becomes an array
    // first. The first option given decides the elements: a JSON text (one or more elements
    // separated by ","), a text list "a,b" (each a string), or a boolean list "1,假,true" (true,
    // "1", "真" / false, "0", "假"; others left out). Returns the new length, 0 when nothing was
    // appended to an array.
    int32_t Push(std::string_view path, std::optional<std::string_view> json = std::nullopt,
                 std::optional<std::string_view> textList = std::nullopt,
                 std::optional<std::string_view> json2 = std::nullopt,
                 std::optional<std::string_view> boolList = std::nullopt,
                 std::optional<std::string_view> json3 = std::nullopt);
    // As Push, at the front; returns the length afterwards (also when no option is given).
    int32_t Unshift(std::string_view path, std::optional<std::string_view> json = std::nullopt,
                    std::optional<std::string_view> textList = std::nullopt,
                    std::optional<std::string_view> json2 = std::nullopt,
                    std::optional<std::string_view> boolList = std::nullopt,
                    std::optional<std::string_view> json3 = std::nullopt);
    // JSON text of the array of removed elements (count 1 when not given).
    std::string Splice(std::string_view path, int32_t index, std::optional<int32_t> count = std::nullopt);

    // Digits from one base to another (2 to 36); "" for a bad base, a digit outside the base or a
    // value beyond 64 bits.
    static std::string ConvertRadix(std::string_view digits, int32_t fromBase, int32_t toBase);

private:
    std::optional<std::string> ElementJson(std::string_view path) const;
    void Write(std::string_view path, const std::optional<JsonValue>& value);
    void EnsureObjectAt(std::string_view accessor);
    int32_t Insert(std::string_view path, bool atFront, std::optional<std::string_view> json,
                   std::optional<std::string_view> textList, std::optional<std::string_view> json2,
                   std::optional<std::string_view> boolList, std::optional<std::string_view> json3);

    std::shared_ptr<JsonValue> m_root;
};

}  // namespace data
