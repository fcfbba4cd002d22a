// The chart against the fake exchanges: each period button's code on the wire with 145 candles,
// the candles oldest first; an exchange that keeps answering nothing gives the empty chart with
// the pair's title; closing while a fetch is out sends nothing and ends the fetch.
#include "client/charts/chart_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "client/charts/chart_options.h"
#include "client/charts/chart_periods.h"
#include "client/store/program_state.h"
#include "platform/ui_post.h"
#include "tests/fake_exchanges/fake_exchanges.h"

namespace {

using charts::ChartRequest;
using exchanges::KlineList;
using exchanges::KlinePeriod;
using namespace std::chrono_literals;

// The UI thread of these tests: posted work waits here until the test runs it.
class UiQueue {
public:
    UiQueue() {
        platform::SetUiPoster([this](std::function<void()> work) {
            std::lock_guard lock(m_mutex);
            m_work.push_back(std::move(work));
            m_cv.notify_all();
        });
    }
    ~UiQueue() { platform::SetUiPoster(nullptr); }
    // Runs posted work until `done` holds or `limit` passes; false on time-out.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                if (!m_cv.wait_until(lock, end, [&] { return !m_work.empty(); })) return false;
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            work();
        }
        return true;
    }
    size_t Waiting() {
        std::lock_guard lock(m_mutex);
        return m_work.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_work;
};

// 200 quarter-hour candles, oldest first, each with its own prices.
std::vector<fakes::FakeCandle> Candles() {
    std::vector<fakes::FakeCandle> list;
    for (int i = 0; i < 200; ++i) {
        const std::string base = std::to_string(1000 + i);
        list.push_back({1528337700 + 900 * i, base + ".1", base + ".4", base + ".2", base + ".3", "1"});
    }
    return list;
}

class ChartFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (fakes::FakeExchange* fake :
             std::initializer_list<fakes::FakeExchange*>{&huobi, &binance, &fcoin, &okex})
            fake->AddKey("K", "S");
        scope.Use(huobi);
        scope.Use(binance);
        scope.Use(fcoin);
        scope.Use(okex);
        huobi.SetCandles("btcusdt", Candles());
        binance.SetCandles("BTCUSDT", Candles());
        fcoin.SetCandles("btcusdt", Candles());
        okex.SetCandles("btc_usdt", Candles());
    }

    // Fetches `request` through the chart's fetch thread; the candles as the UI thread gets them.
    KlineList Fetch(const ChartRequest& request) {
        charts::KlineFetchThread thread;
        std::optional<KlineList> got;
        thread.Start(request, [&](KlineList candles) { got = std::move(candles); });
        EXPECT_TRUE(ui.RunUntil([&] { return got.has_value(); }));
        return got.value_or(KlineList{});
    }

    fakes::FakeHuobi huobi;
    fakes::FakeBinance binance;
    fakes::FakeFcoin fcoin;
    fakes::FakeOkex okex;
    fakes::FakeExchangeScope scope{0};
    fakes::LinkedAccount link{"", "K", "S"};
    UiQueue ui;
};

