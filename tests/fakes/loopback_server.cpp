#include "tests/fakes/loopback_server.h"

namespace fakes {

struct LoopbackServer::Impl {};
LoopbackServer::LoopbackServer(Tls) : m_impl(std::make_unique<Impl>()) {}
LoopbackServer::~LoopbackServer() = default;
int LoopbackServer::port() const { return 0; }
std::string LoopbackServer::host() const { return {}; }
std::string LoopbackServer::url(std::string_view) const { return {}; }
void LoopbackServer::On(const std::string&, Handler) {}
void LoopbackServer::Set(const std::string&, Reply) {}
void LoopbackServer::SetFault(const std::string&, Fault) {}
void LoopbackServer::Redirect(const std::string&, const std::string&, int) {}
void LoopbackServer::Release() {}
std::vector<RecordedRequest> LoopbackServer::requests() const { return {}; }
RecordedRequest LoopbackServer::last_request() const { return {}; }
size_t LoopbackServer::request_count() const { return 0; }
size_t LoopbackServer::connection_count() const { return 0; }
void LoopbackServer::ClearRequests() {}

bool RecordedRequest::HasHeader(std::string_view) const { return false; }
std::string RecordedRequest::Header(std::string_view) const { return {}; }
int RecordedRequest::HeaderCount(std::string_view) const { return 0; }

}  // namespace fakes
