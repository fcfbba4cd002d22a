#include "tests/fakes/loopback_server.h"

namespace fakes {

struct RecordingProxy::Impl {};
RecordingProxy::RecordingProxy() : m_impl(std::make_unique<Impl>()) {}
RecordingProxy::~RecordingProxy() = default;
int RecordingProxy::port() const { return 0; }
std::string RecordingProxy::address() const { return {}; }
std::vector<RecordingProxy::Entry> RecordingProxy::requests() const { return {}; }
void RecordingProxy::ClearRequests() {}
void RecordingProxy::RequireBasicAuth(const std::string&, const std::string&) {}
void RecordingProxy::RefuseAll(bool) {}
bool RecordingProxy::Entry::HasHeader(std::string_view) const { return false; }
std::string RecordingProxy::Entry::Header(std::string_view) const { return {}; }

}  // namespace fakes
