// Refreshes never nest: requests during a fetch merge into one, the newest; each refresh builds
// its own option after its fetch; after Close or destruction nothing reaches the page. A fetch that
// brings no candle to draw (an answer without candles too) leaves the candles shown, and the failure
// notice gives the time they were drawn; a refresh of what is shown keeps the zoom; only drawable
// candles, at most the count asked for, reach the page.
#include "client/charts/chart_refresh.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "client/charts/chart_options.h"
#include "client/charts/chart_page.h"
#include "client/store/program_state.h"

namespace {

using charts::ChartFetch;
using charts::ChartRequest;
using charts::KlineChartRefresh;
using charts::RefreshStage;
using exchanges::KlineList;

// Fetches held open until the test finishes them; the scripts the page received; the stages told.
struct Harness {
    std::vector<ChartRequest> fetched;
    std::vector<KlineChartRefresh::FetchDone> open;
    std::vector<std::string> scripts;
    std::vector<std::pair<RefreshStage, ChartRequest>> stages;

    KlineChartRefresh::Fetch Fetch() {
        return [this](const ChartRequest& r, KlineChartRefresh::FetchDone done) {
            fetched.push_back(r);
            open.push_back(std::move(done));
        };
    }
    KlineChartRefresh::RunScript Script() {
        return [this](const std::string& s) { scripts.push_back(s); };
    }
    KlineChartRefresh::Report Report() {
        return [this](RefreshStage stage, const ChartRequest& r) { stages.emplace_back(stage, r); };
    }
    size_t Options() const {
        size_t n = 0;
        for (const std::string& s : scripts) n += s.starts_with("tu1_chart.setOption(");
        return n;
    }
};

const ChartRequest kA{{"btc", "usdt"}, "15min", "145"};
const ChartRequest kB{{"btc", "usdt"}, "1min", "145"};
const ChartRequest kC{{"eth", "usdt"}, "60min", "145"};

KlineList OneCandle() { return {{"2018-6-07 10:15:00", 1, 2, 0.5, 3}}; }

ChartFetch Answered(KlineList candles) { return {true, std::move(candles)}; }
ChartFetch NotAnswered() { return {false, {}}; }

const std::string kBanner = "document.getElementById('welcome').style.display = 'none'";

// The scripts of one drawing of `candles`.
std::vector<std::string> Drawing(const KlineList& candles, const ChartRequest& r) {
    return {kBanner, "tu1_chart.clear()",
            "tu1_chart.setOption(" + charts::BuildKlineChartOption(candles, r.pair) + ")",
            "tu1_chart.hideLoading()"};
}

TEST(KlineChartRefresh, OneRefreshFetchesThenHidesTheBannerAndDraws) {
    Harness h;
    KlineChartRefresh refresh(h.Fetch(), h.Script(), h.Report());
    refresh.RefreshKlineChart(kA);
    ASSERT_EQ(h.fetched, std::vector<ChartRequest>{kA});
    EXPECT_TRUE(h.scripts.empty());  // the page may not exist yet while the first candles come
    h.open[0](Answered(OneCandle()));
    EXPECT_EQ(h.scripts, Drawing(OneCandle(), kA));
    EXPECT_FALSE(refresh.Fetching());
    EXPECT_EQ(h.stages, (std::vector<std::pair<RefreshStage, ChartRequest>>{{RefreshStage::kFetching, kA},
                                                                            {RefreshStage::kDrawn, kA}}));
    EXPECT_EQ(refresh.Shown(), kA);
}

TEST(KlineChartRefresh, AFetchWithNoCandleToDrawKeepsTheCandlesShown) {
    // An answer without candles, and one whose every candle is left out, are as good as no answer.
    const KlineList undrawable = {{"2018-6-07 10:15:00", 0, 0, 0, 0}, {"2018-6-07 10:30:00", 2, 1, 3, 4}};
    const std::pair<const char*, ChartFetch> kinds[] = {{"no answer", NotAnswered()},
                                                        {"no candles", Answered({})},
                                                        {"only undrawable", Answered(undrawable)}};
    for (const auto& [what, failed] : kinds) {
        SCOPED_TRACE(what);
        Harness h;
        KlineChartRefresh refresh(h.Fetch(), h.Script(), h.Report());
        // Before any candles: the empty chart with the pair's title, and the failure told.
        refresh.RefreshKlineChart(kA);
        h.open[0](failed);
        EXPECT_EQ(h.scripts, Drawing({}, kA));
        EXPECT_EQ(h.stages.back(), std::make_pair(RefreshStage::kFailed, kA));
        EXPECT_EQ(refresh.Shown(), std::nullopt);

        refresh.RefreshKlineChart(kA);
        h.open[1](Answered(OneCandle()));
        const size_t drawn = h.scripts.size();
        // Now a failure, for the same period and for another: the page is left as it is.
        refresh.RefreshKlineChart(kA);
        h.open[2](failed);
        refresh.RefreshKlineChart(kB);
        h.open[3](failed);
        EXPECT_EQ(h.scripts.size(), drawn);
        EXPECT_EQ(h.stages.back(), std::make_pair(RefreshStage::kFailed, kB));
        EXPECT_EQ(refresh.Shown(), kA);
    }
}

TEST(KlineChartRefresh, TheFailureNoticeGivesTheTimeOfTheCandlesDrawn) {
    using Clock = std::chrono::system_clock;
    Clock::time_point now = Clock::from_time_t(1528337700);
    Harness h;
    KlineChartRefresh refresh(h.Fetch(), h.Script(), h.Report(), [&] { return now; });
    const auto refresh_with = [&](const ChartRequest& r, ChartFetch fetch) {
        refresh.RefreshKlineChart(r);
        now += std::chrono::seconds(7);  // the time it took
        h.open.back()(std::move(fetch));
        now += std::chrono::minutes(1);
        return h.stages.back().first;
    };
    // None ever drawn: an answer without candles says so, however often it comes.
    EXPECT_EQ(refresh_with(kA, Answered({})), RefreshStage::kFailed);
    EXPECT_EQ(refresh.FailedRefreshNotice(), "刷新失败，没有可显示的K线数据");
    EXPECT_EQ(refresh_with(kA, NotAnswered()), RefreshStage::kFailed);
    EXPECT_EQ(refresh.FailedRefreshNotice(), "刷新失败，没有可显示的K线数据");

    const Clock::time_point drawn_at = now + std::chrono::seconds(7);
    EXPECT_EQ(refresh_with(kA, Answered(OneCandle())), RefreshStage::kDrawn);
    EXPECT_EQ(refresh.ShownAt(), drawn_at);
    EXPECT_TRUE(std::regex_match(charts::LocalClockText(drawn_at), std::regex(R"(\d\d:\d\d:\d\d)")));
    // The empty answer and the failures after it neither move the time nor touch the page.
    const size_t scripts = h.scripts.size();
    for (ChartFetch failed : {Answered({}), NotAnswered(), Answered({})}) {
        EXPECT_EQ(refresh_with(kA, failed), RefreshStage::kFailed);
        EXPECT_EQ(refresh.FailedRefreshNotice(),
                  "刷新失败，显示的是" + charts::LocalClockText(drawn_at) + "的数据");
        EXPECT_NE(charts::LocalClockText(drawn_at), charts::LocalClockText(now));
    }
    EXPECT_EQ(h.scripts.size(), scripts);
    EXPECT_EQ(refresh.ShownAt(), drawn_at);
}

TEST(KlineChartRefresh, ARefreshOfThePairAndPeriodShownKeepsTheZoom) {
    Harness h;
    KlineChartRefresh refresh(h.Fetch(), h.Script(), h.Report());
    const auto refresh_with = [&](const ChartRequest& r, ChartFetch fetch) {
        h.scripts.clear();
        refresh.RefreshKlineChart(r);
        h.open.back()(std::move(fetch));
    };
    refresh_with(kA, Answered(OneCandle()));
    EXPECT_EQ(h.scripts, Drawing(OneCandle(), kA));

    refresh_with(kA, Answered(OneCandle()));  // a timer tick
    const std::string option = charts::BuildKlineChartOption(OneCandle(), kA.pair);
    EXPECT_EQ(h.scripts,
              (std::vector<std::string>{
                  kBanner, charts::SaveChartZoomScript("tu1_chart"), "tu1_chart.clear()",
                  "tu1_chart.setOption(" + charts::ZoomKeptOption(option) + ")", "tu1_chart.hideLoading()"}));

    // Another period starts unzoomed; a failure in between changes nothing of what is shown.
    refresh_with(kB, Answered(OneCandle()));
    EXPECT_EQ(h.scripts, Drawing(OneCandle(), kB));
    refresh_with(kA, NotAnswered());
    refresh_with(kB, Answered(OneCandle()));
    EXPECT_EQ(h.scripts[1], charts::SaveChartZoomScript("tu1_chart"));
}

TEST(KlineChartRefresh, OnlyDrawableCandlesAtMostTheCountAskedReachThePage) {
    KlineList answer;
    for (int i = 0; i < 6; ++i) {
        const double p = 100 + i;
        answer.push_back({"2018-6-07 10:" + std::to_string(10 + i) + ":00", p, p + 0.5, p - 1, p + 1});
    }
    answer[4].low = answer[4].open + 0.1;  // its low above its open
    const ChartRequest three{{"btc", "usdt"}, "15min", "3"};
    Harness h;
    KlineChartRefresh refresh(h.Fetch(), h.Script(), h.Report());
    refresh.RefreshKlineChart(three);
    ::testing::internal::CaptureStderr();
    h.open[0](Answered(answer));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.scripts, Drawing({answer[2], answer[3], answer[5]}, three));
    EXPECT_NE(said.find("1 of 6 candles left out"), std::string::npos) << said;
}

