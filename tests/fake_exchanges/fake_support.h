// Helpers shared by the fake exchanges: query and form parsing, JSON text writing, the digests of
// the signature checks (OpenSSL, independent of the client's own signing code) and time texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakes::support {

using Items = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=%3A" -> raw items (name, value) as sent, nothing decoded; empty pieces skipped.
Items SplitRaw(std::string_view query);
// Percent-decoding; "+" stays "+" (the exchanges' signed texts never use it for a blank).
std::string PercentDecode(std::string_view text);
// Items with decoded names and values.
Items ParseForm(std::string_view query);
// The first value of `name` (decoded items), nullopt when absent.
std::optional<std::string> Find(const Items& items, std::string_view name);

// A JSON string literal of text (quotes included, control characters and quotes escaped).
std::string Quote(std::string_view text);

// The members of a flat JSON object as texts (strings without quotes, numbers as written); nullopt
// when the text is not a JSON object.
std::optional<std::map<std::string, std::string>> ParseFlatObject(std::string_view json);

// Digests.
std::string HmacSha256Hex(std::string_view key, std::string_view data);
std::string HmacSha256Base64(std::string_view key, std::string_view data);
std::string HmacSha1Base64(std::string_view key, std::string_view data);
std::string Md5UpperHex(std::string_view data);
std::string Base64(std::string_view bytes);
// Constant-time equality.
bool SameSecretText(std::string_view a, std::string_view b);

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

// Milliseconds since 1970 of a time point.
int64_t UnixMillis(std::chrono::system_clock::time_point time);
// "yyyy-MM-ddTHH:mm:ss" (UTC) -> time point; nullopt when malformed.
std::optional<std::chrono::system_clock::time_point> ParseIsoSeconds(std::string_view text);
// Whole decimal number of an all-digit text; nullopt otherwise.
std::optional<int64_t> ParseInteger(std::string_view text);
// A decimal text as a number (locale-free); 0 when it is none.
double ParseDecimal(std::string_view text);
// Sum of two decimal texts, as a plain decimal text.
std::string AddDecimalTexts(std::string_view a, std::string_view b);

}  // namespace fakes::support
