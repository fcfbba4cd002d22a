// Member paths ("a.b[0]['c d']") over a JsonValue or a parsed tape: reading them step by step,
// resolving, assigning and deleting. See json_value.h.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "client/data/json_syntax.h"
#include "client/data/json_value.h"

namespace data {
namespace {

using syntax::DecodeEscapes;
using syntax::IsIdentifierPart;
using syntax::IsIdentifierStart;

// An element written this far past the end of an array is not stored (a script would make a
// sparse array; we would have to allocate every element in between).
constexpr int64_t kMaxArrayGrowth = int64_t{1} << 24;

// A member name that is an array index ("0", "17"; not "01" or "-1").
std::optional<int64_t> ArrayIndexName(std::string_view name) {
    // Accepts at most ten digits, with no leading zero except "0" itself, and only values below
    // 4294967295. So "01", "-1" and "4294967295" stay plain names, and ten digits cannot overflow
    // int64.
    if (name.empty() || name.size() > 10) return std::nullopt;
    if (name.size() > 1 && name[0] == '0') return std::nullopt;
    int64_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value >= 4294967295LL) return std::nullopt;
    return value;
}

// A numeric step is an index unless it is negative. A named step is an index only when its name is
// one, so ['3'] reads element 3.
std::optional<int64_t> StepIndex(const PathStep& step) {
    if (step.isIndex) {
        if (step.index < 0) return std::nullopt;
        return step.index;
    }
    return ArrayIndexName(step.name);
}

// Object members are keyed by text, so the step [3] looks up the member named "3".
std::string StepKey(const PathStep& step) { return step.isIndex ? std::to_string(step.index) : step.name; }

// Linear search that returns the first member with this name, or nullptr when none has it.
JsonMember* FindMember(JsonObject& members, std::string_view key) {
    for (JsonMember& member : members) {
        if (member.key == key) return &member;
    }
    return nullptr;
}

// Walks all steps but the last. Error when a step meets undefined or null.
struct ParentWalk {
    // False means a step before the last met undefined or null, or found nothing.
    bool ok = false;
    JsonValue* parent = nullptr;  // nullptr with ok: the parent is a value without members
};

// Follows every step except the last. Example: with root {a:{b:1}}, the steps a.b.c reach the
// number 1, which gives ok with a null parent. The steps a.x.c fail at the missing x. With one
// step or none, the parent is the root.
ParentWalk WalkToParent(JsonValue& root, const std::vector<PathStep>& steps) {
    JsonValue* current = &root;
    for (size_t k = 0; k + 1 < steps.size(); ++k) {
        if (current == nullptr || current->IsNullish()) return {};
        const PathStep& step = steps[k];
        JsonValue* next = nullptr;
        // Arrays accept only index steps here. A named step such as "length" finds no member, so
        // the walk fails.
        if (current->IsObject()) {
            if (JsonMember* member = FindMember(current->object(), StepKey(step))) next = &member->value;
        } else if (current->IsArray()) {
            const auto index = StepIndex(step);
            if (index && *index < static_cast<int64_t>(current->array().size())) {
                next = &current->array()[static_cast<size_t>(*index)];
            }
        }
        if (next == nullptr) {
            // A missing member (or a member of a number, a string, a boolean) is undefined: a step
            // below it fails.
            return {};
        }
        current = next;
    }
    if (current->IsNullish()) return {};
    ParentWalk walk;
    walk.ok = true;
    walk.parent = (current->IsObject() || current->IsArray()) ? current : nullptr;
    return walk;
}

}  // namespace

