// Pieces the three request routines share: URL splitting and escaping, header lines with the
// add-or-replace rule of WinHttp, the wire form of texts and charset decoding. Internal to
// client/http.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/http/transfer_report.h"
#include "platform/http_session.h"

namespace http::detail {

// A URL split the way WinHttpCrackUrl split it: scheme http or https (any case), a host, an
// optional port 1..65535, a path and the query. object is the path and query as they go on the
// request line ("/" when the path is empty, which then also drops the query).
struct CrackedUrl {
    bool secure = false;
    std::string host{};  // as written; an IPv6 address keeps its brackets
    int port = 0;
    std::string object{};
};
std::optional<CrackedUrl> CrackUrl(std::string_view url);

// "http(s)://host:port" + object, with spaces, controls and non-ASCII bytes of the object
// percent-encoded (UTF-8), the form the transfer layer takes.
std::string BuildUrl(bool secure, std::string_view host, int port, std::string_view object);

// The verb of a method number: 1 POST, 2 HEAD, any other GET.
const char* RequestVerb(int method);

// The caller's header block with the browser-like defaults the WinInet and COM routines add, each
// only when the block holds its name nowhere (an exact search in letter case): Accept, Referer,
// Accept-Language, then `userAgent` as User-Agent when it is not empty, then Content-Type (only
// when `withContentType`).
std::string AddDefaultHeaders(std::string block, const std::string& url, std::string_view userAgent,
                              bool withContentType = true);

// Program text <-> the GBK bytes that travel on the wire.
std::string ToWire(std::string_view text);
std::string FromWire(std::string_view bytes);

bool ContainsIgnoreCase(std::string_view text, std::string_view needle);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

struct HeaderLine {
    std::string name{};
    std::string value{};
};
// "Name: value" with a token name; nullopt for a line that is no header (no colon, empty or
// malformed name, a stray CR or LF).
std::optional<HeaderLine> ParseHeaderLine(std::string_view line);
// Adds the header, or replaces the value of one with the same name (any letter case); an empty
// value removes it. This is what WinHttp did with each line it was given.
void SetHeader(std::vector<HeaderLine>& headers, const HeaderLine& header);
// "Name: value" lines in GBK for the transfer layer.
std::vector<std::string> ToWireLines(const std::vector<HeaderLine>& headers);

// The bytes decoded from `charset` into program text (undecodable bytes become U+FFFD); nullopt
// when the charset is unknown.
std::optional<std::string> DecodeCharset(std::string_view bytes, const std::string& charset);

// The raw head of a response without its status line (what GetAllResponseHeaders gave).
std::string HeadWithoutStatusLine(std::string_view head);

// Writes what `response` tells of how far the request got into `report` (nothing when null).
void Report(TransferReport* report, const platform::HttpResponse& response);
// A request refused before it was sent (bad URL, a header the transport refuses).
void ReportNeverSent(TransferReport* report, std::string detail);

}  // namespace http::detail
