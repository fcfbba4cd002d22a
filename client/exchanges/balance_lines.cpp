// The lines of a balance answer through simdjson's On-Demand API.
#include "client/exchanges/balance_lines.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "client/exchanges/answer_reading.h"
#include "platform/codepage.h"

namespace exchanges {
namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;
using simdjson::SUCCESS;

constexpr size_t kMaxNames = 4;

struct Walk {
    std::span<const std::string_view> path;
    std::span<const std::string_view> names;
    BalanceLineReader& reader;
    bool found = false;  // the last value at the path was an array
};

// Where a text that starts at `raw` (after its opening quote) ends: at its closing quote, or at its
// first backslash (an escape, which only the parser's unescaping reads right).
size_t PlainLength(const char* raw) {
    size_t length = 0;
    while (raw[length] != '"' && raw[length] != '\\') ++length;
    return length;
}

// A member's name: viewed in the answer where it holds no escape (every name an exchange sends),
// else unescaped.
error_code NameOf(od::field& field, std::string_view& name) {
    const char* raw = reinterpret_cast<const char*>(field.key().raw());
    const size_t length = PlainLength(raw);
    if (raw[length] == '"') {
        name = std::string_view(raw, length);
        return SUCCESS;
    }
    return field.unescaped_key().get(name);
}

// The index in `names` of a member's name, names.size() for none. A name asked for is compared
// where it lies first: nearly every name of a line is one of them.
error_code IndexOf(od::field& field, std::span<const std::string_view> names, size_t& index) {
    const char* raw = reinterpret_cast<const char*>(field.key().raw());
    for (index = 0; index < names.size(); ++index) {
        const std::string_view wanted = names[index];
        if (raw[0] == wanted[0] && std::string_view(raw, wanted.size()) == wanted && raw[wanted.size()] == '"')
            return SUCCESS;
    }
    if (raw[PlainLength(raw)] == '"') return SUCCESS;  // a plain name, not asked for
    std::string_view name;
    if (error_code error = field.unescaped_key().get(name)) return error;
    index = 0;
    while (index < names.size() && names[index] != name) ++index;
    return SUCCESS;
}

// A member's value as a line gives it: a text viewed in the answer where it holds no escape, else
// unescaped; a number read; anything else only its kind.
error_code ValueOf(od::value value, LineValue& read) {
    read = LineValue{};
    const std::string_view token = value.raw_json_token();
    const char first = token.empty() ? '\0' : token.front();
    if (first == '"') {
        read.kind = LineValue::Kind::kText;
        const size_t length = PlainLength(token.data() + 1);
        if (token[1 + length] == '"') {
            read.text = token.substr(1, length);
            return SUCCESS;
        }
        return value.get_string().get(read.text);
    }
    if (first == '-' || (first >= '0' && first <= '9')) {
        read.kind = LineValue::Kind::kNumber;
        return value.get_double().get(read.number);
    }
    read.kind = LineValue::Kind::kOther;
    return SUCCESS;
}

// Each element of the list to the reader, until it wants no more; the rest is skipped.
error_code WalkLines(od::array lines, Walk& walk) {
    walk.reader.Begin();
    bool wanted = true;
    std::array<LineValue, kMaxNames> values;
    const std::span<LineValue> line(values.data(), walk.names.size());
    for (auto item : lines) {
        od::value element;
        if (error_code error = item.get(element)) return error;
        if (!wanted) continue;
        std::fill(line.begin(), line.end(), LineValue{});
        bool passed = false;  // another coin's line
        od::object members;
        if (element.get_object().get(members) == SUCCESS) {
            for (auto member : members) {
                od::field field;
                size_t index = 0;
                if (error_code error = std::move(member).get(field)) return error;
                if (error_code error = IndexOf(field, walk.names, index)) return error;
                if (index == walk.names.size()) continue;
                if (error_code error = ValueOf(field.value(), line[index])) return error;
                if (index == 0 && !walk.reader.Wanted(line[0])) {
                    passed = true;
                    break;
                }
            }
        }
        if (!passed) wanted = walk.reader.Line(line);
    }
    return SUCCESS;
}

// The members of `object` named walk.path[depth], the last one counting.
error_code WalkMembers(od::object object, size_t depth, Walk& walk) {
    for (auto member : object) {
        od::field field;
        std::string_view name;
        if (error_code error = std::move(member).get(field)) return error;
        if (error_code error = NameOf(field, name)) return error;
        if (name != walk.path[depth]) continue;
        od::value value = field.value();
        od::json_type type;
        if (error_code error = value.type().get(type)) return error;
        walk.found = false;
        if (depth + 1 == walk.path.size()) {
            if (type != od::json_type::array) continue;
            od::array lines;
            if (error_code error = value.get_array().get(lines)) return error;
            walk.found = true;
            if (error_code error = WalkLines(lines, walk)) return error;
        } else if (type == od::json_type::object) {
            od::object inner;
            if (error_code error = value.get_object().get(inner)) return error;
            if (error_code error = WalkMembers(inner, depth + 1, walk)) return error;
        }
    }
    return SUCCESS;
}

bool WalkText(od::parser& parser, const std::string& padded, size_t length, Walk& walk, error_code& error) {
    od::document document;
    error = parser.iterate(padded.data(), length, padded.capacity()).get(document);
    if (error) return false;
    od::object root;
    if (document.get_object().get(root) != SUCCESS) return false;
    if (WalkMembers(root, 0, walk) != SUCCESS) return false;
    // Nothing may follow the root's value.
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

}  // namespace

bool ReadBalanceLines(std::string_view answer, std::initializer_list<std::string_view> path,
                      std::initializer_list<std::string_view> names, BalanceLineReader& reader) {
    if (path.size() == 0 || names.size() > kMaxNames) return false;
    thread_local od::parser parser;
    // The parser reads a padding beyond the text: the answer goes into a buffer that has it.
    thread_local std::string padded;
    const auto fill = [](std::string_view text) {
        padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
        padded.assign(text);
    };
    fill(answer);
    Walk walk{.path = {path.begin(), path.size()}, .names = {names.begin(), names.size()}, .reader = reader};
    error_code error = SUCCESS;
    bool read = WalkText(parser, padded, answer.size(), walk, error);
    if (error == simdjson::UTF8_ERROR) {
        // As JsonDocument reads such an answer: its malformed sequences replaced.
        const std::string repaired = platform::SanitizeUtf8(answer);
        fill(repaired);
        walk.found = false;
        read = WalkText(parser, padded, repaired.size(), walk, error);
    }
    return read && walk.found;
}

std::optional<double> AmountOfLine(const LineValue& value) {
    if (value.kind == LineValue::Kind::kNumber) return value.number;
    if (value.kind == LineValue::Kind::kText) return AmountOf(value.text);
    return std::nullopt;
}

}  // namespace exchanges