// Reads one step: ".name", "[digits]", "[-digits]" or a quoted name in brackets. Spaces and tabs
// are allowed between the parts. m_dot means a dot was already consumed, so the first step is a
// bare name.
ChainReader::Result ChainReader::Next(PathStep& step) {
    auto skip = [&] {
        while (m_i < m_text.size() && (m_text[m_i] == ' ' || m_text[m_i] == '\t')) ++m_i;
    };
    skip();
    // The text may end between steps, but not right after a dot that needs a name.
    if (m_i >= m_text.size()) return m_dot ? Result::Invalid : Result::End;  // "." with no name after it
    step.isIndex = false;
    step.index = 0;
    step.name.clear();
    if (m_dot || m_text[m_i] == '.') {
        if (!m_dot) ++m_i;
        m_dot = false;
        skip();
        if (m_i >= m_text.size() || !IsIdentifierStart(m_text[m_i])) return Result::Invalid;
        const size_t start = m_i;
        while (m_i < m_text.size() && IsIdentifierPart(m_text[m_i])) ++m_i;
        step.name.assign(m_text.data() + start, m_i - start);
        return Result::Step;
    }
    if (m_text[m_i] != '[') return Result::Invalid;
    ++m_i;
    skip();
    if (m_i >= m_text.size()) return Result::Invalid;
    if (m_text[m_i] == '\'' || m_text[m_i] == '"') {
        const char quote = m_text[m_i++];
        if (!DecodeEscapes(m_text, m_i, quote, step.name) || m_i >= m_text.size()) return Result::Invalid;
        ++m_i;
    } else {
        // A negative number is kept as a name like "-1", since it is never an array index. At most
        // 15 digits are read, so from_chars cannot overflow int64. "[01]" reads as index 1.
        const bool negative = m_text[m_i] == '-';
        if (negative) ++m_i;
        const size_t start = m_i;
        while (m_i < m_text.size() && m_text[m_i] >= '0' && m_text[m_i] <= '9') ++m_i;
        const size_t digits = m_i - start;
        if (digits == 0 || digits > 15) return Result::Invalid;
        int64_t value = 0;
        std::from_chars(m_text.data() + start, m_text.data() + m_i, value);
        if (negative) {
            step.name = "-" + std::to_string(value);
        } else {
            step.isIndex = true;
            step.index = value;
        }
    }
    skip();
    // Every bracketed step must end with ']', possibly after spaces or tabs.
    if (m_i >= m_text.size() || m_text[m_i] != ']') return Result::Invalid;
    ++m_i;
    return Result::Step;
}

// Collects every step, or gives nullopt at the first invalid one. Empty text gives no steps,
// except with afterDot, where a name is required and the result is nullopt.
std::optional<std::vector<PathStep>> ParseChain(std::string_view text, bool afterDot) {
    ChainReader reader(text, afterDot);
    std::vector<PathStep> steps;
    PathStep step;
    for (;;) {
        switch (reader.Next(step)) {
            case ChainReader::Result::Step:
                steps.push_back(step);
                break;
            case ChainReader::Result::End:
                return steps;
            case ChainReader::Result::Invalid:
                return std::nullopt;
        }
    }
}

// The text must begin, after spaces or tabs, with `variable` not followed by an identifier
// character, so "items2" does not match "items". The rest is read as a chain without a leading
// dot. Example: "x.a[1]" with variable x gives the steps a and 1.
std::optional<std::vector<PathStep>> ParseAccessor(std::string_view text, std::string_view variable) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (text.substr(i, variable.size()) != variable) return std::nullopt;
    i += variable.size();
    if (i < text.size() && IsIdentifierPart(text[i])) return std::nullopt;
    return ParseChain(text.substr(i), false);
}

// The sources are checked in order: tape position, then a computed value, then a pointer. A lookup
// that is not a Value is undefined.
JsonValue::Kind Lookup::Kind() const {
    if (status != Status::Value) return JsonValue::Kind::Undefined;
    if (tape != nullptr) return tape->KindAt(pos);
    if (made) return made->kind();
    return value != nullptr ? value->kind() : JsonValue::Kind::Undefined;
}

// On a tape, an object counts its distinct names. A JsonValue object counts its stored members.
size_t Lookup::Count() const {
    if (status != Status::Value) return 0;
    if (tape != nullptr) return tape->CountAt(pos);
    const JsonValue& v = valueOrUndefined();
    if (v.IsArray()) return v.array().size();
    if (v.IsObject()) return v.object().size();
    return 0;
}