TEST_F(ChartFetchTest, EachButtonAsksItsCodeAndGetsTheCandlesOldestFirst) {
    const KlinePeriod buttons[] = {KlinePeriod::k1Min,   KlinePeriod::k5Min,  KlinePeriod::k15Min,
                                   KlinePeriod::k30Min,  KlinePeriod::k60Min, KlinePeriod::k1Day,
                                   KlinePeriod::k1Month, KlinePeriod::k1Week, KlinePeriod::k1Year};
    struct Row {
        const char* exchange;
        fakes::FakeExchange* fake;
        const char* endpoint;
        std::vector<const char*> codes;  // by button; nullptr: disabled
        std::function<std::string(const std::string&)> target;
        size_t candles;  // FCoin takes no count: the exchange's own number
    };
    const Row rows[] = {
        {vantorel::kHuobiName,
         &huobi,
         "H2",
         {"1min", "5min", "15min", "30min", "60min", "1day", "1mon", "1week", "1year"},
         [](const std::string& c) {
             return "/market/history/kline?period=" + c + "&size=145&symbol=btcusdt";
         },
         145},
        {vantorel::kBinanceName,
         &binance,
         "B3",
         {"1m", "5m", "15m", "30m", "1h", "1d", "1M", "1w", nullptr},
         [](const std::string& c) { return "/klines?symbol=BTCUSDT&interval=" + c + "&limit=145"; },
         145},
        {vantorel::kFcoinName,
         &fcoin,
         "F2",
         {"M1", "M5", "M15", "M30", "H1", "D1", "MN", "W1", "MN"},
         [](const std::string& c) { return "/v2/market/candles/" + c + "/btcusdt"; },
         20},
        {vantorel::kOkexName,
         &okex,
         "O2",
         {"1min", "5min", "15min", "30min", "1hour", "1day", nullptr, "1week", nullptr},
         [](const std::string& c) { return "/api/v1/kline.do?size=145&symbol=btc_usdt&type=" + c; },
         145},
    };
    const std::vector<fakes::FakeCandle> served = Candles();
    for (const Row& row : rows) {
        link.state().SetAccount({row.exchange, "K", "S"});
        for (size_t b = 0; b < std::size(buttons); ++b) {
            SCOPED_TRACE(std::string(row.exchange) + " button " + std::to_string(b));
            const std::optional<ChartRequest> request =
                charts::SelectPeriodRequest(row.exchange, {"btc", "usdt"}, buttons[b], {});
            if (row.codes[b] == nullptr) {
                EXPECT_FALSE(request.has_value());
                continue;
            }
            ASSERT_TRUE(request.has_value());
            row.fake->ClearRequests();
            const KlineList candles = Fetch(*request);
            ASSERT_EQ(row.fake->request_count(row.endpoint), 1u);
            EXPECT_TRUE(row.fake->requests_of(row.endpoint)[0].target.ends_with(row.target(row.codes[b])))
                << row.fake->requests_of(row.endpoint)[0].target;
            ASSERT_EQ(candles.size(), row.candles);
            // The newest candles, oldest first (Huobi and FCoin answer newest first).
            const size_t first = served.size() - row.candles;
            EXPECT_EQ(candles.front().open, std::stod(served[first].open));
            EXPECT_EQ(candles.back().close, std::stod(served.back().close));
            EXPECT_LT(candles.front().date, candles.back().date);
        }
    }
}

TEST_F(ChartFetchTest, AnExchangeThatAnswersNothingGivesTheEmptyChartWithThePairsTitle) {
    link.state().SetAccount({vantorel::kHuobiName, "K", "S"});
    huobi.SetAnswer("H2", "");
    std::vector<std::string> scripts;
    charts::KlineFetchThread thread;
    charts::KlineChartRefresh refresh(
        [&](const ChartRequest& r, charts::KlineChartRefresh::FetchDone done) {
            thread.Start(r, std::move(done));
        },
        [&](const std::string& s) { scripts.push_back(s); });
    const ChartRequest request{{"btc", "usdt"}, "15min", "145"};
    refresh.RefreshKlineChart(request);
    ASSERT_TRUE(ui.RunUntil([&] { return !refresh.Fetching(); }));
    EXPECT_EQ(huobi.request_count("H2"), 3u);  // gave up after its tries
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[2], "tu1_chart.setOption(" + charts::BuildKlineChartOption({}, request.pair) + ")");
    EXPECT_NE(scripts[2].find(R"("title":{"show":true,"text":"btc","subtext":"usdt"})"), std::string::npos);
}

TEST_F(ChartFetchTest, ClosingDuringAFetchEndsItAndSendsNothing) {
    link.state().SetAccount({vantorel::kOkexName, "K", "S"});
    okex.QueueFault("O2", fakes::FaultStep::Delay(4000));
    std::vector<std::string> scripts;
    auto thread = std::make_unique<charts::KlineFetchThread>();
    auto refresh = std::make_unique<charts::KlineChartRefresh>(
        [&](const ChartRequest& r, charts::KlineChartRefresh::FetchDone done) {
            thread->Start(r, std::move(done));
        },
        [&](const std::string& s) { scripts.push_back(s); });
    refresh->RefreshKlineChart({{"btc", "usdt"}, "15min", "145"});
    // Wait until the request is at the exchange, then close as the window does.
    for (int i = 0; i < 400 && okex.request_count("O2") == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(okex.request_count("O2"), 1u);
    const size_t before = scripts.size();
    const auto start = std::chrono::steady_clock::now();
    refresh->Close();
    refresh.reset();
    thread.reset();  // joins: the read in flight is cut, no retry follows
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);  // before the answer would have come
    ui.RunUntil([] { return false; }, 200ms);                 // whatever was posted runs, and reaches nothing
    EXPECT_EQ(scripts.size(), before);
    EXPECT_EQ(okex.request_count("O2"), 1u);
}

}  // namespace
