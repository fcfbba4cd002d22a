#include "client/http/http_helpers.h"

namespace http {

std::string TrimBlanks(std::string_view) { return {}; }
std::string GbkToUtf16(std::string_view, bool) { return {}; }
std::string Utf16ToGbk(std::string_view) { return {}; }
std::string TextBetween(std::string_view, std::string_view, std::string_view, int, bool) { return {}; }
std::vector<std::string> SplitText(std::string_view, std::string_view) { return {}; }
std::string MergeCookies(std::string&, std::string&) { return {}; }
std::string GetCookieName(std::string_view) { return {}; }
bool HasCookieName(const std::vector<std::string>&, std::string_view) { return false; }
std::string RemoveDuplicateItems(std::string_view, std::string_view) { return {}; }
int FindTextInArray(const std::vector<std::string>&, std::string_view) { return -1; }
std::string GetHeaderValue(std::string_view) { return {}; }
std::string GetHeaderName(std::string_view) { return {}; }
std::string GetUrlHost(std::string_view, bool, bool) { return {}; }
int32_t GetUrlPort(std::string_view) { return 80; }
std::string GetUrlPath(std::string_view) { return "/"; }
void InitializeCom() {}
void UninitializeCom() {}
int ComInitializeDepth() { return 0; }
std::string NormalizeSetCookie(std::string_view headers) { return std::string(headers); }
std::string ExtractResponseCookies(std::string_view) { return {}; }

}  // namespace http