// A tape value is materialized on the first call and cached in m_materialized, so the reference
// returned lives as long as this Lookup.
const JsonValue& Lookup::valueOrUndefined() const {
    static const JsonValue kUndefined;
    if (status != Status::Value) return kUndefined;
    if (tape != nullptr) {
        if (!m_materialized) m_materialized = tape->Materialize(pos);
        return *m_materialized;
    }
    if (made) return *made;
    return value != nullptr ? *value : kUndefined;
}

// Members of objects are found by StepKey. Arrays take an index or "length", and strings take
// "length" as ScriptLength counts it. A step below null or undefined returns a default Lookup
// rather than a Missing one.
Lookup Resolve(const JsonValue& root, const std::vector<PathStep>& steps) {
    Lookup lookup;
    const JsonValue* current = &root;
    std::optional<JsonValue> made;
    for (const PathStep& step : steps) {
        if (current == nullptr || current->IsNullish()) return Lookup{};
        const JsonValue* next = nullptr;
        std::optional<JsonValue> nextMade;
        if (current->IsObject()) {
            const std::string key = StepKey(step);
            for (const JsonMember& member : current->object()) {
                if (member.key == key) {
                    next = &member.value;
                    break;
                }
            }
        } else if (current->IsArray()) {
            const auto& items = current->array();
            if (const auto index = StepIndex(step)) {
                if (*index < static_cast<int64_t>(items.size())) next = &items[static_cast<size_t>(*index)];
            } else if (!step.isIndex && step.name == "length") {
                nextMade = JsonValue(static_cast<double>(items.size()));
            }
        } else if (current->IsString() && !step.isIndex && step.name == "length") {
            nextMade = JsonValue(static_cast<double>(ScriptLength(current->string())));
        }
        // A computed length is a number, which has no members. So "s.length.x" ends Missing, and
        // "a.x.y" ends as an error at the step after the missing x.
        if (nextMade) {
            made = std::move(nextMade);
            current = &*made;
        } else {
            made.reset();
            current = next;
        }
    }
    // Only the last step found nothing, so the result is Missing rather than an error.
    if (current == nullptr) {
        lookup.status = Lookup::Status::Missing;
        return lookup;
    }
    lookup.status = Lookup::Status::Value;
    if (made) {
        lookup.made = std::move(made);
    } else {
        lookup.value = current;
    }
    return lookup;
}

namespace {

// Walks a tape step by step; `next` gives the steps (Step, End or Invalid).
template <typename NextStep>
Lookup ResolveOnTape(const JsonTape& tape, uint32_t root, NextStep next) {
    // Same rules as Resolve over JsonValue. Every step is still read after a failure, so invalid
    // syntax later in the chain still gives an error.
    uint32_t current = root;
    std::optional<double> made;  // a computed length, once a step made one
    bool missing = false;
    bool failed = false;  // a step below undefined or null; the rest is still read for its syntax
    PathStep step;
    for (;;) {
        const ChainReader::Result result = next(step);
        if (result == ChainReader::Result::Invalid) return Lookup{};
        if (result == ChainReader::Result::End) break;
        if (failed) continue;
        // After a missing member the current value is undefined, and after a computed length it is
        // a number. Otherwise the kind comes from the tape.
        const JsonValue::Kind kind = missing ? JsonValue::Kind::Undefined
                                     : made  ? JsonValue::Kind::Number
                                             : tape.KindAt(current);
        if (kind == JsonValue::Kind::Undefined || kind == JsonValue::Kind::Null) {
            failed = true;
            continue;
        }
        std::optional<uint32_t> found;
        std::optional<double> length;
        if (made) {
            // A number has no members.
        } else if (kind == JsonValue::Kind::Object) {
            if (step.isIndex) {
                // An index step on an object looks up the member named by its decimal text.
                found = tape.MemberAt(current, std::to_string(step.index));
            } else {
                found = tape.MemberAt(current, step.name);
            }
        } else if (kind == JsonValue::Kind::Array) {
            if (const auto index = StepIndex(step)) {
                found = tape.ElementAt(current, static_cast<size_t>(*index));
            } else if (!step.isIndex && step.name == "length") {
                length = static_cast<double>(tape.CountAt(current));
            }
        } else if (kind == JsonValue::Kind::String && !step.isIndex && step.name == "length") {
            length = static_cast<double>(ScriptLength(tape.StringAt(current)));
        }
        // A length replaces the current value. No found member marks the path missing, and the
        // next step then fails.
        made = length;
        if (made) continue;
        if (!found) {
            missing = true;
            continue;
        }
        current = *found;
    }
    Lookup lookup;
    if (failed) return lookup;
    if (missing) {
        lookup.status = Lookup::Status::Missing;
        return lookup;
    }
    lookup.status = Lookup::Status::Value;
    if (made) {
        lookup.made = JsonValue(*made);
    } else {
        // The result refers to a tape position, so the tape must outlive the Lookup.
        lookup.tape = &tape;
        lookup.pos = current;
    }
    return lookup;
}

}  // namespace

