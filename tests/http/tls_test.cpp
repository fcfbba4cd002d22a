// Every routine verifies the server's certificate, whatever the caller asks.
#include <gtest/gtest.h>

#include <functional>

#include "client/http/win_http_com_request.h"
#include "client/http/win_http_request.h"
#include "client/http/win_inet_request.h"
#include "platform/settings.h"
#include "tests/fakes/loopback_server.h"

namespace http {
namespace {

using fakes::LoopbackServer;
using fakes::Tls;

using Routine = std::function<std::string(const std::string& url)>;

// The routines are built once as a function-local static, so every parameterized case runs all
// three against the same server.
const std::vector<std::pair<const char*, Routine>>& Routines() {
    static const std::vector<std::pair<const char*, Routine>> routines = {
        {"WinHttp", [](const std::string& url) { return HttpRequestWinHttp(url); }},
        {"WinInet", [](const std::string& url) { return HttpRequestWinInet(url); }},
        {"WinHttpCom", [](const std::string& url) { return HttpRequestWinHttpCom(url); }},
    };
    return routines;
}

// tls picks the certificate the loopback server presents, trustTestCa whether the test CA is
// trusted during the case, and accepted whether the body must come back.
struct TlsCase {
    const char* name;
    Tls tls;
    bool trustTestCa;
    bool accepted;
};

class TlsTest : public testing::TestWithParam<TlsCase> {};

TEST_P(TlsTest, OnlyAVerifiedServerIsAnswered) {
    const TlsCase& c = GetParam();
    LoopbackServer server(c.tls);
    server.Set("/secret", fakes::Reply{.body = "order state"});
    // The trust object exists only when the case asks for it and lasts until the end of the case.
    std::optional<fakes::TrustTestCa> trust;
    if (c.trustTestCa) trust.emplace();
    for (const auto& [name, routine] : Routines()) {
        EXPECT_EQ(routine(server.url("/secret")), c.accepted ? "order state" : "") << name;
    }
    // For a refused certificate the server must see no request at all, so the refusal has to
    // happen in the handshake, before anything is sent.
    if (!c.accepted) {
        EXPECT_EQ(server.request_count(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsTest,
                         testing::Values(TlsCase{"Valid", Tls::kValid, true, true},
                                         TlsCase{"TestCaNotTrusted", Tls::kValid, false, false},
                                         TlsCase{"UnknownCa", Tls::kUnknownCa, true, false},
                                         TlsCase{"Expired", Tls::kExpired, true, false},
                                         TlsCase{"WrongHost", Tls::kWrongHost, true, false}),
                         [](const testing::TestParamInfo<TlsCase>& info) {
                             return std::string(info.param.name);
                         });

// A refused certificate surfaces as a failed send: the body is empty and the status text is
// kWinHttpSendFailed.
TEST(TlsFailureTextTest, RefusedCertificateFailsTheSend) {
    LoopbackServer server(Tls::kExpired);
    fakes::TrustTestCa trust;
    std::string status;
    EXPECT_EQ(HttpRequestWinHttp(server.url("/"), {.statusText = &status}), "");
    EXPECT_EQ(status, kWinHttpSendFailed);
}

// The proxy records one request, yet the server behind it records none, so the host-name check
// still holds when the connection goes through a proxy.
TEST(TlsFailureTextTest, RefusedThroughAProxyToo) {
    LoopbackServer server(Tls::kWrongHost);
    fakes::RecordingProxy proxy;
    fakes::TrustTestCa trust;
    EXPECT_EQ(HttpRequestWinHttpCom(server.url("/"), {.proxy = proxy.address()}), "");
    EXPECT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace http
