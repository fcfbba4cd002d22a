#include "platform/http_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/managed_thread.h"
#include "platform/settings.h"
#include "tests/fakes/loopback_server.h"

namespace platform {
namespace {

using fakes::LoopbackServer;
using fakes::Reply;

class HttpSessionTest : public testing::Test {
protected:
    void SetUp() override { server.Set("/x", Reply{.body = "x"}); }
    HttpRequest Get() const {
        HttpRequest request;
        request.url = server.url("/x");
        return request;
    }
    LoopbackServer server;
};

TEST_F(HttpSessionTest, SessionKeepsItsConnectionUntilClosed) {
    HttpSession session;
    EXPECT_EQ(session.Perform(Get()).body, "x");
    EXPECT_EQ(session.Perform(Get()).body, "x");
    EXPECT_EQ(server.connection_count(), 1u);
    session.CloseConnections();
    EXPECT_EQ(session.Perform(Get()).body, "x");
    EXPECT_EQ(server.connection_count(), 2u);
    HttpSession other;
    EXPECT_EQ(other.Perform(Get()).body, "x");
    EXPECT_EQ(server.connection_count(), 3u);
}

// A read whose thread is asked to stop ends at once (the monitors at program close), and so does a
// POST its caller marks as changing nothing (the updater's queries); a write runs to its end, so an
// order's outcome is never cut off.
TEST_F(HttpSessionTest, AStopEndsAStalledReadButNotAWrite) {
    server.Set("/stall", Reply{.body = "late"});
    server.SetFault("/stall", fakes::Fault::kStall);
    struct Case {
        const char* name;
        const char* method;
        bool cutOnStop;
        bool cut;
    };
    const Case cases[] = {
        {"a read", "GET", false, true},
        {"a query by POST", "POST", true, true},
        {"a write", "POST", false, false},  // last: the release lets later stalls pass
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> done{false};
        HttpResponse response;
        ManagedThread thread;
        thread.Start("reader", [&] {
            HttpRequest request;
            request.url = server.url("/stall");
            request.method = c.method;
            request.cutOnStop = c.cutOnStop;
            if (std::string(c.method) == "POST") request.body = std::string("amount=1");
            request.idleTimeoutMs = 60'000;
            response = HttpSession::ForThisThread().Perform(request);
            done = true;
        });
        while (server.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        thread.RequestStop();
        if (c.cut) {
            const auto asked = std::chrono::steady_clock::now();
            thread.Stop();
            EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
            EXPECT_TRUE(done.load());
            EXPECT_NE(response.failure, HttpFailure::kNone);
            EXPECT_EQ(response.detail, kStoppedDetail);
            EXPECT_EQ(response.body, "");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_FALSE(done.load()) << "an order's request must not be cut off";
            server.Release();
            thread.Stop();
            EXPECT_EQ(response.body, "late");
        }
        server.ClearRequests();
    }
}

TEST_F(HttpSessionTest, EachThreadHasItsOwnSession) {
    HttpSession* mine = &HttpSession::ForThisThread();
    HttpSession* theirs = nullptr;
    std::thread([&] { theirs = &HttpSession::ForThisThread(); }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(mine, &HttpSession::ForThisThread());
}

TEST_F(HttpSessionTest, SendsOnlyTheGivenHeaderLines) {
    // Through the recording proxy, which keeps the request head as it arrived.
    fakes::RecordingProxy proxy;
    HttpRequest request = Get();
    request.method = "POST";
    request.body = "b";
    request.headers = {"X-One: 1", "X-Empty:"};
    request.proxy = proxy.address();
    HttpResponse response = HttpSession().Perform(request);
    EXPECT_EQ(response.failure, HttpFailure::kNone);
    ASSERT_EQ(proxy.requests().size(), 1u);
    const fakes::RecordingProxy::Entry recorded = proxy.requests()[0];
    EXPECT_EQ(recorded.Header("X-One"), "1");
    EXPECT_TRUE(recorded.HasHeader("X-Empty"));
    EXPECT_EQ(recorded.Header("X-Empty"), "");
    EXPECT_EQ(recorded.Header("Content-Length"), "1");
    for (const char* absent : {"Accept", "Content-Type", "Expect", "User-Agent"}) {
        EXPECT_FALSE(recorded.HasHeader(absent)) << absent;
    }
}

TEST_F(HttpSessionTest, HeadReturnsWithoutABody) {
    HttpRequest request = Get();
    request.method = "HEAD";
    HttpResponse response = HttpSession().Perform(request);
    EXPECT_EQ(response.failure, HttpFailure::kNone);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
    EXPECT_NE(response.headers.find("Content-Length: 1\r\n"), std::string::npos);
}

// A body is collected into a buffer made for its announced length; a length no answer has (a
// terabyte) makes no buffer of that size and the cut answer is a read failure.
TEST_F(HttpSessionTest, AnAnnouncedLengthIsBelievedOnlyWithinReason) {
    const std::string large(3 * 1024 * 1024 + 7, 'b');
    server.Set("/large", Reply{.body = large});
    server.Set("/huge", Reply{.body = "abc"});
    server.SetFault("/huge", fakes::Fault::kHugeLength);
    HttpSession session;
    HttpRequest request = Get();
    request.url = server.url("/large");
    const HttpResponse whole = session.Perform(request);
    EXPECT_EQ(whole.failure, HttpFailure::kNone);
    EXPECT_EQ(whole.body, large);
    request.url = server.url("/huge");
    EXPECT_EQ(session.Perform(request).failure, HttpFailure::kRead);
}

TEST_F(HttpSessionTest, TooManyRedirectsIsNoResponse) {
    server.Redirect("/loop", "/loop");
    HttpRequest request = Get();
    request.url = server.url("/loop");
    HttpResponse response = HttpSession().Perform(request);
    EXPECT_EQ(response.failure, HttpFailure::kNoResponse);
    EXPECT_EQ(server.request_count(), 11u);
}

// Redirects: a read follows one within its scheme or up to HTTPS; a POST (an order) is never sent
// again to another address; nothing goes from HTTPS to plain HTTP, where an API key header and a
// signed query would travel in clear. The redirect itself is then the answer.
TEST(HttpSessionRedirectTest, OnlyReadsFollowAndNeverDownToPlainHttp) {
    fakes::TrustTestCa trust;
    LoopbackServer secure(fakes::Tls::kValid);
    LoopbackServer secure_target(fakes::Tls::kValid);
    LoopbackServer plain(fakes::Tls::kNone);
    secure_target.Set("/to", Reply{.body = "secure"});
    plain.Set("/to", Reply{.body = "plain"});
    plain.Set("/from", Reply{.body = "x"});
    struct Case {
        const char* name;
        LoopbackServer* from;
        LoopbackServer* to;
        const char* method;
        int status;
        int final_status;  // of the answer the caller gets
        size_t reached;    // requests that arrived at the target
    };
    const Case cases[] = {
        {"https GET to https", &secure, &secure_target, "GET", 302, 200, 1},
        {"https GET to http", &secure, &plain, "GET", 302, 302, 0},
        {"https GET to http, 307", &secure, &plain, "GET", 307, 307, 0},
        {"https POST to https, 307", &secure, &secure_target, "POST", 307, 307, 0},
        {"https POST to https, 302", &secure, &secure_target, "POST", 302, 302, 0},
        {"https POST to http, 307", &secure, &plain, "POST", 307, 307, 0},
        {"http GET to http", &plain, &plain, "GET", 302, 200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.from->Redirect("/from", c.to->url("/to"), c.status);
        c.to->ClearRequests();
        HttpRequest request;
        request.method = c.method;
        request.url = c.from->url("/from");
        request.headers = {"X-MBX-APIKEY: K"};
        if (std::string(c.method) == "POST") request.body = std::string("symbol=BTCUSDT&signature=abc");
        HttpSession session;
        const HttpResponse response = session.Perform(request);
        EXPECT_EQ(response.failure, HttpFailure::kNone) << response.detail;
        EXPECT_EQ(response.status, c.final_status);
        size_t reached = 0;
        for (const auto& r : c.to->requests())
            if (r.path == "/to") ++reached;
        EXPECT_EQ(reached, c.reached);
    }
}

// Why a connection could not be made, as the exchange modules tell it to people: the server's
// port refused, the proxy's port refused, the proxy refused the tunnel, a certificate not trusted,
// CA files that cannot be read. An answer that never came is no connection failure.
TEST(HttpSessionConnectTest, AFailedConnectionSaysWhy) {
    // Bound and never listening: refuses every connection while it lives.
    const int refusing = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string refusingAddress = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    fakes::TrustTestCa trust;
    LoopbackServer valid(fakes::Tls::kValid);
    LoopbackServer unknownCa(fakes::Tls::kUnknownCa);
    LoopbackServer silent;
    silent.Set("/x", Reply{.body = "x"});
    silent.SetFault("/x", fakes::Fault::kCloseWithoutAnswer);
    fakes::RecordingProxy refusingProxy;
    refusingProxy.RefuseAll(true);
    struct Case {
        const char* name;
        std::string url;
        std::string proxy;
        std::string caFile;  // "": the test CA
        HttpFailure failure;
        ConnectFailure connect;
    };
    const Case cases[] = {
        {"refused", "https://" + refusingAddress + "/x", "", "", HttpFailure::kConnect,
         ConnectFailure::kRefused},
        {"proxy's port refused", valid.url("/x"), refusingAddress, "", HttpFailure::kConnect,
         ConnectFailure::kProxyRefused},
        {"tunnel refused", valid.url("/x"), refusingProxy.address(), "", HttpFailure::kConnect,
         ConnectFailure::kProxyRefused},
        {"certificate", unknownCa.url("/x"), "", "", HttpFailure::kConnect, ConnectFailure::kCertificate},
        {"CA file missing", valid.url("/x"), "", "/nonexistent/ca.pem", HttpFailure::kConnect,
         ConnectFailure::kTrustFiles},
        {"no answer", silent.url("/x"), "", "", HttpFailure::kNoResponse, ConnectFailure::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MutableSettings().ca_file = c.caFile.empty() ? fakes::TestPki::Get().ca_file() : c.caFile;
        HttpRequest request;
        request.url = c.url;
        request.proxy = c.proxy;
        const HttpResponse response = HttpSession().Perform(request);
        EXPECT_EQ(response.failure, c.failure) << response.detail;
        EXPECT_EQ(response.connect, c.connect) << response.detail;
    }
    ::close(refusing);
}

}  // namespace
}  // namespace platform
