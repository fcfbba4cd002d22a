// Code page 936 (GBK) and Unicode conversions.
//
// Stands in for MultiByteToWideChar / WideCharToMultiByte with code page 936 and CP_UTF8.
// The programs hold text as UTF-8; these are used only where an observable result depends on
// GBK bytes (digests, byte positions, base64 of an answer) or on UTF-16 code units.
// Like the Windows converters, what cannot be converted becomes a substitute instead of failing:
// '?' for a character without a GBK form, U+FFFD for a malformed UTF-8 or GBK sequence.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 -> GBK bytes. A character GBK cannot hold becomes '?'.
std::string Utf8ToGbk(std::string_view utf8);
// GBK bytes -> UTF-8. A malformed byte sequence becomes U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 <-> UTF-16 code units (native endian). Malformed UTF-8 becomes U+FFFD;
// a lone surrogate in UTF-16 becomes U+FFFD in UTF-8.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// GBK bytes <-> UTF-16 code units.
std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view utf16);

// Appends the UTF-8 bytes of one code point. Nothing is checked: a surrogate gets its 3-byte form
// (what CESU-8 needs), so callers pass only values they mean to write.
void AppendUtf8(std::string& out, char32_t cp);

// Repairs a byte string that claims to be UTF-8: every malformed sequence becomes U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);
// True when the bytes hold no malformed sequence: SanitizeUtf8 would give them back unchanged.
bool IsSoundUtf8(std::string_view bytes);

}  // namespace platform
