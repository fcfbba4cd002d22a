// The pause after an exchange's rate-limit answer: which answers are limit answers on each
// exchange, the Retry-After header, the growing pause, and against the four fakes: a limit answer
// pauses that exchange's reads and orders (nothing is sent, the reads come back at once with the
// pause's reason, an order is refused unsent), the run is reported once, and the first other
// answer after the pause ends it. An order answered with a limit answer is sent once and refused.
#include "client/exchanges/request_pause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "client/exchanges/exchange_queries.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/exchange_transport.h"
#include "client/exchanges/symbol_info.h"
#include "linked_store_fixture.h"
#include "tests/support/fake_exchanges_fixture.h"

namespace {

using exchanges::kRequestPausePrefix;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// One clock for the client and the fakes, moved by the test.
class MovingClock {
public:
    MovingClock() {
        exchanges::SetExchangeClock([this] { return Now(); });
    }
    ~MovingClock() { exchanges::SetExchangeClock(nullptr); }
    system_clock::time_point Now() const { return m_start + milliseconds(m_ms.load()); }
    void Advance(milliseconds by) { m_ms += by.count(); }
    fakes::FakeClock AsFakeClock() {
        return [this] { return Now(); };
    }

private:
    const system_clock::time_point m_start = system_clock::now();
    std::atomic<int64_t> m_ms{0};
};

struct LimitRow {
    const char* exchange;
    int status;
    const char* body;
    bool limited;
};

TEST(LimitAnswerTest, TellsEachExchangesLimitAnswerFromItsOtherAnswers) {
    const LimitRow rows[] = {
        // Any exchange: 429 and Binance's IP ban, whatever the body.
        {vantorel::kHuobiName, 429, "", true},
        {vantorel::kBinanceName, 418, "<html>banned</html>", true},
        {vantorel::kOkexName, 429, "", true},
        {vantorel::kBinanceName, 200, R"({"code":-1003,"msg":"Too much request weight used"})", true},
        {vantorel::kBinanceName, 400, R"({"code": -1003, "msg": "spaced"})", true},
        {vantorel::kBinanceName, 400, R"({"code":-1022,"msg":"Signature for this request is not valid."})", false},
        {vantorel::kBinanceName, 400, R"({"code":-10030,"msg":"not the limit"})", false},
        {vantorel::kHuobiName, 200, fakes::FakeHuobi::kTooManyRequests, true},
        {vantorel::kHuobiName, 200, R"({"status":"error","err-code":"api-request-too-frequent","data":null})", true},
        // A refused signature is no limit answer, nor a message that merely mentions one.
        {vantorel::kHuobiName, 200, fakes::FakeHuobi::kSignatureRefusal, false},
        {vantorel::kHuobiName, 200,
         R"({"status":"error","err-code":"order-accountbalance-error","err-msg":"too-many-requests"})", false},
        {vantorel::kFcoinName, 200, fakes::FakeFcoin::kTooManyRequests, true},
        {vantorel::kFcoinName, 200, fakes::FakeFcoin::kInsufficientBalance, false},
        {vantorel::kFcoinName, 200, R"({"status":4290,"msg":"x"})", false},
        {vantorel::kOkexName, 200, fakes::FakeOkex::kTooManyRequests, true},
        {vantorel::kOkexName, 200, fakes::FakeOkex::kSignatureRefusal, false},
        {vantorel::kOkexName, 200, R"({"result":false,"error_code":100010})", false},
        // Another exchange's limit word is none here.
        {vantorel::kOkexName, 200, fakes::FakeBinance::kTooManyRequests, false},
        {"", 200, fakes::FakeBinance::kTooManyRequests, false},
    };
    for (const LimitRow& row : rows)
        EXPECT_EQ(exchanges::IsLimitAnswer(row.exchange, row.status, row.body), row.limited)
            << row.exchange << " " << row.status << " " << row.body;
    // A balance list is not searched for limit words.
    const std::string long_answer = "{\"code\":-1003," + std::string(2000, ' ') + "}";
    EXPECT_FALSE(exchanges::IsLimitAnswer(vantorel::kBinanceName, 200, long_answer));
}

TEST(LimitAnswerTest, ReadsRetryAfterSecondsFromTheHeaderBlock) {
    const struct {
        const char* headers;
        std::optional<int64_t> seconds;
    } rows[] = {
        {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 37\r\nContent-Type: application/json\r\n\r\n", 37},
        {"HTTP/1.1 418 I'm a teapot\r\nretry-after:120\r\n", 120},
        {"HTTP/1.1 429 x\r\nX-Retry-After: 5\r\n", std::nullopt},
        {"HTTP/1.1 429 x\r\nRetry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n", std::nullopt},
        {"HTTP/1.1 429 x\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(exchanges::RetryAfterSeconds(row.headers), row.seconds) << row.headers;
}

TEST(RequestPauseTest, GrowsFromOneSecondToAMinuteAndEndsAtTheFirstOtherAnswer) {
    MovingClock clock;
    exchanges::ResetRequestPauses();
    const char* huobi = vantorel::kHuobiName;
    int64_t expected = 1;
    for (int i = 0; i < 9; ++i) {
        const exchanges::LimitNote note = exchanges::NoteExchangeAnswer(huobi, true, std::nullopt);
        EXPECT_EQ(note.report, i == 0);
        EXPECT_EQ(note.until - clock.Now(), seconds(expected)) << i;
        // Answers to requests that were on their way meanwhile change nothing.
        EXPECT_EQ(exchanges::NoteExchangeAnswer(huobi, true, std::nullopt).until, note.until);
        clock.Advance(milliseconds(expected * 1000 - 1));
        EXPECT_TRUE(exchanges::RequestsPausedUntil(huobi));
        EXPECT_FALSE(exchanges::RequestsPausedUntil(vantorel::kOkexName));
        clock.Advance(milliseconds(1));
        EXPECT_FALSE(exchanges::RequestsPausedUntil(huobi));
        expected = std::min<int64_t>(expected * 2, exchanges::kLongestLimitPauseSeconds);
    }
    // The answer's own Retry-After wins, longer or shorter.
    EXPECT_EQ(exchanges::NoteExchangeAnswer(huobi, true, 300).until - clock.Now(), seconds(300));
    clock.Advance(seconds(300));
    EXPECT_EQ(exchanges::NoteExchangeAnswer(huobi, true, 2).until - clock.Now(), seconds(2));
    clock.Advance(seconds(2));
    exchanges::NoteExchangeAnswer(huobi, false, std::nullopt);
    // A new run starts at 1 s again; within ten minutes of the last report it is not reported.
    const exchanges::LimitNote again = exchanges::NoteExchangeAnswer(huobi, true, std::nullopt);
    EXPECT_FALSE(again.report);
    EXPECT_EQ(again.until - clock.Now(), seconds(1));
    clock.Advance(exchanges::kLimitReportQuietPeriod);
    exchanges::NoteExchangeAnswer(huobi, false, std::nullopt);
    EXPECT_TRUE(exchanges::NoteExchangeAnswer(huobi, true, std::nullopt).report);
    EXPECT_EQ(exchanges::RequestPauseReason(huobi).rfind(kRequestPausePrefix, 0), 0u);
    exchanges::ResetRequestPauses();
}

class RequestPauseFakeTest : public ::testing::TestWithParam<fakes::BtcUsdtTerms>,
                             public fakes::FourFakeExchanges {
protected:
    void SetUp() override {
        for (fakes::FakeExchange* fake : All()) fake->SetClock(clock.AsFakeClock());
        exchanges::ResetExchangeFailures();
    }
    void TearDown() override {
        exchanges::ResetExchangeFailures();
        for (fakes::FakeExchange* fake : All()) fake->SetClock(nullptr);
    }

    size_t PauseRows() {
        size_t n = 0;
        for (const auto& row : store.ErrorRows())
            if (row.at("attribute") == exchanges::kRequestPauseLogAttribute) ++n;
        return n;
    }

    MovingClock clock;
    LinkedStore store;
};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

TEST_P(RequestPauseFakeTest, LimitAnswerPausesReadsAndOrdersUntilItPassesAndIsReportedOnce) {
    const fakes::BtcUsdtTerms& terms = GetParam();
    const char* exchange = terms.exchange;
    store.Link(exchange);
    fakes::FakeExchange& fake = Fake(exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    exchanges::LoadSymbolInfo(exchange);
    exchanges::SetHuobiAccountId("K", "100009");
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
    const vantorel::TradingPair pair{"btc", "usdt"};
    const std::string balance = BalanceEndpoint(exchange);
    fake.ClearRequests();

    fake.SetRateLimited(balance, true);
    const exchanges::BalanceRead limited = exchanges::QueryCoinBalance(account, pair);
    EXPECT_FALSE(limited.readable());
    EXPECT_EQ(fake.request_count(balance), 1u) << "a limit answer is not asked again at once";
    ASSERT_TRUE(exchanges::RequestsPausedUntil(exchange));
    EXPECT_NE(exchanges::LastExchangeFailure().find(kRequestPausePrefix), std::string::npos);

    // Within the pause nothing leaves: reads come back at once with the reason, an order is refused
    // unsent.
    clock.Advance(milliseconds(500));
    const exchanges::BalanceRead turned_away = exchanges::QueryCoinBalance(account, pair);
    EXPECT_FALSE(turned_away.readable());
    EXPECT_TRUE(StartsWith(turned_away.failure, kRequestPausePrefix)) << turned_away.failure;
    EXPECT_EQ(exchanges::QueryTickerPrice(account, pair), 0);
    vantorel::TaskRecord task;
    task.bz = pair;
    const exchanges::OrderOutcome order =
        exchanges::PlaceOrderOutcome(account, "buy-limit", "0.1", "6500", task);
    EXPECT_TRUE(order.refused());
    EXPECT_TRUE(StartsWith(order.reason, kRequestPausePrefix)) << order.reason;
    EXPECT_EQ(fake.request_count(), 1u) << "only the first balance read reached the exchange";

    // The pause passes; the exchange still limits: the next pause is longer, and still one report.
    clock.Advance(milliseconds(600));
    EXPECT_FALSE(exchanges::QueryCoinBalance(account, pair).readable());
    EXPECT_EQ(fake.request_count(balance), 2u);
    clock.Advance(milliseconds(1500));
    EXPECT_FALSE(exchanges::QueryCoinBalance(account, pair).readable());
    EXPECT_EQ(fake.request_count(balance), 2u) << "the second pause lasts 2 s";
    EXPECT_EQ(PauseRows(), 1u);

    // The first other answer after the pause ends the run; a later limit answer is a new run.
    fake.SetRateLimited(balance, false);
    clock.Advance(milliseconds(600));
    const exchanges::BalanceRead read = exchanges::QueryCoinBalance(account, pair);
    ASSERT_TRUE(read.readable()) << read.failure;
    EXPECT_EQ(read.value->available, 0.5);
    EXPECT_FALSE(exchanges::RequestsPausedUntil(exchange));
    fake.SetRateLimited(balance, true);
    EXPECT_FALSE(exchanges::QueryCoinBalance(account, pair).readable());
    EXPECT_EQ(exchanges::RequestsPausedUntil(exchange).value() - clock.Now(), seconds(1));
    EXPECT_EQ(PauseRows(), 1u) << "the same trouble within ten minutes is not reported again";
}

TEST_P(RequestPauseFakeTest, OrderAnsweredByALimitAnswerIsSentOnceAndRefused) {
    const fakes::BtcUsdtTerms& terms = GetParam();
    const char* exchange = terms.exchange;
    store.Link(exchange);
    fakes::FakeExchange& fake = Fake(exchange);
    fakes::ServeBtcUsdtAfterAFall(fake, terms);
    exchanges::LoadSymbolInfo(exchange);
    exchanges::SetHuobiAccountId("K", "100009");
    fake.ClearRequests();

    fake.SetRateLimited(OrderEndpoint(exchange), true, 30);
    vantorel::TaskRecord task;
    task.bz = {"btc", "usdt"};
    const exchanges::OrderOutcome order =
        exchanges::PlaceOrderOutcome(exchanges::LinkedAccount(), "buy-limit", "0.1", "6500", task);
    // Turned away by the exchange before it was processed: a refusal, nothing booked, sent once.
    EXPECT_TRUE(order.refused()) << order.reason;
    EXPECT_EQ(fake.request_count(OrderEndpoint(exchange)), 1u);
    EXPECT_TRUE(fake.Orders().empty());
    const auto until = exchanges::RequestsPausedUntil(exchange);
    ASSERT_TRUE(until);
    EXPECT_EQ(*until - clock.Now(), seconds(30)) << "Retry-After is kept";
}

INSTANTIATE_TEST_SUITE_P(FourExchanges, RequestPauseFakeTest, ::testing::ValuesIn(fakes::kBtcUsdtTerms));

TEST(BinanceBanTest, IpBanWithRetryAfterPausesEveryBinanceRequestUntilItIsLifted) {
    MovingClock clock;
    fakes::FourFakeExchanges fakes_;
    fakes_.binance.SetClock(clock.AsFakeClock());
    LinkedStore store(vantorel::kBinanceName);
    fakes::ServeBtcUsdtAfterAFall(fakes_.binance, fakes::kBtcUsdtTerms[1]);
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
    const vantorel::TradingPair pair{"btc", "usdt"};
    fakes_.binance.QueueFault("B5", fakes::FaultStep::RefuseWithRetryAfter(fakes::FakeBinance::kIpBanned,
                                                                           fakes::FakeBinance::kIpBannedStatus, 120));
    EXPECT_FALSE(exchanges::QueryCoinBalance(account, pair).readable());
    const size_t sent = fakes_.binance.request_count();
    clock.Advance(seconds(119));
    EXPECT_EQ(exchanges::QueryTickerPrice(account, pair), 0);
    EXPECT_FALSE(exchanges::QueryCoinBalance(account, pair).readable());
    EXPECT_EQ(fakes_.binance.request_count(), sent) << "nothing is sent during the ban";
    clock.Advance(seconds(2));
    EXPECT_EQ(exchanges::QueryTickerPrice(account, pair), 6500.1234);
    EXPECT_TRUE(exchanges::QueryCoinBalance(account, pair).readable());
}

}  // namespace
