#include "tests/fakes/loopback_server.h"

namespace fakes {

const TestPki& TestPki::Get() {
    static TestPki pki;
    return pki;
}
TestPki::TestPki() = default;
TestPki::~TestPki() = default;
const TestPki::Identity& TestPki::identity(std::string_view) const {
    static Identity none;
    return none;
}
TrustTestCa::TrustTestCa() {}
TrustTestCa::~TrustTestCa() {}

}  // namespace fakes