// Feeds the given steps one by one, then reports End.
Lookup Resolve(const JsonTape& tape, uint32_t root, const std::vector<PathStep>& steps) {
    size_t k = 0;
    return ResolveOnTape(tape, root, [&](PathStep& step) {
        if (k >= steps.size()) return ChainReader::Result::End;
        step = steps[k++];
        return ChainReader::Result::Step;
    });
}

// A plain name on an object is looked up directly. A plain name on anything else becomes one step,
// so "length" still works on arrays and strings. Any other chain is read by ChainReader.
Lookup Resolve(const JsonTape& tape, uint32_t root, std::string_view chain, bool afterDot) {
    // One member name alone (how a list's elements are read) is one step: no chain to read.
    if (afterDot && syntax::IsPlainName(chain)) {
        if (tape.KindAt(root) == JsonValue::Kind::Object) {
            Lookup lookup;
            const std::optional<uint32_t> found = tape.MemberAt(root, chain);
            lookup.status = found ? Lookup::Status::Value : Lookup::Status::Missing;
            if (found) {
                lookup.tape = &tape;
                lookup.pos = *found;
            }
            return lookup;
        }
        bool given = false;
        return ResolveOnTape(tape, root, [&](PathStep& step) {
            if (given) return ChainReader::Result::End;
            given = true;
            step.isIndex = false;
            step.index = 0;
            step.name.assign(chain);
            return ChainReader::Result::Step;
        });
    }
    ChainReader reader(chain, afterDot);
    return ResolveOnTape(tape, root, [&](PathStep& step) { return reader.Next(step); });
}

// Gives a pointer to an existing value inside root, or nullptr. Nothing is created, and no
// "length" value is computed.
JsonValue* ResolveMutable(JsonValue& root, const std::vector<PathStep>& steps) {
    if (steps.empty()) return &root;
    const ParentWalk walk = WalkToParent(root, steps);
    if (!walk.ok || walk.parent == nullptr) return nullptr;
    const PathStep& last = steps.back();
    if (walk.parent->IsObject()) {
        JsonMember* member = FindMember(walk.parent->object(), StepKey(last));
        return member ? &member->value : nullptr;
    }
    const auto index = StepIndex(last);
    auto& items = walk.parent->array();
    if (index && *index < static_cast<int64_t>(items.size())) return &items[static_cast<size_t>(*index)];
    return nullptr;
}

