// The transport of the exchange modules, against the fake exchanges: a request without its
// exchange's limits is not sent; a request the budget holds is signed again when its turn comes and
// sent by the transport itself, so Binance's symbol list loads, and an order for a pair missing
// from it goes, while the reads are at their share; Binance's documented answer that it has no such
// order is read, not told as a failed request. The budget's waits move a clock the fakes share.
#include "client/exchanges/exchange_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "client/exchanges/binance.h"
#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/order_placement.h"
#include "client/exchanges/symbol_info.h"
#include "client/http/win_http_request.h"
#include "linked_store_fixture.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/program_limits_fixture.h"

namespace exchanges {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

class TransportTest : public ::testing::Test, public fakes::FourFakeExchanges {
protected:
    TransportTest() {
        for (fakes::FakeExchange* fake : All()) fake->SetClock([this] { return now; });
        SetExchangeClock([this] { return now; });
    }
    ~TransportTest() override {
        SetExchangeClock(nullptr);
        for (fakes::FakeExchange* fake : All()) fake->SetClock(nullptr);
    }
    // Binance's read share of this minute spent by 270 account reads of the linked account.
    void SpendBinancesReadShare() {
        const ExchangeAccount account = LinkedAccount();
        for (int i = 0; i < 270; ++i) ASSERT_TRUE(QueryCoinBalance(account, {"btc", "usdt"}).readable());
        ASSERT_EQ(waited, 0);
    }

