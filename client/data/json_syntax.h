// The pieces of the script's literal syntax that the parsers and the member paths share:
// hexadecimal digits, string escapes and identifier characters. Internal to client/data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace data::syntax {

// The value of a hexadecimal digit, -1 for any other character.
int HexDigit(char c);
// `count` hexadecimal digits of s from `at` as a number; false when s has fewer or another
// character is among them.
bool ReadHex(std::string_view s, size_t at, int count, uint32_t& value);
// U+2028 and U+2029 end a line in a script as LF does.
bool LineSeparatorAt(std::string_view s, size_t i);
// Reads the body of a script string literal from s[i] up to the unescaped `quote` (i left on it)
// or the end of s, decoding its escapes into `out`. False on a line break or an unfinished escape.
bool DecodeEscapes(std::string_view s, size_t& i, char quote, std::string& out);
// Characters that may start and continue a name; bytes of multi-byte characters count as letters.
bool IsIdentifierStart(char c);
bool IsIdentifierPart(char c);

}  // namespace data::syntax
