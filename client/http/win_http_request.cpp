#include "client/http/win_http_request.h"

namespace http {

std::string HttpRequestWinHttp(const std::string&, const WinHttpOptions&) { return {}; }

}  // namespace http
