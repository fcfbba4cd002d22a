// The pauses after an exchange's rate-limit answers: which answers are limit answers on each
// exchange (its module's rules), the headers read, the pause of one endpoint group growing until an
// answer of that group, and a ban pausing every group; the end told with its date when it falls on
// another day; the back-off of failed connections keeping its cause, and what a window shows of
// either while it lasts; against the four fakes: a limited endpoint backs off while the others
// answer, the run is reported once, an order answered with a limit answer is sent once and refused;
// on Binance a 418 is its own report, a 10-day ban is kept and told as 3 days with its date, a ban
// outlives a restart through data.db, and a kept end 30 days ahead is cut and written back.
#include "client/exchanges/request_pause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_module.h"
#include "client/exchanges/exchange_queries.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/exchange_transport.h"
#include "client/exchanges/limit_pause_store.h"
#include "client/exchanges/symbol_info.h"
#include "client/store/limit_pause_store.h"
#include "linked_store_fixture.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/program_limits_fixture.h"

namespace {

using exchanges::EndpointGroup;
using exchanges::kIpBanPrefix;
using exchanges::kRequestPausePrefix;
using exchanges::LimitScope;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// The local time of a calendar date and time of day (the machine's zone, as the texts are).
system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&local));
}

// One clock for the client and the fakes, moved by the test.
class MovingClock {
public:
    explicit MovingClock(system_clock::time_point start = system_clock::now()) : m_start(start) {
        exchanges::SetExchangeClock([this] { return Now(); });
    }
    ~MovingClock() { exchanges::SetExchangeClock(nullptr); }
    system_clock::time_point Now() const { return m_start + milliseconds(m_ms.load()); }
    void Advance(milliseconds by) { m_ms += by.count(); }
    fakes::FakeClock AsFakeClock() {
        return [this] { return Now(); };
    }

private:
    const system_clock::time_point m_start;
    std::atomic<int64_t> m_ms{0};
};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

struct LimitRow {
    const char* exchange;
    int status;
    const char* body;
    LimitScope scope;
};

TEST(LimitAnswerTest, TellsEachExchangesLimitAnswerFromItsOtherAnswersAndWhatItHolds) {
    const LimitScope none = LimitScope::kNone, group = LimitScope::kGroup;
    const LimitRow rows[] = {
        // 429 on every exchange, whatever the body; Binance's IP ban.
        {vantorel::kHuobiName, 429, "", group},
        {vantorel::kFcoinName, 429, "", group},
        {vantorel::kBinanceName, 418, "<html>banned</html>", LimitScope::kBan},
        {vantorel::kBinanceName, 418, fakes::FakeBinance::kIpBanned, LimitScope::kBan},
        {vantorel::kOkexName, 429, "", group},
        {vantorel::kBinanceName, 429, "", group},
        // Binance's weight is the IP's: its limit answer holds every request.
        {vantorel::kBinanceName, 429, fakes::FakeBinance::kTooManyRequests, LimitScope::kExchange},
        {vantorel::kBinanceName, 200, R"({"code":-1003,"msg":"Too much request weight used"})",
         LimitScope::kExchange},
        {vantorel::kBinanceName, 400, R"({"code": -1003, "msg": "spaced"})", LimitScope::kExchange},
        // Too many orders: the orders' group.
        {vantorel::kBinanceName, 429, fakes::FakeBinance::kTooManyOrders, group},
        {vantorel::kBinanceName, 400, R"({"code":-1022,"msg":"Signature for this request is not valid."})",
         none},
        {vantorel::kBinanceName, 400, R"({"code":-10030,"msg":"not the limit"})", none},
        {vantorel::kHuobiName, 200, fakes::FakeHuobi::kTooManyRequests, group},
        {vantorel::kHuobiName, 200, R"({"status":"error","err-code":"api-request-too-frequent","data":null})",
         group},
        // A refused signature is no limit answer, nor a message that merely mentions one.
        {vantorel::kHuobiName, 200, fakes::FakeHuobi::kSignatureRefusal, none},
        {vantorel::kHuobiName, 200,
         R"({"status":"error","err-code":"order-accountbalance-error","err-msg":"too-many-requests"})", none},
        // Only Binance bans with 418.
        {vantorel::kHuobiName, 418, "", none},
        {vantorel::kFcoinName, 200, fakes::FakeFcoin::kTooManyRequests, group},
        {vantorel::kFcoinName, 200, fakes::FakeFcoin::kInsufficientBalance, none},
        {vantorel::kFcoinName, 200, R"({"status":4290,"msg":"x"})", none},
        {vantorel::kOkexName, 200, fakes::FakeOkex::kTooManyRequests, group},
        {vantorel::kOkexName, 200, fakes::FakeOkex::kSignatureRefusal, none},
        {vantorel::kOkexName, 200, R"({"result":false,"error_code":100010})", none},
        // Another exchange's limit word is none here.
        {vantorel::kOkexName, 200, fakes::FakeBinance::kTooManyRequests, none},
    };
    for (const LimitRow& row : rows) {
        const exchanges::ExchangeModule* module = exchanges::FindExchange(row.exchange);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->limits.limitAnswer(row.status, row.body), row.scope)
            << row.exchange << " " << row.status << " " << row.body;
    }
    // A balance list is not searched for limit words.
    const std::string long_answer = "{\"code\":-1003," + std::string(2000, ' ') + "}";
    EXPECT_EQ(exchanges::BinanceModule().limits.limitAnswer(200, long_answer), none);
}

