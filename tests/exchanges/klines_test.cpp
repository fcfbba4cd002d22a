// Candles for the chart: the request per exchange, the order of the candles, the date texts and
// what an error answer gives.
#include "client/exchanges/klines.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "linked_store_fixture.h"
#include "tests/support/fake_exchanges_fixture.h"

namespace {

using exchanges::FetchKlines;
using exchanges::FormatKlineTime;
using exchanges::KlineCandle;
using exchanges::KlineList;
using exchanges::KlinePeriod;

// As the rows show, a ten-digit stamp is read as seconds and its day keeps a leading zero
// ("6-07"), while a thirteen-digit stamp is read as milliseconds and its day has none ("6-7"); the
// month never gets a zero. China time is UTC+8, so 1528337700 (02:15 UTC) prints as 10:15. Empty
// text, letters or a decimal point give an empty date.
TEST(FormatKlineTime, WritesChinaTimeAsTheChartShowsIt) {
    struct Case {
        const char* stamp;
        const char* date;
    };
    const Case cases[] = {
        {"1528337700", "2018-6-07 10:15:00"},    // 2018-06-07 02:15:00 UTC, seconds
        {"1528337700000", "2018-6-7 10:15:00"},  // the same instant in milliseconds
        {"1528387200", "2018-6-08 00:00:00"},    // 16:00 UTC is the next day in China
        {"1528387199999", "2018-6-7 23:59:59"},
        {"1546272000123", "2019-1-1 00:00:00"},
        {"0000000000", "1970-1-01 08:00:00"},
        {"", ""},
        {"abc", ""},
        {"152833770a", ""},
        {"1528337700.5", ""},
    };
    // Streaming the stamp into the failure message makes a failing row name its input.
    for (const Case& c : cases) EXPECT_EQ(FormatKlineTime(c.stamp), c.date) << c.stamp;
}

// The expected "05:15:00" for 17:15 China time shows that under a 12-hour LC_TIME the hour is
// printed on a 12-hour clock with no AM or PM marker.
TEST(FormatKlineTime, TwelveHourLocaleKeepsTheHourWithoutMarker) {
    // setlocale returns null when the locale is not installed, so the test is skipped rather than
    // failed.
    if (!std::setlocale(LC_TIME, "en_US.UTF-8")) GTEST_SKIP() << "no 12-hour locale installed";
    setenv("LC_TIME", "en_US.UTF-8", 1);
    const char* all = getenv("LC_ALL");
    const std::string saved_all = all ? all : "";
    // LC_ALL would override LC_TIME, so it is cleared for the call and put back afterwards.
    unsetenv("LC_ALL");
    EXPECT_EQ(FormatKlineTime("1528362900"), "2018-6-07 05:15:00");  // 09:15 UTC = 17:15 in China
    // An LC_ALL that was unset, or empty, before the test stays unset.
    if (!saved_all.empty()) setenv("LC_ALL", saved_all.c_str(), 1);
    unsetenv("LC_TIME");
    // Returning LC_TIME to "C" keeps later tests on the default locale.
    std::setlocale(LC_TIME, "C");
}

// The cases are an empty list, one candle, an odd length with a middle element that stays put, and
// an even length.
TEST(ReverseKlineList, TurnsTheListRound) {
    const auto list = [](std::vector<double> opens) {
        KlineList candles;
        // Only the open differs between candles, so comparing the lists compares their order.
        for (double o : opens) candles.push_back(KlineCandle{"", o, 0, 0, 0});
        return candles;
    };
    for (const auto& [before, after] :
         std::vector<std::pair<KlineList, KlineList>>{{list({}), list({})},
                                                      {list({1}), list({1})},
                                                      {list({1, 2, 3}), list({3, 2, 1})},
                                                      {list({1, 2, 3, 4}), list({4, 3, 2, 1})}}) {
        KlineList candles = before;
        exchanges::ReverseKlineList(candles);
        EXPECT_EQ(candles, after);
    }
}

// The fixture combines the four fakes with a LinkedStore that starts with no exchange linked, so
// each test picks the exchange itself.
class KlinesTest : public ::testing::Test, public fakes::FourFakeExchanges {
protected:
    void SetUp() override {
        // Three candles, oldest first, with prices that tell the columns apart.
        const std::vector<fakes::FakeCandle> candles = {
            {1528337700, "10.1", "10.4", "10.2", "10.3", "1"},
            {1528338600, "20.1", "20.4", "20.2", "20.3", "2"},
            {1528339500, "30.1", "30.4", "30.2", "30.3", "3"},
        };
        // Each fake holds the same candles under its own symbol spelling: lower case joined for
        // Huobi and FCoin, upper case for Binance, an underscore for OKEX.
        huobi.SetCandles("btcusdt", candles);
        binance.SetCandles("BTCUSDT", candles);
        fcoin.SetCandles("btcusdt", candles);
        okex.SetCandles("btc_usdt", candles);
    }

