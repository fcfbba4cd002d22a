// The chart against the fake exchanges: each period button's code on the wire with 145 candles,
// the candles oldest first; an exchange that keeps answering nothing gives the empty chart with
// the pair's title; a refresh that fails in any way keeps the candles shown on every exchange; an
// answer without candles is a failed refresh too, whose notice gives the time of the candles shown
// (or says there are none); candles that cannot be drawn, a whole candle of 1e300 among good ones,
// and more candles than asked never change what is drawn; closing while a fetch is out sends
// nothing and ends the fetch.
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
#include "client/charts/chart_page.h"
#include "client/charts/chart_periods.h"
#include "client/store/program_state.h"
#include "platform/ui_post.h"
#include "tests/fake_exchanges/fake_exchanges.h"

namespace {

using charts::ChartFetch;
using charts::ChartRequest;
using charts::RefreshStage;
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
std::vector<fakes::FakeCandle> Candles(int count = 200) {
    std::vector<fakes::FakeCandle> list;
    for (int i = 0; i < count; ++i) {
        const std::string base = std::to_string(1000 + i);
        list.push_back({1528337700 + 900 * i, base + ".1", base + ".4", base + ".0", base + ".3", "1"});
    }
    return list;
}

// A Binance candle answer holding `candles` (whatever the limit asked).
std::string BinanceAnswer(const std::vector<fakes::FakeCandle>& candles) {
    std::string body = "[";
    for (const fakes::FakeCandle& c : candles) {
        if (body.size() > 1) body += ',';
        body += "[" + std::to_string(c.time_seconds * 1000) + ",\"" + c.open + "\",\"" + c.high + "\",\"" +
                c.low + "\",\"" + c.close + "\",\"" + c.volume + "\"]";
    }
    return body + "]";
}

// A refresh with the chart's own fetch thread, the page's scripts, the stages it told and a clock
// the test moves.
struct Refresher {
    charts::KlineFetchThread thread;
    std::vector<std::string> scripts;
    std::vector<RefreshStage> stages;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1528337700);
    charts::KlineChartRefresh refresh{
        [this](const ChartRequest& r, charts::KlineChartRefresh::FetchDone done) {
            thread.Start(r, std::move(done));
        },
        [this](const std::string& s) { scripts.push_back(s); },
        [this](RefreshStage stage, const ChartRequest&) { stages.push_back(stage); }, [this] { return now; }};