    // In the middle of a minute, so the share lasts until its end.
    system_clock::time_point now = system_clock::time_point(seconds(1'699'999'990));
    int64_t waited = 0;
    LinkedStore store{vantorel::kBinanceName};
    // The budget's waits move the clock.
    fakes::ProgramLimits limits{[this] { return now; },
                                [this](int64_t ms) {
                                    now += milliseconds(ms);
                                    waited += ms;
                                    return true;
                                }};
    const vantorel::TradingPair pair{"btc", "usdt"};
};

// A request without its exchange's limits, or with another exchange's, is an error of its caller:
// nothing is sent, the reply says why, and stderr says so.
TEST_F(TransportTest, ARequestWithoutItsExchangesLimitsIsNotSent) {
    fakes::ServeBtcUsdtAfterAFall(binance, fakes::kBtcUsdtTerms[1]);
    ASSERT_TRUE(LoadSymbolInfo(LinkedAccount()));
    binance.ClearRequests();
    ExchangeAccount without = LinkedAccount();
    without.limits = nullptr;
    ExchangeAccount others = LinkedAccount();
    others.limits = &limits.Of(vantorel::kHuobiName);
    vantorel::TaskRecord task;
    task.bz = pair;
    for (const ExchangeAccount& account : {without, others}) {
        ::testing::internal::CaptureStderr();
        const PriceRead price = ReadTickerPrice(account, pair);
        EXPECT_EQ(price.price.failure, kNoLimitsText);
        EXPECT_EQ(QueryTickerPrice(account, pair), 0);
        const OrderOutcome order = PlaceOrderOutcome(account, "buy-limit", "0.1", "6500", task);
        EXPECT_TRUE(order.refused());
        EXPECT_EQ(order.reason, kNoLimitsText);
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(written.find("not sent"), std::string::npos) << written;
    }
    EXPECT_EQ(binance.request_count(), 0u);
}

// A signed read held for the budget waits for the next minute, is signed again then and sent once;
// the signature made before the wait would have been refused as too old.
TEST_F(TransportTest, AHeldRequestIsSignedAgainAndSentOnceWhenItsTurnComes) {
    fakes::ServeBtcUsdtAfterAFall(binance, fakes::kBtcUsdtTerms[1]);
    SpendBinancesReadShare();
    const ExchangeAccount account = LinkedAccount();
    const std::string host = platform::GetSettings().binance_host;
    int signings = 0;
    std::string first_url;
    const size_t sent_before = binance.request_count("B5");
    const ExchangeReply reply = ReadExchange(account, [&] {
        const SignedRequest request = SignRequestBinance("GET", host, "/api/v3/account", "recvWindow=5000",
                                                         "K", "S", MakeUnixTimestamp());
        if (++signings == 1) first_url = request.url;
        return ExchangeRequest{
            request.url, http::WinHttpOptions{.extraHeaders = request.headers, .proxy = BinanceProxy()}};
    });
    EXPECT_TRUE(reply.held);
    EXPECT_EQ(reply.transfer.status, 200);
    EXPECT_NE(reply.body.find("\"balances\""), std::string::npos) << reply.body;
    EXPECT_EQ(signings, 2);
    EXPECT_EQ(waited, 61'000) << "until the reads leave the own count's minute and its margin";
    EXPECT_EQ(binance.request_count("B5"), sent_before + 1) << "sent once, after its wait";
    EXPECT_EQ(binance.refusal_count(), 0u);
    // The request as it was signed before the wait is too old now.
    const std::string stale =
        http::HttpRequestWinHttp(first_url, {.extraHeaders = "X-MBX-APIKEY: K", .proxy = BinanceProxy()});
    EXPECT_NE(stale.find("-1021"), std::string::npos) << stale;
}

// While the reads are at their share, the symbol list is loaded when its turn comes (no caller sends
// it again), and so is the list an order for a pair missing from it loads first: the order goes.
TEST_F(TransportTest, BinancesSymbolListLoadsWhileTheReadsAreAtTheirShare) {
    fakes::ServeBtcUsdtAfterAFall(binance, fakes::kBtcUsdtTerms[1]);
    SpendBinancesReadShare();
    const ExchangeAccount account = LinkedAccount();
    ASSERT_TRUE(LoadSymbolInfo(account));
    EXPECT_EQ(binance.request_count("B4"), 1u);
    EXPECT_GT(waited, 0);
    EXPECT_EQ(FindPairPrecision(vantorel::kBinanceName, pair), (PairPrecision{2, 4}));

    // A pair the cached list lacks, once the list may be loaded again for it; the share spent again.
    binance.AddSymbol(fakes::FakeSymbol{"eth", "usdt", 2, 3, "0.01000000", "0.00100000"});
    now += kSymbolListMaxAge;
    waited = 0;
    SpendBinancesReadShare();
    vantorel::TaskRecord task;
    task.bz = {"eth", "usdt"};
    const OrderOutcome order = PlaceOrderOutcome(account, "buy-limit", "0.1", "300", task);
    EXPECT_TRUE(order.accepted()) << order.reason;
    EXPECT_EQ(binance.request_count("B4"), 2u);
    EXPECT_EQ(binance.request_count("B7"), 1u);
    EXPECT_GT(waited, 0);
    EXPECT_EQ(binance.refusal_count(), 0u);
}

// Binance answers a state read of an order it does not know with -2013 and HTTP 400, as it
// documents: the order is unknown to the exchange, and no failed request is told; another error
// answer of 400 still is.
TEST_F(TransportTest, BinancesNoSuchOrderAnswerIsReadNotToldAsAFailure) {
    fakes::ServeBtcUsdtAfterAFall(binance, fakes::kBtcUsdtTerms[1]);
    const ExchangeAccount account = LinkedAccount();
    ::testing::internal::CaptureStderr();
    const OrderState state = ReadOrderState(account, {"77", pair, "buy-limit", "0.1"});
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(state.kind, OrderState::Kind::UnknownToExchange);
    EXPECT_EQ(binance.request_count("B6"), 1u);
    EXPECT_EQ(written, "");
    EXPECT_EQ(LastExchangeFailure(account), "");

    binance.SetAnswer("B5", fakes::FakeBinance::kBadSignature, 400);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(QueryCoinBalance(account, pair).readable());
    written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("HTTP 400"), std::string::npos) << written;
    EXPECT_NE(LastExchangeFailure(account).find("HTTP 400"), std::string::npos);
}

}  // namespace
}  // namespace exchanges