TEST(KlineChartRefresh, RequestsDuringAFetchMergeIntoOneWithTheNewest) {
    Harness h;
    KlineChartRefresh refresh(h.Fetch(), h.Script());
    refresh.RefreshKlineChart(kA);
    // The timer ticks twice and a button is clicked while the candles are on their way.
    refresh.RefreshKlineChart(kA);
    refresh.RefreshKlineChart(kB);
    refresh.RefreshKlineChart(kC);
    EXPECT_EQ(h.fetched.size(), 1u);
    EXPECT_EQ(h.Options(), 0u);

    h.open[0](Answered(OneCandle()));
    EXPECT_EQ(h.Options(), 1u);
    ASSERT_EQ(h.fetched, (std::vector<ChartRequest>{kA, kC}));
    const KlineList other = {{"2018-6-07 10:30:00", 7, 8, 6, 9}};
    h.open[1](Answered(other));
    EXPECT_EQ(h.Options(), 2u);
    // The second option is the one of the newest request, built from its own fetch.
    EXPECT_EQ(h.scripts.back(), "tu1_chart.hideLoading()");
    EXPECT_EQ(h.scripts[h.scripts.size() - 2],
              "tu1_chart.setOption(" + charts::BuildKlineChartOption(other, kC.pair) + ")");
    EXPECT_EQ(h.fetched.size(), 2u);
}

