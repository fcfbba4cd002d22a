// The words of a connection that could not be made, as the transport finds each cause on this
// machine: a loopback port that refuses, a proxy whose port refuses, a proxy that refuses the
// tunnel, an address with no route, a certificate of an unknown CA, a CA file that is missing.
// Each reads differently, in Chinese, with the transport's sentence (without its duration) after.
#include "client/http/connect_failure_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/http_session.h"
#include "platform/settings.h"
#include "tests/fakes/loopback_server.h"
#include "tests/support/refusing_port.h"

namespace http {
namespace {

using platform::ConnectFailure;

TEST(ConnectFailureTextTest, TheWordsComeFirstAndTheTransportsSentenceAfterWithoutItsDuration) {
    const struct {
        ConnectFailure why;
        const char* detail;
        const char* text;
    } rows[] = {
        {ConnectFailure::kRefused,
         "Failed to connect to 127.0.0.1 port 9 after 3 ms: Couldn't connect to server",
         "连接被拒绝（Failed to connect to 127.0.0.1 port 9: Couldn't connect to server）"},
        {ConnectFailure::kTimedOut, "", "连接超时"},
        {ConnectFailure::kNameNotFound, "Could not resolve host: nowhere.invalid",
         "找不到服务器（Could not resolve host: nowhere.invalid）"},
        {ConnectFailure::kTrustFiles, "error setting certificate file",
         "无法读取证书文件（error setting certificate file）"},
        {ConnectFailure::kTls, "OpenSSL SSL_connect: SSL_ERROR_SYSCALL",
         "安全连接失败（OpenSSL SSL_connect: SSL_ERROR_SYSCALL）"},
        {ConnectFailure::kProxyUnreachable, "Could not resolve proxy: p",
         "无法连接到代理服务器（Could not resolve proxy: p）"},
        // The transport could not tell: its sentence alone, still without the duration.
        {ConnectFailure::kOther, "Send failure after 12 ms: Broken pipe", "Send failure: Broken pipe"},
        {ConnectFailure::kNone, "", ""},
        // Only "after <digits> ms" is a duration.
        {ConnectFailure::kOther, "retry after reset", "retry after reset"},
    };
    for (const auto& row : rows) EXPECT_EQ(ConnectFailureText(row.why, row.detail), row.text) << row.detail;
}

class ConnectFailureLiveTest : public ::testing::Test {
protected:
    // One GET of `url` through `proxy` ("" direct) on a fresh session.
    static platform::HttpResponse Get(const std::string& url, const std::string& proxy = {}) {
        platform::HttpRequest request;
        request.url = url;
        request.proxy = proxy;
        request.connectTimeoutMs = 10'000;
        platform::HttpSession session;
        return session.Perform(request);
    }

    fakes::TrustTestCa trust;
    fakes::LoopbackServer origin{fakes::Tls::kValid};
};

TEST_F(ConnectFailureLiveTest, EachCauseOnThisMachineReadsInItsOwnWords) {
    const vantorel::test_support::RefusingPort refusing;
    fakes::LoopbackServer unknown_ca(fakes::Tls::kUnknownCa);
    fakes::RecordingProxy refusing_proxy;
    refusing_proxy.RefuseAll(true);
    origin.Set("/x", fakes::Reply{.body = "x"});
    ASSERT_EQ(Get(origin.url("/x")).body, "x") << "the test's own CA is trusted";

    struct Case {
        const char* name;
        std::string url;
        std::string proxy;
        ConnectFailure why;
        const char* words;
    };
    const Case cases[] = {
        {"the exchange's port refuses", "https://" + refusing.address() + "/x", "", ConnectFailure::kRefused,
         kConnectionRefusedText},
        {"the proxy's port refuses", origin.url("/x"), refusing.address(), ConnectFailure::kProxyRefused,
         kProxyRefusedText},
        {"the proxy refuses the tunnel", origin.url("/x"), refusing_proxy.address(),
         ConnectFailure::kProxyRefused, kProxyRefusedText},
        {"no route to the address",
         std::string("https://") + vantorel::test_support::kUnroutableAddress + "/x", "",
         ConnectFailure::kUnreachable, kNetworkUnreachableText},
        {"a certificate of an unknown CA", unknown_ca.url("/x"), "", ConnectFailure::kCertificate,
         kCertificateRefusedText},
    };
    std::set<std::string> texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::HttpResponse response = Get(c.url, c.proxy);
        EXPECT_EQ(response.failure, platform::HttpFailure::kConnect);
        EXPECT_EQ(response.connect, c.why);
        const std::string text = ConnectFailureText(response.connect, response.detail);
        EXPECT_TRUE(text.starts_with(std::string(c.words) + "（")) << text;
        EXPECT_TRUE(text.ends_with("）")) << text;
        EXPECT_EQ(text.find(" ms"), std::string::npos) << "no duration: " << text;
        texts.insert(text.substr(0, text.find("（")));
    }
    EXPECT_EQ(texts.size(), 4u) << "four causes, four texts (the proxy's two refusals read the same)";
    EXPECT_EQ(unknown_ca.request_count(), 0u);
}

TEST_F(ConnectFailureLiveTest, AMissingCaFileIsToldAsSuch) {
    platform::MutableSettings().ca_file = "/nonexistent/vantorel-ca.pem";
    const platform::HttpResponse response = Get(origin.url("/x"));
    EXPECT_EQ(response.connect, ConnectFailure::kTrustFiles);
    EXPECT_TRUE(ConnectFailureText(response.connect, response.detail).starts_with(kCaFileUnreadableText));
    EXPECT_EQ(origin.request_count(), 0u);
}

}  // namespace
}  // namespace http
