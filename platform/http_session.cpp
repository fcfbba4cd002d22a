#include "platform/http_session.h"

namespace platform {

struct HttpSession::Impl {};
HttpSession::HttpSession() : m_impl(std::make_unique<Impl>()) {}
HttpSession::~HttpSession() = default;
HttpResponse HttpSession::Perform(const HttpRequest&) { return {.failure = HttpFailure::kSetup}; }
void HttpSession::CloseConnections() {}
HttpSession& HttpSession::ForThisThread() {
    thread_local HttpSession session;
    return session;
}

}  // namespace platform