TEST(KlineChartRefresh, NothingReachesThePageAfterClose) {
    Harness h;
    KlineChartRefresh refresh(h.Fetch(), h.Script());
    refresh.RefreshKlineChart(kA);
    refresh.RefreshKlineChart(kB);
    const size_t before = h.scripts.size();
    refresh.Close();
    h.open[0](Answered(OneCandle()));
    refresh.RefreshKlineChart(kC);
    EXPECT_EQ(h.scripts.size(), before);
    EXPECT_EQ(h.fetched.size(), 1u);
}

TEST(KlineChartRefresh, AFetchFinishingAfterTheRefreshIsGoneDoesNothing) {
    Harness h;
    auto refresh = std::make_unique<KlineChartRefresh>(h.Fetch(), h.Script());
    refresh->RefreshKlineChart(kA);
    refresh.reset();
    const size_t before = h.scripts.size();
    h.open[0](Answered(OneCandle()));  // would touch freed memory if the refresh were still reached
    EXPECT_EQ(h.scripts.size(), before);
}

TEST(KlineChartRefresh, ASecondAnswerToOneFetchIsIgnored) {
    Harness h;
    KlineChartRefresh refresh(h.Fetch(), h.Script());
    refresh.RefreshKlineChart(kA);
    KlineChartRefresh::FetchDone first = h.open[0];
    first(Answered(OneCandle()));
    refresh.RefreshKlineChart(kB);
    first(Answered(OneCandle()));  // late duplicate: must not count as kB's candles
    EXPECT_EQ(h.Options(), 1u);
    EXPECT_TRUE(refresh.Fetching());
}

TEST(KlineChartRefresh, AFetchThatAnswersAtOnceAndRequestsFromTheSinkDoNotRecurse) {
    std::vector<ChartRequest> fetched;
    std::vector<std::string> scripts;
    KlineChartRefresh* self = nullptr;
    int asked_again = 0;
    KlineChartRefresh refresh(
        [&](const ChartRequest& r, KlineChartRefresh::FetchDone done) {
            fetched.push_back(r);
            done(Answered({}));
        },
        [&](const std::string& s) {
            scripts.push_back(s);
            // A request arriving while the page is being updated (once).
            if (s == "tu1_chart.clear()" && asked_again++ == 0) self->RefreshKlineChart(kB);
        });
    self = &refresh;
    refresh.RefreshKlineChart(kA);
    EXPECT_EQ(fetched, (std::vector<ChartRequest>{kA, kB}));
    EXPECT_EQ(scripts.size(), 8u);
    EXPECT_FALSE(refresh.Fetching());
    EXPECT_FALSE(refresh.HasPending());
}

TEST(SelectPeriodRequest, KnownExchangesTakeTheSelectedPairUnknownKeepTheCurrent) {
    const vantorel::TradingPair selected{"eth", "btc"};
    const ChartRequest current{{"btc", "usdt"}, "15min", "145"};
    EXPECT_EQ(
        charts::SelectPeriodRequest(vantorel::kFcoinName, selected, exchanges::KlinePeriod::k1Week, current),
        (ChartRequest{selected, "W1", "145"}));
    EXPECT_EQ(charts::SelectPeriodRequest("", selected, exchanges::KlinePeriod::k1Week, current), current);
    EXPECT_EQ(
        charts::SelectPeriodRequest(vantorel::kOkexName, selected, exchanges::KlinePeriod::k1Year, current),
        std::nullopt);
}

}  // namespace
