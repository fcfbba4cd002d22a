// Percent-encoding of request texts and the GBK / UTF-8 / UTF-16 conversions. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace exchanges {

// Percent-encodes every byte as "%XX" (upper-case hex). keep_unreserved keeps "-", ".", 0-9, A-Z,
// a-z; "_", "~" and "/" are encoded too. to_utf8 first takes the text as GBK and converts it to
// UTF-8. The empty text gives "".
std::string UrlEncode(std::string_view text, bool keep_unreserved = false, bool to_utf8 = false);

// GBK bytes -> UTF-8 bytes; UTF-8 bytes -> GBK bytes ('?' for what GBK cannot hold).
std::string GbkToUtf8Text(std::string_view gbk);
std::string Utf8ToGbkText(std::string_view utf8);

// Code pages understood: 936 (GBK), 65001 (UTF-8), 0 (the ANSI code page, GBK).
// A text in `code_page` -> UTF-16LE bytes ending in one zero code unit.
std::string TextToUtf16(std::string_view text, int32_t code_page = 65001);
// UTF-16LE bytes -> a text in `code_page`, up to the first zero code unit.
std::string Utf16ToText(std::string_view utf16le, int32_t code_page = 0);

}  // namespace exchanges
