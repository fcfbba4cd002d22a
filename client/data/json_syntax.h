// The pieces of the script's literal syntax that the parsers and the member paths share:
// hexadecimal digits, string escapes and identifier characters. Internal to client/data.
#pragma once

#include <array>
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
// Bit 1: may start a name; bit 2: may continue one. Bytes of multi-byte characters count as
// letters.
inline constexpr auto kIdentifierTable = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool letter =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
        const bool digit = c >= '0' && c <= '9';
        table[static_cast<size_t>(c)] = static_cast<uint8_t>((letter ? 1 : 0) | ((letter || digit) ? 2 : 0));
    }
    return table;
}();

// Characters that may start and continue a name (inline: a path is checked character by
// character on every read).
inline bool IsIdentifierStart(char c) { return (kIdentifierTable[static_cast<unsigned char>(c)] & 1) != 0; }
inline bool IsIdentifierPart(char c) { return (kIdentifierTable[static_cast<unsigned char>(c)] & 2) != 0; }
// One member name alone ("currency"): a path of one step, how a list's elements are read.
inline bool IsPlainName(std::string_view text) {
    if (text.empty() || !IsIdentifierStart(text.front())) return false;
    for (size_t i = 1; i < text.size(); ++i) {
        if (!IsIdentifierPart(text[i])) return false;
    }
    return true;
}

}  // namespace data::syntax
