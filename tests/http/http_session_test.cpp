#include "platform/http_session.h"

#include <gtest/gtest.h>

#include <thread>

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

TEST_F(HttpSessionTest, TooManyRedirectsIsNoResponse) {
    server.Redirect("/loop", "/loop");
    HttpRequest request = Get();
    request.url = server.url("/loop");
    HttpResponse response = HttpSession().Perform(request);
    EXPECT_EQ(response.failure, HttpFailure::kNoResponse);
    EXPECT_EQ(server.request_count(), 11u);
}

}  // namespace
}  // namespace platform
