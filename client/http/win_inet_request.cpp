#include "client/http/win_inet_request.h"

namespace http {

std::string HttpRequestWinInet(const std::string&, const WinInetOptions&) { return {}; }

}  // namespace http
