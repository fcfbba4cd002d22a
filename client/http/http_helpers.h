// Small text, cookie, URL and header routines that the three request routines share.
//
// Texts are the program's UTF-8 strings; where a position or a length is observable it is counted
// in the bytes of the text's GBK form.
// A blank is the ASCII space or the full-width space U+3000; trimming removes blanks at both ends
// and nothing else (no tabs, CR or LF). Searches never match inside a multi-byte character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// Removes blanks (ASCII space, U+3000) at both ends.
std::string TrimBlanks(std::string_view text);

// The text's characters as UTF-16LE bytes followed by one zero code unit (two zero bytes), or
// without it when dropTerminator is true. The empty text gives no bytes at all.
std::string GbkToUtf16(std::string_view text, bool dropTerminator = false);
// UTF-16LE bytes up to the first zero code unit (or the end) as text; a character that GBK cannot
// hold becomes '?'. An odd last byte is ignored.
std::string Utf16ToGbk(std::string_view utf16le);

// The text between the first `left` at or after 1-based GBK byte position `start` (below 1: the
// beginning) and the first `right` after it; empty when either is missing. "#引号" in a marker
// stands for a double quote. ignoreCase folds ASCII letters only.
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right, int start = 0,
                        bool ignoreCase = false);

// Splits at `separator`: the empty text gives no pieces, a separator at the very end adds no empty
// last piece, empty pieces elsewhere are kept.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);

// Merges cookie lists "a=1; b=2": both arguments lose every blank (the caller's variables change),
// new items come first, old items whose name the new list lacks follow, items ending "=deleted"
// are dropped and repeats removed; the result is joined with "; " and also stored in oldCookies.
std::string MergeCookies(std::string& oldCookies, std::string& newCookies);
// The text before the first "=" (the whole item without one), trimmed.
std::string GetCookieName(std::string_view item);
// True when GetCookieName of some item equals name exactly.
bool HasCookieName(const std::vector<std::string>& items, std::string_view name);
// Keeps the first occurrence of every piece of text split at separator, joined again.
std::string RemoveDuplicateItems(std::string_view text, std::string_view separator);
// 1-based index of the first item equal to text, or -1.
int FindTextInArray(const std::vector<std::string>& items, std::string_view text);

// Header line "Name: value": the trimmed text after the first ":" (empty without a colon) and the
// trimmed text before it (empty without a colon).
std::string GetHeaderValue(std::string_view line);
std::string GetHeaderName(std::string_view line);

// The URL's host in lower case (a URL without scheme is taken as http). rootDomainOnly keeps the
// last two dot-separated labels; keepPort keeps ":port".
std::string GetUrlHost(std::string_view url, bool rootDomainOnly = false, bool keepPort = false);
// The explicit port of the URL, else 443 for https and 80 otherwise.
int32_t GetUrlPort(std::string_view url);
// The path with its query from the first "/" after the host, in the URL's own letter case; "/"
// when there is none (a query right after the host is then dropped).
std::string GetUrlPath(std::string_view url);

// COM has no meaning on this platform. The two names stay as the balanced calls the routines
// make; they only count the calling thread's nesting so tests can check the balance.
void InitializeCom();
void UninitializeCom();
// The calling thread's count of InitializeCom calls not yet undone.
int ComInitializeDepth();

// --- shared by the request routines ---

// Rewrites every "Set-Cookie", in any letter case, as "Set-Cookie".
std::string NormalizeSetCookie(std::string_view headers);
// The cookies a raw header block sets, "a=1; b=2" (empty when none), read line by line the way
// all three routines read them.
std::string ExtractResponseCookies(std::string_view normalizedHeaders);

}  // namespace http