// Empty steps replace the root. A failed walk gives false. A member of a scalar is accepted with
// no change. An object member is replaced in place or appended at the end.
bool Assign(JsonValue& root, const std::vector<PathStep>& steps, JsonValue value) {
    if (steps.empty()) {
        root = std::move(value);
        return true;
    }
    const ParentWalk walk = WalkToParent(root, steps);
    if (!walk.ok) return false;
    if (walk.parent == nullptr) return true;  // a member of a number or a text: no lasting effect
    const PathStep& last = steps.back();
    if (walk.parent->IsObject()) {
        JsonObject& members = walk.parent->object();
        std::string key = StepKey(last);
        if (JsonMember* member = FindMember(members, key)) {
            member->value = std::move(value);
        } else {
            members.push_back(JsonMember{std::move(key), std::move(value)});
        }
        return true;
    }
    JsonArray& items = walk.parent->array();
    if (const auto index = StepIndex(last)) {
        // Example: for an array of two elements, assigning [5] resizes it to six elements, leaving
        // elements 2 to 4 default-constructed. A gap beyond kMaxArrayGrowth is ignored, but the
        // call still returns true.
        if (*index >= static_cast<int64_t>(items.size())) {
            if (*index - static_cast<int64_t>(items.size()) > kMaxArrayGrowth) return true;
            items.resize(static_cast<size_t>(*index) + 1);
        }
        items[static_cast<size_t>(*index)] = std::move(value);
        return true;
    }
    // Only a non-negative integer within the growth bound resizes the array: length 1 on [a,b,c]
    // leaves [a]. Values such as 2.5 or -1 are ignored.
    if (!last.isIndex && last.name == "length" && value.IsNumber()) {
        const double length = value.number();
        if (length >= 0 && length == std::floor(length) &&
            length <= static_cast<double>(items.size()) + static_cast<double>(kMaxArrayGrowth)) {
            items.resize(static_cast<size_t>(length));
        }
    }
    // Other named members of an array are not kept (they never reach the JSON text).
    return true;
}

// A failed walk gives nullopt. Deleting from an object removes every member with that name. An
// array element is reset to a default JsonValue without shifting the rest, so the array keeps its
// length.
std::optional<bool> Delete(JsonValue& root, const std::vector<PathStep>& steps) {
    if (steps.empty()) return false;  // a variable cannot be deleted
    const ParentWalk walk = WalkToParent(root, steps);
    if (!walk.ok) return std::nullopt;
    if (walk.parent == nullptr) return true;
    const PathStep& last = steps.back();
    if (walk.parent->IsObject()) {
        JsonObject& members = walk.parent->object();
        const std::string key = StepKey(last);
        members.erase(
            std::remove_if(members.begin(), members.end(), [&](const JsonMember& m) { return m.key == key; }),
            members.end());
        return true;
    }
    JsonArray& items = walk.parent->array();
    if (const auto index = StepIndex(last)) {
        if (*index < static_cast<int64_t>(items.size())) items[static_cast<size_t>(*index)] = JsonValue();
        return true;
    }
    // Reached only for named steps on an array. Deleting "length" reports false, and any other
    // name reports true.
    return !(last.name == "length");
}

// Object names come back in stored order. Arrays give "0" to "n-1", and any other value gives an
// empty list.
std::vector<std::string> EnumerateKeys(const JsonValue& value) {
    std::vector<std::string> keys;
    if (value.IsObject()) {
        keys.reserve(value.object().size());
        for (const JsonMember& member : value.object()) keys.push_back(member.key);
    } else if (value.IsArray()) {
        keys.reserve(value.array().size());
        for (size_t i = 0; i < value.array().size(); ++i) keys.push_back(std::to_string(i));
    }
    return keys;
}

// A negative start counts from the end, and start is clamped to [0, length]. count is clamped to
// what remains. Example: length 5, start -2, count 10 gives from 3 and n 2, removing the last two
// elements. The removed elements are moved out, not copied.
JsonArray Splice(JsonArray& array, int64_t start, int64_t count) {
    const auto length = static_cast<int64_t>(array.size());
    const int64_t from = start < 0 ? std::max<int64_t>(length + start, 0) : std::min(start, length);
    const int64_t n = std::min(std::max<int64_t>(count, 0), length - from);
    JsonArray removed(std::make_move_iterator(array.begin() + from),
                      std::make_move_iterator(array.begin() + from + n));
    array.erase(array.begin() + from, array.begin() + from + n);
    return removed;
}

}  // namespace data