TEST(LimitAnswerTest, ReadsNumbersFromTheHeaderBlock) {
    const struct {
        const char* headers;
        const char* name;
        std::optional<int64_t> value;
    } rows[] = {
        {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 37\r\nContent-Type: application/json\r\n\r\n",
         "retry-after", 37},
        {"HTTP/1.1 418 I'm a teapot\r\nretry-after:120\r\n", "retry-after", 120},
        {"HTTP/1.1 429 x\r\nX-Retry-After: 5\r\n", "retry-after", std::nullopt},
        {"HTTP/1.1 429 x\r\nRetry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n", "retry-after", std::nullopt},
        {"HTTP/1.1 429 x\r\n", "retry-after", std::nullopt},
        {"", "retry-after", std::nullopt},
        {"HTTP/1.1 200 OK\r\nx-mbx-used-weight: 9\r\nX-MBX-USED-WEIGHT-1M: 5872\r\n", "x-mbx-used-weight-1m",
         5872},
        {"HTTP/1.1 200 OK\r\nX-MBX-ORDER-COUNT-10S: 12\r\nX-MBX-ORDER-COUNT-1D: 40\r\n",
         "x-mbx-order-count-10s", 12},
        {"HTTP/1.1 200 OK\r\nX-MBX-ORDER-COUNT-1D: 40\r\n", "x-mbx-order-count-10s", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(exchanges::HeaderNumber(row.headers, row.name), row.value) << row.headers;
}

// --- One exchange's pauses, on the test's own clock -------------------------------------------------

class RequestPausesTest : public ::testing::Test {
protected:
    system_clock::time_point now = system_clock::now();
    exchanges::RequestPauses pauses{[this] { return now; }};

    std::optional<system_clock::duration> PausedFor(EndpointGroup group) const {
        const auto pause = pauses.PausedNow(group);
        if (!pause) return std::nullopt;
        return pause->until - now;
    }
};

TEST_F(RequestPausesTest, AGroupsPauseGrowsToAMinuteAndOnlyItsOwnAnswerEndsTheRun) {
    const EndpointGroup balance = EndpointGroup::kAccount;
    int64_t expected = 1;
    for (int i = 0; i < 9; ++i) {
        const exchanges::LimitNote note = pauses.Note(balance, LimitScope::kGroup, std::nullopt);
        EXPECT_EQ(note.report, i == 0);
        EXPECT_EQ(note.until - now, seconds(expected)) << i;
        // Answers to requests that were on their way meanwhile change nothing.
        EXPECT_EQ(pauses.Note(balance, LimitScope::kGroup, std::nullopt).until, note.until);
        // The other groups go on, and their answers end nothing.
        EXPECT_FALSE(PausedFor(EndpointGroup::kMarketData));
        EXPECT_FALSE(PausedFor(EndpointGroup::kOrders));
        pauses.Note(EndpointGroup::kMarketData, LimitScope::kNone, std::nullopt);
        now += milliseconds(expected * 1000 - 1);
        EXPECT_TRUE(PausedFor(balance));
        now += milliseconds(1);
        EXPECT_FALSE(PausedFor(balance));
        expected = std::min<int64_t>(expected * 2, exchanges::kLongestLimitPauseSeconds);
    }
    // The answer's own Retry-After wins, longer or shorter.
    EXPECT_EQ(pauses.Note(balance, LimitScope::kGroup, 300).until - now, seconds(300));
    now += seconds(300);
    EXPECT_EQ(pauses.Note(balance, LimitScope::kGroup, 2).until - now, seconds(2));
    now += seconds(2);
    // An answer of the group ends its run: the next one starts at 1 s again, and within ten minutes
    // of the last report it is the same trouble, not reported.
    pauses.Note(balance, LimitScope::kNone, std::nullopt);
    const exchanges::LimitNote again = pauses.Note(balance, LimitScope::kGroup, std::nullopt);
    EXPECT_FALSE(again.report);
    EXPECT_EQ(again.until - now, seconds(1));
    EXPECT_TRUE(StartsWith(pauses.Reason(balance), kRequestPausePrefix));
    EXPECT_EQ(pauses.Reason(EndpointGroup::kOrderQueries), "");
    // Another group limited within the quiet period: not reported either; after it, reported.
    EXPECT_FALSE(pauses.Note(EndpointGroup::kOrderQueries, LimitScope::kGroup, std::nullopt).report);
    now += exchanges::kLimitReportQuietPeriod;
    pauses.Note(balance, LimitScope::kNone, std::nullopt);
    EXPECT_TRUE(pauses.Note(balance, LimitScope::kGroup, std::nullopt).report);
}

TEST_F(RequestPausesTest, ABanPausesEveryGroupAndIsReportedWhatever429sWereReportedBefore) {
    const exchanges::LimitNote limited =
        pauses.Note(EndpointGroup::kAccount, LimitScope::kGroup, std::nullopt);
    ASSERT_TRUE(limited.report);
    now += seconds(5);
    const exchanges::LimitNote ban = pauses.Note(EndpointGroup::kMarketData, LimitScope::kBan, 120);
    EXPECT_TRUE(ban.ban);
    EXPECT_TRUE(ban.report) << "a ban within ten minutes of a 429 is told";
    for (const EndpointGroup group : {EndpointGroup::kOrders, EndpointGroup::kAccount,
                                      EndpointGroup::kOrderQueries, EndpointGroup::kMarketData}) {
        EXPECT_EQ(PausedFor(group), std::optional<system_clock::duration>(seconds(120)));
        EXPECT_TRUE(StartsWith(pauses.Reason(group), kIpBanPrefix)) << pauses.Reason(group);
    }
    // An answer of any group ends no ban; a ban of three days or more is kept for three days.
    pauses.Note(EndpointGroup::kMarketData, LimitScope::kNone, std::nullopt);
    EXPECT_TRUE(PausedFor(EndpointGroup::kOrders));
    EXPECT_FALSE(pauses.Note(EndpointGroup::kOrders, LimitScope::kBan, 120).report);
    const exchanges::LimitNote long_ban =
        pauses.Note(EndpointGroup::kOrders, LimitScope::kBan, 30 * 24 * 3600);
    EXPECT_EQ(long_ban.until - now, exchanges::kLongestPause);
    now += exchanges::kLongestPause;
    EXPECT_FALSE(PausedFor(EndpointGroup::kOrders));
}

TEST_F(RequestPausesTest, APauseOfAnEarlierRunIsRestoredCutToThreeDays) {
    const struct {
        std::optional<EndpointGroup> group;
        system_clock::duration left;
        std::optional<system_clock::duration> kept;
    } rows[] = {
        {std::nullopt, seconds(90), seconds(90)},
        {EndpointGroup::kAccount, seconds(30), seconds(30)},
        {std::nullopt, std::chrono::hours(24 * 30), exchanges::kLongestPause},
        {std::nullopt, -seconds(1), std::nullopt},
    };
    for (const auto& row : rows) {
        exchanges::RequestPauses fresh{[this] { return now; }};
        fresh.Restore({row.group, now + row.left, !row.group});
        const auto pause = fresh.PausedNow(EndpointGroup::kAccount);
        EXPECT_EQ(pause ? std::optional(pause->until - now) : std::nullopt, row.kept);
        EXPECT_EQ(fresh.PausedNow(EndpointGroup::kMarketData).has_value(), row.kept && !row.group);
    }
}

// A pause that ends on another local day is told with its date, so a ban of days never reads as
// one that is over; the time is rounded up, so it is never before the end.
TEST(PauseEndTextTest, AnEndOnAnotherDayCarriesItsDate) {
    const system_clock::time_point now = LocalTime(2018, 12, 15, 13, 53, 57);
    const struct {
        system_clock::time_point until;
        const char* text;
    } rows[] = {
        {now + seconds(1), "13:53:58"},
        {now + milliseconds(200), "13:53:58"},
        {now, "13:53:57"},
        {LocalTime(2018, 12, 15, 23, 59, 59), "23:59:59"},
        {LocalTime(2018, 12, 15, 23, 59, 59) + milliseconds(1), "12月16日00:00:00"},
        {now + exchanges::kLongestPause, "12月18日13:53:57"},
        {LocalTime(2019, 1, 2, 8, 5, 0), "1月2日08:05:00"},
        {LocalTime(2019, 12, 15, 13, 53, 58), "12月15日13:53:58"},  // a year on: the date again
    };
    for (const auto& row : rows) EXPECT_EQ(exchanges::PauseEndText(row.until, now), row.text) << row.text;
    EXPECT_EQ(exchanges::RequestPauseText(now + std::chrono::hours(24), now, true),
              "交易所已封禁本机IP至12月16日13:53:57");
    EXPECT_EQ(exchanges::RequestPauseText(now + seconds(30), now), "交易所限制请求频率，暂停至13:54:27");
}

// --- What a window shows of what holds an exchange's reads -------------------------------------------

// Connections that fail back off with their cause: every read turned away says it, the end while it
// lies ahead and none once the next try is due, minutes into the run and across midnight; the cause
// follows the last failure; a pause of the group is told over it; a connection made ends it.
TEST(ExchangeLimitsHoldTest, TheCauseStaysWithTheBackOffAndNoEndShownHasPassed) {
    system_clock::time_point now = LocalTime(2018, 12, 15, 23, 57, 0);
    exchanges::ExchangeLimits limits(vantorel::kHuobiName, exchanges::HuobiModule().limits,
                                     [&] { return now; });
    const EndpointGroup prices = EndpointGroup::kMarketData;
    EXPECT_EQ(limits.ReadHold(prices), exchanges::ShownHold{});

    limits.NoteConnection(false, platform::ConnectFailure::kProxyRefused);
    EXPECT_EQ(limits.UnreachableReason(), "无法连接到交易所（代理服务器拒绝连接），暂停至23:57:01");
    EXPECT_EQ(
        limits.ReadHold(prices),
        (exchanges::ShownHold{"无法连接到交易所（代理服务器拒绝连接），暂停至23:57:01", milliseconds(1000)}));
    // Every further failure as soon as its try is due: 1, 2, 4 ... 60 s, minutes in all.
    system_clock::time_point end = now + seconds(1);
    std::vector<std::string> told;
    for (int failure = 1; failure < 10; ++failure) {
        now = end - milliseconds(1);
        EXPECT_EQ(limits.ReadHold(prices).changesIn, milliseconds(1)) << failure;
        now = end;
        // Due: no end is shown, the cause is.
        EXPECT_EQ(limits.UnreachableReason(), "");
        EXPECT_EQ(limits.ReadHold(prices),
                  (exchanges::ShownHold{"无法连接到交易所（代理服务器拒绝连接）", {}}));
        limits.NoteConnection(false, platform::ConnectFailure::kProxyRefused);
        end = now + seconds(std::min<int64_t>(int64_t{1} << failure, 60));
        told.push_back(limits.UnreachableReason());
        EXPECT_EQ(limits.ReadHold(EndpointGroup::kAccount).reason, told.back());
    }
    EXPECT_GT(now - LocalTime(2018, 12, 15, 23, 57, 0), std::chrono::minutes(3));
    const std::string cause = "无法连接到交易所（代理服务器拒绝连接），暂停至";
    EXPECT_EQ(told.front(), cause + "23:57:03");
    // At 23:59:03 a minute's back-off ends the next day; after midnight the date goes again.
    EXPECT_EQ(told.at(6), cause + "12月16日00:00:03");
    EXPECT_EQ(told.back(), cause + "00:02:03");

    // The cause of the last failure is told.
    now = end;
    limits.NoteConnection(false, platform::ConnectFailure::kUnreachable);
    EXPECT_EQ(limits.UnreachableReason(), "无法连接到交易所（网络不可达），暂停至00:03:03");
    // A rate-limit pause of the prices is told over it; the other groups still tell the back-off.
    limits.NoteAnswer(prices, exchanges::LimitScope::kGroup, 600);
    EXPECT_EQ(
        limits.ReadHold(prices),
        (exchanges::ShownHold{exchanges::RequestPauseText(now + seconds(600), now), milliseconds(600'000)}));
    EXPECT_TRUE(
        limits.ReadHold(EndpointGroup::kAccount).reason.starts_with("无法连接到交易所（网络不可达）"));
    // A connection made ends the run.
    limits.NoteConnection(true);
    EXPECT_EQ(limits.ReadHold(EndpointGroup::kAccount), exchanges::ShownHold{});
    EXPECT_EQ(limits.UnreachableReason(), "");
    EXPECT_FALSE(limits.ReadHold(prices).reason.empty());
    // The pause that ends last is what a start tells.
    limits.NoteAnswer(EndpointGroup::kOrders, exchanges::LimitScope::kGroup, 900);
    EXPECT_EQ(
        limits.LongestPause(),
        (exchanges::ShownHold{exchanges::RequestPauseText(now + seconds(900), now), milliseconds(900'000)}));
}

TEST(ExchangeLimitsHoldTest, APauseReasonLosesItsEndOnceThePauseIsOver) {
    const struct {
        const char* reason;
        std::optional<std::string> without_end;
    } rows[] = {
        {"交易所限制请求频率，暂停至14:03:27", "交易所限制请求频率"},
        {"交易所已封禁本机IP至12月18日13:53:58", "交易所已封禁本机IP"},
        {"无法连接到交易所（连接被拒绝），暂停至14:03:27", "无法连接到交易所（连接被拒绝）"},
        {"无法连接到交易所，暂停至14:03:27", "无法连接到交易所"},
        {"无法连接到交易所：连接被拒绝", std::nullopt},
        {"交易所无应答", std::nullopt},
        {"-1003：Too many requests，暂停至", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(exchanges::PauseReasonWithoutEnd(row.reason), row.without_end) << row.reason;
}

// --- Against the fakes --------------------------------------------------------------------------------

class RequestPauseFakeTest : public ::testing::TestWithParam<fakes::BtcUsdtTerms>,
                             public fakes::FourFakeExchanges {
protected:
    void SetUp() override {
        for (fakes::FakeExchange* fake : All()) fake->SetClock(clock.AsFakeClock());
    }
    void TearDown() override {
        for (fakes::FakeExchange* fake : All()) fake->SetClock(nullptr);
    }
    // The exchange linked and serving btc_usdt, its symbol list loaded, no request counted yet.
    fakes::FakeExchange& Serve(const char* exchange) {
        store.Link(exchange);
        fakes::FakeExchange& fake = Fake(exchange);
        fakes::ServeBtcUsdtAfterAFall(fake, GetParam());
        exchanges::LoadSymbolInfo(exchanges::LinkedAccount());
        exchanges::SetHuobiAccountId("K", "100009");
        fake.ClearRequests();
        return fake;
    }

    size_t RowsOf(const char* attribute) {
        size_t n = 0;
        for (const auto& row : store.ErrorRows())
            if (row.at("attribute") == attribute) ++n;
        return n;
    }

    MovingClock clock;
    LinkedStore store;
    fakes::ProgramLimits limits;
    const vantorel::TradingPair pair{"btc", "usdt"};
};

// The exchanges that limit an endpoint group apart; Binance's reads are limited by the IP's weight
// alone, which holds every request (BinanceWeightLimitTest).
class GroupLimitFakeTest : public RequestPauseFakeTest {};
const fakes::BtcUsdtTerms kGroupLimitTerms[] = {fakes::kBtcUsdtTerms[0], fakes::kBtcUsdtTerms[2],
                                                fakes::kBtcUsdtTerms[3]};

TEST_P(GroupLimitFakeTest, ALimitedEndpointBacksOffWhileTheOthersAnswerAndIsReportedOnce) {
    const char* exchange = GetParam().exchange;
    fakes::FakeExchange& fake = Serve(exchange);
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
    const std::string balance = BalanceEndpoint(exchange);

    fake.SetRateLimited(balance, true);
    const exchanges::BalanceRead limited = exchanges::QueryCoinBalance(account, pair);
    EXPECT_FALSE(limited.readable());
    EXPECT_EQ(fake.request_count(balance), 1u) << "a limit answer is not asked again at once";
    EXPECT_NE(exchanges::LastExchangeFailure(account).find(kRequestPausePrefix), std::string::npos);

    // Within the pause the balance is not asked: the read comes back at once with the reason. The
    // price is read meanwhile, and its answer ends nothing.
    clock.Advance(milliseconds(500));
    const exchanges::BalanceRead turned_away = exchanges::QueryCoinBalance(account, pair);
    EXPECT_FALSE(turned_away.readable());
    EXPECT_TRUE(StartsWith(turned_away.failure, kRequestPausePrefix)) << turned_away.failure;
    EXPECT_EQ(exchanges::QueryTickerPrice(account, pair), 6500.1234);
    EXPECT_EQ(fake.request_count(balance), 1u);

    // A balance endpoint limited for 30 s while the price answers: its pause grows (1, 2, 4, 8,
    // 16 s), so at most 6 balance reads where a read every half second would make 60.
    for (int step = 0; step < 60; ++step) {
        exchanges::QueryTickerPrice(account, pair);
        exchanges::QueryCoinBalance(account, pair);
        clock.Advance(milliseconds(500));
    }
    EXPECT_LE(fake.request_count(balance), 6u);
    EXPECT_GE(fake.request_count(TickerEndpoint(exchange)), 60u);
    EXPECT_EQ(RowsOf(exchanges::kRequestPauseLogAttribute), 1u) << "the user is told once";

    // The exchange answers again: the first answer of the balance after the pause ends the run,
    // and a later limit answer starts again at 1 s, not reported within ten minutes.
    fake.SetRateLimited(balance, false);
    exchanges::ExchangeLimits& kept = limits.Of(exchange);
    while (kept.PausedNow(EndpointGroup::kAccount)) clock.Advance(seconds(1));
    const exchanges::BalanceRead read = exchanges::QueryCoinBalance(account, pair);
    ASSERT_TRUE(read.readable()) << read.failure;
    EXPECT_EQ(read.value->available, 0.5);
    fake.SetRateLimited(balance, true);
    EXPECT_FALSE(exchanges::QueryCoinBalance(account, pair).readable());
    EXPECT_EQ(kept.PausedNow(EndpointGroup::kAccount)->until - clock.Now(), seconds(1));
    EXPECT_EQ(RowsOf(exchanges::kRequestPauseLogAttribute), 1u);
}

TEST_P(RequestPauseFakeTest, OrderAnsweredByALimitAnswerIsSentOnceAndRefusedAndPausesTheOrdersAlone) {
    const char* exchange = GetParam().exchange;
    fakes::FakeExchange& fake = Serve(exchange);
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();

    fake.SetRateLimited(OrderEndpoint(exchange), true, 30);
    vantorel::TaskRecord task;
    task.bz = pair;
    const exchanges::OrderOutcome order =
        exchanges::PlaceOrderOutcome(account, "buy-limit", "0.1", "6500", task);
    // Turned away by the exchange before it was processed: a refusal, nothing booked, sent once.
    EXPECT_TRUE(order.refused()) << order.reason;
    EXPECT_EQ(fake.request_count(OrderEndpoint(exchange)), 1u);
    EXPECT_TRUE(fake.Orders().empty());
    const auto pause = limits.Of(exchange).PausedNow(EndpointGroup::kOrders);
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->until - clock.Now(), seconds(30)) << "Retry-After is kept";

    // The next order is refused unsent with the reason; the reads go on.
    clock.Advance(seconds(29));
    const exchanges::OrderOutcome next =
        exchanges::PlaceOrderOutcome(account, "buy-limit", "0.1", "6500", task);
    EXPECT_TRUE(next.refused());
    EXPECT_TRUE(StartsWith(next.reason, kRequestPausePrefix)) << next.reason;
    EXPECT_EQ(fake.request_count(OrderEndpoint(exchange)), 1u);
    EXPECT_TRUE(exchanges::QueryCoinBalance(account, pair).readable());
}

INSTANTIATE_TEST_SUITE_P(FourExchanges, RequestPauseFakeTest, ::testing::ValuesIn(fakes::kBtcUsdtTerms));
INSTANTIATE_TEST_SUITE_P(GroupLimits, GroupLimitFakeTest, ::testing::ValuesIn(kGroupLimitTerms));

// --- Binance's limit of the IP's weight -----------------------------------------------------------

// Binance counts the weight of every request of the IP in one minute of the clock: its answer over
// that limit (-1003 with 429) holds every group until its Retry-After, without one until the
// minute's end, also when it carries no X-MBX-USED-WEIGHT-1M that would have held them.
class BinanceWeightLimitTest : public ::testing::Test, public fakes::FourFakeExchanges {
protected:
    BinanceWeightLimitTest() {
        binance.SetClock(clock.AsFakeClock());
        fakes::ServeBtcUsdtAfterAFall(binance, fakes::kBtcUsdtTerms[1]);
        exchanges::LoadSymbolInfo(exchanges::LinkedAccount());
    }
    ~BinanceWeightLimitTest() override { binance.SetClock(nullptr); }
    // Requests of every group now: the price, the balance, an order's state; those sent.
    size_t SentOfEveryGroup(const exchanges::ExchangeAccount& account) {
        const size_t before = binance.request_count();
        exchanges::QueryTickerPrice(account, pair);
        exchanges::QueryCoinBalance(account, pair);
        exchanges::ReadOrderState(account, {"28", pair, "buy-limit", "0.1"});
        return binance.request_count() - before;
    }

    MovingClock clock;
    LinkedStore store{vantorel::kBinanceName};
    fakes::ProgramLimits limits;
    const vantorel::TradingPair pair{"btc", "usdt"};
};

TEST_F(BinanceWeightLimitTest, ItsAnswerHoldsEveryGroupUntilRetryAfterOrTheMinutesEnd) {
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
    struct Case {
        const char* what;
        int retry_after;  // -1: none
        bool bare;        // without the count headers
    };
    const Case cases[] = {{"Retry-After 7", 7, false}, {"no Retry-After", -1, false}, {"bare", -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 10 s into a minute of the clock, so its end is 50 s away.
        const int64_t into =
            std::chrono::duration_cast<milliseconds>(clock.Now().time_since_epoch()).count() % 60'000;
        clock.Advance(milliseconds(70'000 - into));
        fakes::FaultStep limit =
            fakes::FaultStep::RefuseWithRetryAfter(fakes::FakeBinance::kTooManyRequests, 429, c.retry_after);
        limit.bare = c.bare;
        binance.QueueFault("B5", limit);
        EXPECT_FALSE(exchanges::QueryCoinBalance(account, pair).readable());
        const seconds held{c.retry_after >= 0 ? c.retry_after : 50};
        for (const EndpointGroup group : {EndpointGroup::kOrders, EndpointGroup::kAccount,
                                          EndpointGroup::kOrderQueries, EndpointGroup::kMarketData}) {
            const auto pause = limits.Of(vantorel::kBinanceName).PausedNow(group);
            ASSERT_TRUE(pause) << static_cast<int>(group);
            EXPECT_EQ(pause->until - clock.Now(), held);
            EXPECT_FALSE(pause->ban);
        }
        // Nothing leaves meanwhile, an order neither.
        clock.Advance(held - seconds(1));
        EXPECT_EQ(SentOfEveryGroup(account), 0u);
        vantorel::TaskRecord task;
        task.bz = pair;
        const exchanges::OrderOutcome order =
            exchanges::PlaceOrderOutcome(account, "buy-limit", "0.1", "6500", task);
        EXPECT_TRUE(StartsWith(order.reason, kRequestPausePrefix)) << order.reason;
        EXPECT_EQ(binance.request_count("B7"), 0u);
        // Once it ends, every group goes again.
        clock.Advance(seconds(1));
        EXPECT_EQ(SentOfEveryGroup(account), 3u);
    }
}

// --- Binance's IP ban ---------------------------------------------------------------------------------

class BinanceBanTest : public ::testing::Test, public fakes::FourFakeExchanges {
protected:
    explicit BinanceBanTest(system_clock::time_point start = system_clock::now()) : clock(start) {
        binance.SetClock(clock.AsFakeClock());
        fakes::ServeBtcUsdtAfterAFall(binance, fakes::kBtcUsdtTerms[1]);
    }
    ~BinanceBanTest() override { binance.SetClock(nullptr); }

    void QueueBan(const std::string& endpoint, int seconds_left) {
        binance.QueueFault(
            endpoint, fakes::FaultStep::RefuseWithRetryAfter(
                          fakes::FakeBinance::kIpBanned, fakes::FakeBinance::kIpBannedStatus, seconds_left));
    }
    size_t RowsOf(const char* attribute) {
        size_t n = 0;
        for (const auto& row : store.ErrorRows())
            if (row.at("attribute") == attribute) ++n;
        return n;
    }

    MovingClock clock;
    LinkedStore store{vantorel::kBinanceName};
    const vantorel::TradingPair pair{"btc", "usdt"};
};

TEST_F(BinanceBanTest, ABanPausesEveryRequestUntilItIsLiftedAndIsItsOwnReport) {
    fakes::ProgramLimits limits;
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
    // A 429 first, reported; within ten minutes the ban.
    binance.QueueFault("B5",
                       fakes::FaultStep::RefuseWithRetryAfter(fakes::FakeBinance::kTooManyRequests, 429, 1));
    EXPECT_FALSE(exchanges::QueryCoinBalance(account, pair).readable());
    clock.Advance(seconds(2));
    QueueBan("B5", 120);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(exchanges::QueryCoinBalance(account, pair).readable());
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(RowsOf(exchanges::kRequestPauseLogAttribute), 1u);
    EXPECT_EQ(RowsOf(exchanges::kIpBanLogAttribute), 1u) << "the ban is its own row";
    EXPECT_NE(written.find(kIpBanPrefix), std::string::npos) << written;
    EXPECT_NE(exchanges::LastExchangeFailure(account).find(kIpBanPrefix), std::string::npos);

    const size_t sent = binance.request_count();
    clock.Advance(seconds(119));
    EXPECT_EQ(exchanges::QueryTickerPrice(account, pair), 0);
    const exchanges::BalanceRead turned_away = exchanges::QueryCoinBalance(account, pair);
    EXPECT_TRUE(StartsWith(turned_away.failure, kIpBanPrefix)) << turned_away.failure;
    EXPECT_EQ(binance.request_count(), sent) << "nothing is sent during the ban";
    clock.Advance(seconds(2));
    EXPECT_EQ(exchanges::QueryTickerPrice(account, pair), 6500.1234);
    EXPECT_TRUE(exchanges::QueryCoinBalance(account, pair).readable());
}

TEST_F(BinanceBanTest, ABanOutlivesARestartThroughDataDb) {
    exchanges::DatabasePauseStore kept(store.state().TaskDatabase());
    {
        fakes::ProgramLimits first_run(nullptr, nullptr, &kept);
        QueueBan("B1", 120);
        EXPECT_EQ(exchanges::QueryTickerPrice(exchanges::LinkedAccount(), pair), 0);
    }
    const size_t sent = binance.request_count();
    ASSERT_EQ(sent, 1u);
    // The next run: new limits over the same data.db.
    fakes::ProgramLimits second_run(nullptr, nullptr, &kept);
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
    for (int second = 0; second < 119; ++second) {
        EXPECT_EQ(exchanges::QueryTickerPrice(account, pair), 0);
        EXPECT_FALSE(exchanges::QueryCoinBalance(account, pair).readable());
        clock.Advance(seconds(1));
    }
    EXPECT_EQ(binance.request_count(), sent) << "no request to the exchange before the ban ends";
    clock.Advance(seconds(2));
    EXPECT_EQ(exchanges::QueryTickerPrice(account, pair), 6500.1234);
}

}  // namespace

namespace {

// On a clock that starts at a known local time: 2018-12-15 13:53:57.
class BinanceLongBanTest : public BinanceBanTest {
protected:
    BinanceLongBanTest() : BinanceBanTest(LocalTime(2018, 12, 15, 13, 53, 57)) {}
};

// A Retry-After of 10 days is kept as 3 days and told with the date it ends, wherever it is told:
// the read turned away, the tooltip's last failure, stderr and Error.txt (beside its error log row).
TEST_F(BinanceLongBanTest, ATenDayBanIsKeptForThreeDaysAndToldWithItsDate) {
    fakes::ProgramLimits limits;
    const exchanges::ExchangeAccount account = exchanges::LinkedAccount();
    const std::string told = "交易所已封禁本机IP至12月18日13:53:57";
    QueueBan("B5", 10 * 24 * 3600);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(exchanges::QueryCoinBalance(account, pair).readable());
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find(told), std::string::npos) << written;
    EXPECT_NE(exchanges::LastExchangeFailure(account).find(told), std::string::npos);
    ASSERT_EQ(RowsOf(exchanges::kIpBanLogAttribute), 1u);
    EXPECT_NE(store.ErrorFileText().find(told), std::string::npos);

    clock.Advance(std::chrono::hours(20));
    const size_t sent = binance.request_count();
    EXPECT_EQ(exchanges::QueryCoinBalance(account, pair).failure, told);
    EXPECT_EQ(exchanges::ReadTickerPrice(account, pair).price.failure, told);
    const auto pause = limits.Of(vantorel::kBinanceName).PausedNow(EndpointGroup::kMarketData);
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->until, LocalTime(2018, 12, 18, 13, 53, 57));
    EXPECT_EQ(binance.request_count(), sent);
}

// A kept end 30 days ahead (noted while the clock was ahead, or a data.db from such a machine) holds
// the exchange for 3 days from the first start that finds it, not from every start: the row is cut
// and written back. Two starts 40 s apart send nothing; the end of the cut pause lets requests go.
TEST_F(BinanceBanTest, AKeptEndThirtyDaysAheadIsCutToThreeDaysAndWrittenBack) {
    vantorel::Database& db = store.state().TaskDatabase();
    const auto ms = [](system_clock::time_point time) {
        return std::chrono::duration_cast<milliseconds>(time.time_since_epoch()).count();
    };
    ASSERT_TRUE(vantorel::WriteLimitPause(
        db, {vantorel::kBinanceName, "", ms(clock.Now() + std::chrono::hours(24 * 30)), true}));
    const int64_t cut = ms(clock.Now() + exchanges::kLongestPause);
    exchanges::DatabasePauseStore kept(db);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        fakes::ProgramLimits run(nullptr, nullptr, &kept);
        EXPECT_EQ(exchanges::QueryTickerPrice(exchanges::LinkedAccount(), pair), 0);
        const auto rows = vantorel::ReadLimitPauses(db, vantorel::kBinanceName);
        ASSERT_TRUE(rows);
        EXPECT_EQ(*rows, (std::vector<vantorel::LimitPauseRow>{{vantorel::kBinanceName, "", cut, true}}));
        clock.Advance(seconds(40));
    }
    EXPECT_EQ(binance.request_count(), 0u);
    clock.Advance(exchanges::kLongestPause - seconds(80));
    fakes::ProgramLimits after(nullptr, nullptr, &kept);
    EXPECT_EQ(exchanges::QueryTickerPrice(exchanges::LinkedAccount(), pair), 6500.1234);
}

}  // namespace