    // The option of the last drawing ("" when none).
    std::string LastOption() const {
        for (auto it = scripts.rbegin(); it != scripts.rend(); ++it)
            if (it->starts_with("tu1_chart.setOption(")) return *it;
        return {};
    }
};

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

    // Fetches `request` through the chart's fetch thread; what the UI thread gets.
    ChartFetch Fetch(const ChartRequest& request) {
        charts::KlineFetchThread thread;
        std::optional<ChartFetch> got;
        thread.Start(request, [&](ChartFetch fetch) { got = std::move(fetch); });
        EXPECT_TRUE(ui.RunUntil([&] { return got.has_value(); }));
        return got.value_or(ChartFetch{});
    }

    // Runs one refresh of `request` to its end; the stage it ended in.
    RefreshStage RefreshOnce(Refresher& r, const ChartRequest& request) {
        r.refresh.RefreshKlineChart(request);
        EXPECT_TRUE(ui.RunUntil([&] { return !r.refresh.Fetching(); }));
        return r.stages.empty() ? RefreshStage::kFetching : r.stages.back();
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
            const ChartFetch fetch = Fetch(*request);
            EXPECT_TRUE(fetch.answered);
            const KlineList& candles = fetch.candles;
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

TEST_F(ChartFetchTest, ARefreshThatFailsKeepsTheCandlesShownOnEveryExchange) {
    struct Exchange {
        const char* name;
        fakes::FakeExchange* fake;
        const char* endpoint;
        const char* cut;  // the start of a candle answer, cut off
    };
    const Exchange exchanges_[] = {
        {vantorel::kHuobiName, &huobi, "H2",
         R"({"status":"ok","ch":"market.btcusdt.kline.15min","data":[{"id":1528337700,"open":1000.1,"clo)"},
        {vantorel::kBinanceName, &binance, "B3", R"([[1528337700000,"1000.1","1000.4","10)"},
        {vantorel::kFcoinName, &fcoin, "F2", R"({"status":0,"data":[{"id":1528337700,"open":1000.1,"cl)"},
        {vantorel::kOkexName, &okex, "O2", R"([[1528337700000,"1000.1","1000.4","10)"},
    };
    struct Failure {
        const char* what;
        std::function<void(fakes::FakeExchange&, const Exchange&)> start, end;
    };
    const auto nothing = [](fakes::FakeExchange&, const Exchange&) {};
    const Failure failures[] = {
        {"error page", [](auto& f, auto& e) { f.QueueFault(e.endpoint, fakes::FaultStep::HtmlPage(502)); },
         nothing},
        {"5xx",
         [](auto& f, auto& e) {
             f.QueueFault(e.endpoint,
                          fakes::FaultStep::HttpError(503, R"({"code":-1001,"msg":"Internal error"})"));
         },
         nothing},
        {"empty", [](auto& f, auto& e) { f.SetAnswer(e.endpoint, ""); },
         [](auto& f, auto& e) { f.SetAnswer(e.endpoint, std::nullopt); }},
        {"cut answer", [](auto& f, auto& e) { f.QueueFault(e.endpoint, fakes::FaultStep::Custom(e.cut)); },
         nothing},
        {"no answer", [](auto& f, auto& e) { f.SetNoAnswer(e.endpoint, true); },
         [](auto& f, auto& e) { f.SetNoAnswer(e.endpoint, false); }},
    };
    const ChartRequest request{{"btc", "usdt"}, "", "145"};
    for (const Exchange& e : exchanges_) {
        link.state().SetAccount({e.name, "K", "S"});
        ChartRequest asked = request;
        asked.period = *charts::ChartPeriodCode(e.name, KlinePeriod::k15Min);
        Refresher r;
        ASSERT_EQ(RefreshOnce(r, asked), RefreshStage::kDrawn) << e.name;
        const std::string shown = r.LastOption();
        ASSERT_NE(shown.find("[1199.1,1199.3,1199,1199.4]"), std::string::npos)
            << e.name;  // the newest candle
        for (const Failure& f : failures) {
            SCOPED_TRACE(std::string(e.name) + ": " + f.what);
            f.start(*e.fake, e);
            const size_t scripts_before = r.scripts.size();
            EXPECT_EQ(RefreshOnce(r, asked), RefreshStage::kFailed);
            EXPECT_EQ(r.scripts.size(), scripts_before) << "the page was touched: " << r.scripts.back();
            f.end(*e.fake, e);
            // The next good refresh draws again.
            EXPECT_EQ(RefreshOnce(r, asked), RefreshStage::kDrawn);
            EXPECT_EQ(r.LastOption(), "tu1_chart.setOption(" +
                                          charts::ZoomKeptOption(shown.substr(20, shown.size() - 21)) + ")");
        }
    }
}

// One of the four exchanges: its name, fake, candle endpoint and symbol of btc/usdt.
struct ExchangeRow {
    const char* name;
    fakes::FakeExchange* fake;
    const char* endpoint;
    const char* symbol;
};

TEST_F(ChartFetchTest, AnAnswerWithoutCandlesFailsTheRefreshGoodThenEmptyThenFailedAndEmptyFirst) {
    const ExchangeRow rows[] = {{vantorel::kHuobiName, &huobi, "H2", "btcusdt"},
                                {vantorel::kBinanceName, &binance, "B3", "BTCUSDT"},
                                {vantorel::kFcoinName, &fcoin, "F2", "btcusdt"},
                                {vantorel::kOkexName, &okex, "O2", "btc_usdt"}};
    const std::string none = "刷新失败，没有可显示的K线数据";
    for (const ExchangeRow& e : rows) {
        SCOPED_TRACE(e.name);
        link.state().SetAccount({e.name, "K", "S"});
        const ChartRequest request{
            {"btc", "usdt"}, *charts::ChartPeriodCode(e.name, KlinePeriod::k15Min), "145"};
        Refresher r;
        const auto refresh_at = [&](std::chrono::minutes later) {
            r.now += later;
            return RefreshOnce(r, request);
        };

        // Empty first: the empty chart with the pair's title, and the notice says there is nothing.
        e.fake->SetCandles(e.symbol, {});
        e.fake->ClearRequests();
        EXPECT_EQ(refresh_at(std::chrono::minutes(0)), RefreshStage::kFailed);
        EXPECT_EQ(e.fake->request_count(e.endpoint), 1u);  // an answer, not one to try again
        EXPECT_EQ(r.LastOption(),
                  "tu1_chart.setOption(" + charts::BuildKlineChartOption({}, request.pair) + ")");
        EXPECT_EQ(r.refresh.FailedRefreshNotice(), none);
        EXPECT_EQ(refresh_at(std::chrono::minutes(1)), RefreshStage::kFailed);
        EXPECT_EQ(r.refresh.FailedRefreshNotice(), none);

        // Good: drawn, and stamped with the time they were.
        e.fake->SetCandles(e.symbol, Candles());
        EXPECT_EQ(refresh_at(std::chrono::minutes(1)), RefreshStage::kDrawn);
        const auto drawn_at = r.now;
        const std::string shown = r.LastOption();
        ASSERT_NE(shown.find("[1199.1,1199.3,1199,1199.4]"), std::string::npos);  // the newest candle
        const std::string from_then = "刷新失败，显示的是" + charts::LocalClockText(drawn_at) + "的数据";

        // Then empty, then failed: the page is left alone and the notice keeps the time of the
        // candles on it.
        const size_t scripts = r.scripts.size();
        e.fake->SetCandles(e.symbol, {});
        EXPECT_EQ(refresh_at(std::chrono::minutes(7)), RefreshStage::kFailed);
        EXPECT_EQ(r.refresh.FailedRefreshNotice(), from_then);
        e.fake->QueueFault(e.endpoint, fakes::FaultStep::HtmlPage(502));
        EXPECT_EQ(refresh_at(std::chrono::minutes(7)), RefreshStage::kFailed);
        EXPECT_EQ(r.refresh.FailedRefreshNotice(), from_then);
        EXPECT_EQ(refresh_at(std::chrono::minutes(7)), RefreshStage::kFailed);  // still empty
        EXPECT_EQ(r.refresh.FailedRefreshNotice(), from_then);
        EXPECT_EQ(r.scripts.size(), scripts) << r.scripts.back();
        EXPECT_NE(charts::LocalClockText(drawn_at), charts::LocalClockText(r.now));

        // Candles again: drawn at their own time.
        e.fake->SetCandles(e.symbol, Candles());
        EXPECT_EQ(refresh_at(std::chrono::minutes(7)), RefreshStage::kDrawn);
        EXPECT_EQ(r.refresh.ShownAt(), r.now);
    }
}

TEST_F(ChartFetchTest, AWholeCandleOf1e300AmongGoodOnesIsLeftOutAndSaid) {
    // Huobi, FCoin and OKEX send the prices as JSON numbers, Binance as strings.
    const ExchangeRow rows[] = {{vantorel::kHuobiName, &huobi, "H2", "btcusdt"},
                                {vantorel::kBinanceName, &binance, "B3", "BTCUSDT"},
                                {vantorel::kFcoinName, &fcoin, "F2", "btcusdt"},
                                {vantorel::kOkexName, &okex, "O2", "btc_usdt"}};
    const std::vector<fakes::FakeCandle> good = Candles(10);
    std::vector<fakes::FakeCandle> spoilt = good;
    spoilt.insert(spoilt.begin() + 6, {good[5].time_seconds + 1, "1e300", "1e300", "1e300", "1e300", "1"});
    for (const ExchangeRow& e : rows) {
        SCOPED_TRACE(e.name);
        link.state().SetAccount({e.name, "K", "S"});
        const ChartRequest request{
            {"btc", "usdt"}, *charts::ChartPeriodCode(e.name, KlinePeriod::k15Min), "145"};
        const auto drawn = [&](const std::vector<fakes::FakeCandle>& candles, std::string& said) {
            e.fake->SetCandles(e.symbol, candles);
            Refresher r;
            ::testing::internal::CaptureStderr();
            const RefreshStage stage = RefreshOnce(r, request);
            said = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(stage, RefreshStage::kDrawn);
            return r.LastOption();
        };
        std::string said_good, said_spoilt;
        const std::string expected = drawn(good, said_good);
        ASSERT_NE(expected.find("[1009.1,1009.3,1009,1009.4]"), std::string::npos) << expected;
        EXPECT_EQ(said_good, "");
        EXPECT_EQ(drawn(spoilt, said_spoilt), expected);
        EXPECT_NE(said_spoilt.find("vantorel: chart: 1 of 11 candles left out"), std::string::npos)
            << said_spoilt;
    }
}

TEST_F(ChartFetchTest, CandlesThatCannotBeDrawnAndCandlesBeyondTheCountChangeNothingDrawn) {
    link.state().SetAccount({vantorel::kBinanceName, "K", "S"});
    const ChartRequest request{{"btc", "usdt"}, "15m", "145"};
    // The option drawn when the exchange answers `body`, and what was said on stderr.
    const auto drawn = [&](const std::string& body, std::string* said = nullptr) {
        binance.SetAnswer("B3", body);
        Refresher r;
        ::testing::internal::CaptureStderr();
        const RefreshStage stage = RefreshOnce(r, request);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (said != nullptr) *said = err;
        EXPECT_EQ(stage, RefreshStage::kDrawn);
        return r.LastOption();
    };
    const std::vector<fakes::FakeCandle> good = Candles(20);
    const std::string expected = drawn(BinanceAnswer(good));
    ASSERT_NE(expected, "");

    struct Row {
        const char* what;
        std::function<void(fakes::FakeCandle&)> spoil;
    };
    const Row rows[] = {
        {"open NaN", [](auto& c) { c.open = "NaN"; }},
        {"a negative candle",
         [](auto& c) {
             for (std::string* p : {&c.open, &c.high, &c.low, &c.close}) *p = "-" + *p;
         }},
        {"close abc", [](auto& c) { c.close = "abc"; }},
        {"high 1e400", [](auto& c) { c.high = "1e400"; }},
        {"close 1e300 among normal prices", [](auto& c) { c.close = "1e300"; }},
        {"low above open", [](auto& c) { c.low = c.open + "5"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<fakes::FakeCandle> answer = good;
        fakes::FakeCandle extra = good[10];
        extra.time_seconds += 1;
        row.spoil(extra);
        answer.insert(answer.begin() + 11, extra);
        std::string said;
        EXPECT_EQ(drawn(BinanceAnswer(answer), &said), expected);
        EXPECT_NE(said.find("vantorel: chart: 1 of 21 candles left out"), std::string::npos) << said;
    }

    // An exchange that answers 10,000 candles when 145 were asked: the newest 145 are drawn.
    const std::vector<fakes::FakeCandle> many = Candles(10000);
    EXPECT_EQ(drawn(BinanceAnswer(many)),
              drawn(BinanceAnswer(std::vector<fakes::FakeCandle>(many.end() - 145, many.end()))));
}

TEST_F(ChartFetchTest, ClosingDuringAFetchEndsItAndSendsNothing) {
    link.state().SetAccount({vantorel::kOkexName, "K", "S"});
    okex.QueueFault("O2", fakes::FaultStep::Delay(10'000));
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
    // Only time shows the join did not wait for the answer, which comes 10 s after the request: the
    // bound is wide enough for a loaded machine (an idle one takes milliseconds).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    ui.RunUntil([] { return false; }, 200ms);                 // whatever was posted runs, and reaches nothing
    EXPECT_EQ(scripts.size(), before);
    EXPECT_EQ(okex.request_count("O2"), 1u);
}

}  // namespace
