// The retry of empty reads, on an injected clock: three tries the settings' pause apart, ended by a
// stop or by a reply that says a try again is no use; against a silent peer, one time-out per read
// when the account's operation asks for it.
#include "client/exchanges/read_retries.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <vector>

#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_transport.h"
#include "client/store/program_state.h"
#include "platform/message_pump.h"
#include "platform/settings.h"
#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/fakes/loopback_server.h"
#include "tests/support/program_limits_fixture.h"

namespace exchanges {
namespace {

// The sleeps RetryReplyWhileEmpty asks for, on an injected clock.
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
    static ExchangeReply Answer(std::string body) {
        ExchangeReply reply;
        reply.body = std::move(body);
        if (!reply.body.empty()) reply.transfer.stage = http::TransferStage::kAnswered;
        return reply;
    }
    std::vector<int64_t> m_sleeps;
    int m_saved_pause = 0;
    const ExchangeAccount m_account{vantorel::kHuobiName, "K", "S", {}, nullptr};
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
        const ExchangeReply result =
            RetryReplyWhileEmpty(m_account, [&] { return Answer(c.answers[calls++]); });
        EXPECT_EQ(result.body, c.result);
        EXPECT_EQ(calls, c.tries);
        EXPECT_EQ(m_sleeps, std::vector<int64_t>(c.tries - 1, 1000));
    }
}

// A reply that says the same request would fare no better ends the tries at once; a time-out does
// only while the account's operation takes one time-out per read.
TEST_F(RetryTest, AReplyThatATryAgainCannotChangeEndsTheTries) {
    struct Case {
        const char* what;
        ExchangeReply reply;
        bool once;
        size_t tries;
    };
    ExchangeReply turned_away, unconnected, timed_out, held;
    turned_away.paused = true;
    unconnected.unconnected = true;
    timed_out.timedOut = true;
    held.held = true;  // sent after its wait, and came back empty: an ordinary empty answer
    const Case cases[] = {
        {"turned away", turned_away, false, 1},
        {"unconnected", unconnected, false, 1},
        {"timed out", timed_out, false, 3},
        {"timed out, once", timed_out, true, 1},
        {"held", held, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExchangeAccount account = m_account;
        account.oneTimeOutPerRead = c.once;
        size_t calls = 0;
        RetryReplyWhileEmpty(account, [&] {
            ++calls;
            return c.reply;
        });
        EXPECT_EQ(calls, c.tries);
    }
}

TEST_F(RetryTest, StopEndsTheTries) {
    std::stop_source stop;
    size_t calls = 0;
    ExchangeReply result = Answer("unset");
    platform::RunWithStopToken(stop.get_token(), [&] {
        result = RetryReplyWhileEmpty(m_account, [&] {
            ++calls;
            stop.request_stop();
            return Answer("");
        });
    });
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(result.body, "");
    EXPECT_TRUE(m_sleeps.empty());
}

// A peer that takes the price read and never answers costs one time-out per read for an operation
// that asks for it (a flash sell), three otherwise; one that closes the connection at once is tried
// again either way. Counted by the requests the peer received.
TEST_F(RetryTest, AReadThatTimedOutIsTriedAgainUnlessTheOperationTakesOneTimeOut) {
    const int saved_timeout = platform::GetSettings().request_timeout_ms;
    // What is checked is counted; the time-out only has to outlast a TLS handshake on a loaded
    // machine under the sanitizers (200 ms did not: the read then never reached the peer).
    platform::MutableSettings().request_timeout_ms = 1500;
    fakes::FakeExchangeScope scope;
    fakes::ProgramLimits limits;
    struct Case {
        fakes::Fault fault;
        bool once;
        size_t requests;
    };
    const Case cases[] = {
        {fakes::Fault::kStall, false, 3},
        {fakes::Fault::kStall, true, 1},
        {fakes::Fault::kCloseWithoutAnswer, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.fault)) + (c.once ? " once" : ""));
        fakes::LoopbackServer peer(fakes::Tls::kValid);
        platform::MutableSettings().huobi_host = peer.host();
        peer.Set("/market/detail/merged", {.status = 200, .body = "{}"});
        peer.SetFault("/market/detail/merged", c.fault);
        ExchangeAccount account{vantorel::kHuobiName, "K", "S", {}, &limits.Of(vantorel::kHuobiName)};
        account.oneTimeOutPerRead = c.once;
        const PriceRead read = ReadTickerPrice(account, {"btc", "usdt"});
        EXPECT_FALSE(read.price.readable());
        EXPECT_EQ(peer.request_count(), c.requests);
        peer.Release();
    }
    platform::MutableSettings().request_timeout_ms = saved_timeout;
}

}  // namespace
}  // namespace exchanges
