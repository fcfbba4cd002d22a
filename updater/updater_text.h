// The updater's text routines: cutting paths and header lines, filling templates, undoing the
// escapes of server answers, percent-encoding inventory paths, and decoding the stored endpoint
// addresses.
//
// Texts are UTF-8; a search never matches inside a multi-byte character because the delimiters
// are themselves whole characters. None of these keeps state.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace updater {

// The text after the last `delimiter`; "" when there is none.
std::string TextAfterLast(std::string_view text, std::string_view delimiter);
// The text before the first `delimiter` at or after the 1-based byte position `start` (below 1
// counts as 1); "" when there is none.
std::string TextBeforeFirst(std::string_view text, std::string_view delimiter, int start = 1);

// Splits at `delimiter` (empty: ",") into exactly `n` parts when n > 0: the n-th part holds the
// rest of the text with its delimiters, missing parts are empty texts. Two delimiters in a row
// give an empty part; a delimiter at the very end gives no empty last part; "" gives no part
// (then n empty texts).
std::vector<std::string> SplitTextLimited(std::string_view text, std::string_view delimiter, int n);

// The template with each placeholder replaced, pair after pair, in the text the previous pair
// produced; every occurrence, ASCII letters matched in either case; an empty placeholder changes
// nothing.
std::string FillTemplate(std::string_view templ,
                         const std::vector<std::pair<std::string, std::string>>& pairs);

// Decodes every "%XX" (either case; a digit missing at the very end counts as 0; "%" before a
// non-hex character stays as it is). "+" stays "+". With `asText` the result is read as UTF-8,
// malformed sequences becoming U+FFFD; without, the bytes stay as decoded.
std::string UrlDecode(std::string_view text, bool asText = false);

// Decodes the escapes a server may leave in a message: the backslash escapes of a single-quoted
// script string (\uXXXX, \xXX, \n, \t, ...), then "%uXXXX" and "%XX" (each one character of that
// code). CR LF and apostrophes survive. A text whose escapes cannot be read comes back unchanged.
std::string DecodeUnicodeEscapes(std::string_view text);

// Percent-encodes the UTF-8 bytes of `text`: letters, digits, "-" and "." stay, every other byte
// becomes "%" and two upper-case hex digits.
std::string UrlEncodeKeepUnreserved(std::string_view text);

// The address a stored endpoint holds: upper-case hex of the address bytes, each XOR-masked,
// followed by nine check characters taken from the upper-case MD5 of `key`. "" when the check
// characters differ, the hex is malformed, or a decoded byte is a control character.
std::string DecodeEndpointAddress(std::string_view stored, std::string_view key);

}  // namespace updater