    LinkedStore store;
};

// The linked exchange decides which fake is asked. The distinct prices show that each fake column
// lands in its own candle field, and the fetched list comes back oldest first.
TEST_F(KlinesTest, EveryExchangeGivesTheCandlesOldestFirst) {
    struct Case {
        const char* exchange;
        fakes::FakeExchange* fake;
        const char* endpoint;
        const char* period;
        // The count "145" appears as size or limit, except for FCoin, whose path carries no count.
        const char* target;  // path and query on the wire
        const char* first_date;
    };
    const Case cases[] = {
        {vantorel::kHuobiName, &huobi, "H2", "15min",
         "/market/history/kline?period=15min&size=145&symbol=btcusdt", "2018-6-07 10:15:00"},
        {vantorel::kBinanceName, &binance, "B3", "15m",
         "/api/v3/klines?symbol=BTCUSDT&interval=15m&limit=145", "2018-6-7 10:15:00"},
        {vantorel::kFcoinName, &fcoin, "F2", "M15", "/v2/market/candles/M15/btcusdt", "2018-6-07 10:15:00"},
        {vantorel::kOkexName, &okex, "O2", "15min", "/api/v1/kline.do?size=145&symbol=btc_usdt&type=15min",
         "2018-6-7 10:15:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exchange);
        // Relinking is what moves FetchKlines to the next exchange.
        store.Link(c.exchange);
        KlineList candles;
        FetchKlines(candles, {"btc", "usdt"}, c.period, "145");
        ASSERT_EQ(c.fake->request_count(c.endpoint), 1u);
        EXPECT_EQ(c.fake->requests_of(c.endpoint)[0].target, c.target);
        // A refusal count of zero means the fake accepted the request's form.
        EXPECT_EQ(c.fake->refusal_count(), 0u);
        ASSERT_EQ(candles.size(), 3u);
        EXPECT_EQ(candles[0], (KlineCandle{c.first_date, 10.1, 10.3, 10.2, 10.4}));
        EXPECT_EQ(candles[1].open, 20.1);
        EXPECT_EQ(candles[2].close, 30.3);
    }
}

// FetchKlines appends, so a candle already in the list keeps its place ahead of the fetched ones.
TEST_F(KlinesTest, CandlesAlreadyInTheListStayInFront) {
    store.Link(vantorel::kHuobiName);
    KlineList candles = {KlineCandle{"earlier", 1, 1, 1, 1}};
    FetchKlines(candles, {"btc", "usdt"}, "15min", "145");
    ASSERT_EQ(candles.size(), 4u);
    EXPECT_EQ(candles[0].date, "earlier");
    EXPECT_EQ(candles[1].open, 10.1);
    EXPECT_EQ(candles[3].open, 30.1);
}

TEST_F(KlinesTest, EveryPeriodCodeIsOneTheExchangeKnows) {
    const KlinePeriod periods[] = {KlinePeriod::k1Min,  KlinePeriod::k5Min,   KlinePeriod::k15Min,
                                   KlinePeriod::k30Min, KlinePeriod::k60Min,  KlinePeriod::k1Day,
                                   KlinePeriod::k1Week, KlinePeriod::k1Month, KlinePeriod::k1Year};
    for (const char* exchange :
         {vantorel::kHuobiName, vantorel::kBinanceName, vantorel::kFcoinName, vantorel::kOkexName}) {
        store.Link(exchange);
        for (KlinePeriod period : periods) {
            const std::string code = exchanges::KlinePeriodCode(exchange, period);
            // The checks below pin spellings that differ by exchange. They also show an empty code
            // for an unknown exchange and for a year on Binance or a month or year on OKEX.
            if (code.empty()) continue;  // no such interval on this exchange: the chart disables it
            KlineList candles;
            FetchKlines(candles, {"btc", "usdt"}, code, "145");
            EXPECT_EQ(candles.size(), 3u) << exchange << " " << code;
        }
    }
    EXPECT_EQ(exchanges::KlinePeriodCode(vantorel::kFcoinName, KlinePeriod::k15Min), "M15");
    EXPECT_EQ(exchanges::KlinePeriodCode(vantorel::kBinanceName, KlinePeriod::k60Min), "1h");
    EXPECT_EQ(exchanges::KlinePeriodCode("", KlinePeriod::k15Min), "");
    EXPECT_EQ(exchanges::KlinePeriodCode(vantorel::kBinanceName, KlinePeriod::k1Year), "");
    EXPECT_EQ(exchanges::KlinePeriodCode(vantorel::kOkexName, KlinePeriod::k1Month), "");
    EXPECT_EQ(exchanges::KlinePeriodCode(vantorel::kOkexName, KlinePeriod::k1Year), "");
}

// The unknown pair "xyz" makes the fake answer with an error object. The list stays empty, and a
// single request shows the error is not asked again.
TEST_F(KlinesTest, AnErrorObjectGivesNoCandlesAndNoSecondRequest) {
    for (const auto& [exchange, fake, endpoint] :
         std::vector<std::tuple<const char*, fakes::FakeExchange*, const char*>>{
             {vantorel::kBinanceName, &binance, "B3"},
             {vantorel::kOkexName, &okex, "O2"},
             {vantorel::kHuobiName, &huobi, "H2"}}) {
        SCOPED_TRACE(exchange);
        store.Link(exchange);
        // Clearing makes the count cover only this fetch.
        fake->ClearRequests();
        KlineList candles;
        FetchKlines(candles, {"xyz", "usdt"}, exchanges::KlinePeriodCode(exchange, KlinePeriod::k15Min),
                    "145");
        EXPECT_TRUE(candles.empty());
        EXPECT_EQ(fake->request_count(endpoint), 1u);
    }
}

TEST_F(KlinesTest, AnEmptyAnswerIsAskedAgainAndNothingIsSentWithoutALink) {
    store.Link(vantorel::kOkexName);
    // Two empty bodies are answered by asking again, so the third request brings the candles.
    okex.QueueFault("O2", fakes::FaultStep::EmptyBody());
    okex.QueueFault("O2", fakes::FaultStep::EmptyBody());
    KlineList candles;
    FetchKlines(candles, {"btc", "usdt"}, "15min", "145");
    EXPECT_EQ(candles.size(), 3u);
    EXPECT_EQ(okex.request_count("O2"), 3u);

    // With no exchange linked, no fake receives a request, and OKEX's count stays at 3.
    store.Link("");
    candles.clear();
    FetchKlines(candles, {"btc", "usdt"}, "15min", "145");
    EXPECT_TRUE(candles.empty());
    EXPECT_EQ(okex.request_count(), 3u);
    for (fakes::FakeExchange* fake :
         {static_cast<fakes::FakeExchange*>(&huobi), static_cast<fakes::FakeExchange*>(&binance),
          static_cast<fakes::FakeExchange*>(&fcoin)})
        EXPECT_EQ(fake->request_count(), 0u);
}

}  // namespace
