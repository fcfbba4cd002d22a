#include "client/http/win_http_com_request.h"

#include "platform/http_session.h"

namespace http {

struct WinHttpRequestObject::Connections {
    platform::HttpSession session;
};
WinHttpRequestObject::WinHttpRequestObject() : m_connections(std::make_unique<Connections>()) {}
WinHttpRequestObject::~WinHttpRequestObject() = default;
WinHttpRequestObject::Connections& WinHttpRequestObject::connections() { return *m_connections; }

std::string HttpRequestWinHttpCom(const std::string&, const WinHttpComOptions&) { return {}; }

}  // namespace http
