// The retry of empty reads, on an injected clock.
#include "client/exchanges/read_retries.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <vector>

#include "client/exchanges/exchange_transport.h"
#include "platform/message_pump.h"
#include "platform/settings.h"
#include "tests/fakes/loopback_server.h"

namespace exchanges {
namespace {

// The sleeps RetryWhileEmpty asks for, on an injected clock.
class RetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved_pause = platform::GetSettings().read_retry_pause_ms;
        platform::MutableSettings().read_retry_pause_ms = 1000;
        platform::SetSleepHook([this](int64_t ms, std::stop_token) { m_sleeps.push_back(ms); });
    }
    void TearDown() override {
        platform::SetSleepHook(nullptr);
        platform::MutableSettings().read_retry_pause_ms = m_saved_pause;
    }
    std::vector<int64_t> m_sleeps;
    int m_saved_pause = 0;
};

TEST_F(RetryTest, ThreeTriesOneSecondApart) {
    struct Case {
        std::vector<std::string> answers;
        std::string result;
        size_t tries;
    };
    const Case cases[] = {
        {{"ok"}, "ok", 1},
        {{"", "", "ok"}, "ok", 3},
        {{"", "", "", "late"}, "", 3},
        {{"", "x"}, "x", 2},
    };
    for (const Case& c : cases) {
        m_sleeps.clear();
        size_t calls = 0;
        const std::string result = RetryWhileEmpty([&] { return c.answers[calls++]; });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.tries);
        EXPECT_EQ(m_sleeps, std::vector<int64_t>(c.tries - 1, 1000));
    }
}

TEST_F(RetryTest, StopEndsTheTries) {
    std::stop_source stop;
    size_t calls = 0;
    std::string result = "unset";
    platform::RunWithStopToken(stop.get_token(), [&] {
        result = RetryWhileEmpty([&] {
            ++calls;
            stop.request_stop();
            return std::string();
        });
    });
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(result, "");
    EXPECT_TRUE(m_sleeps.empty());
}

// A peer that takes the request and never answers costs one time-out per read under
// NoRetryAfterTimeOut, three without; one that closes the connection at once is tried again either
// way. Counted by the requests the peer received.
TEST_F(RetryTest, UnderNoRetryAfterTimeOutAReadThatTimedOutIsNotTriedAgain) {
    const int saved_timeout = platform::GetSettings().request_timeout_ms;
    platform::MutableSettings().request_timeout_ms = 200;  // what is checked is counted
    struct Case {
        fakes::Fault fault;
        bool once;  // under NoRetryAfterTimeOut
        size_t requests;
    };
    const Case cases[] = {
        {fakes::Fault::kStall, false, 3},
        {fakes::Fault::kStall, true, 1},
        {fakes::Fault::kCloseWithoutAnswer, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.fault)) + (c.once ? " once" : ""));
        fakes::LoopbackServer peer;
        peer.Set("/balance", {.status = 200, .body = "{}"});
        peer.SetFault("/balance", c.fault);
        const auto read = [&] { return RetryReplyWhileEmpty([&] { return ReadWinHttp(peer.url("/balance")); }); };
        ExchangeReply reply;
        if (c.once) {
            const NoRetryAfterTimeOut one_time_out;
            reply = read();
        } else {
            reply = read();
        }
        EXPECT_TRUE(reply.body.empty());
        EXPECT_EQ(peer.request_count(), c.requests);
        peer.Release();
    }
    // The scope ended: a silent peer is tried three times again.
    fakes::LoopbackServer peer;
    peer.SetFault("/balance", fakes::Fault::kStall);
    RetryReplyWhileEmpty([&] { return ReadWinHttp(peer.url("/balance")); });
    EXPECT_EQ(peer.request_count(), 3u);
    peer.Release();
    platform::MutableSettings().request_timeout_ms = saved_timeout;
}

}  // namespace
}  // namespace exchanges
