// The one JSON string escaper, for code outside client/data that writes JSON by hand (order
// bodies, chart options).
#pragma once

#include <string>
#include <string_view>

namespace data {

// `text` escaped for the inside of a JSON string, as JSON.stringify writes it: quote, backslash
// and control characters, and the invisible characters json2 escapes, so no text can end the
// string or add a member.
std::string JsonEscaped(std::string_view text);

}  // namespace data
