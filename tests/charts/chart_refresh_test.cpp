// Refreshes never nest: requests during a fetch merge into one, the newest; each refresh builds
// its own option after its fetch; after Close or destruction nothing reaches the page.
#include "client/charts/chart_refresh.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/charts/chart_options.h"
#include "client/store/program_state.h"

namespace {

using charts::ChartRequest;
using charts::KlineChartRefresh;
using exchanges::KlineList;

// Fetches held open until the test finishes them; the scripts the page received.
struct Harness {
    std::vector<ChartRequest> fetched;
    std::vector<KlineChartRefresh::FetchDone> open;
    std::vector<std::string> scripts;

    KlineChartRefresh::Fetch Fetch() {
        return [this](const ChartRequest& r, KlineChartRefresh::FetchDone done) {
            fetched.push_back(r);
            open.push_back(std::move(done));
        };
    }
    KlineChartRefresh::RunScript Script() {
        return [this](const std::string& s) { scripts.push_back(s); };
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

TEST(KlineChartRefresh, OneRefreshRunsBannerFetchThenThreeScripts) {
    Harness h;
    KlineChartRefresh refresh(h.Fetch(), h.Script());
    refresh.RefreshKlineChart(kA);
    ASSERT_EQ(h.fetched, std::vector<ChartRequest>{kA});
    EXPECT_EQ(h.scripts,
              std::vector<std::string>{"document.getElementById('welcome').style.display = 'none'"});
    h.open[0](OneCandle());
    ASSERT_EQ(h.scripts.size(), 4u);
    EXPECT_EQ(h.scripts[1], "tu1_chart.clear()");
    EXPECT_EQ(h.scripts[2],
              "tu1_chart.setOption(" + charts::BuildKlineChartOption(OneCandle(), kA.pair) + ")");
    EXPECT_EQ(h.scripts[3], "tu1_chart.hideLoading()");
    EXPECT_FALSE(refresh.Fetching());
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

    h.open[0](OneCandle());
    EXPECT_EQ(h.Options(), 1u);
    ASSERT_EQ(h.fetched, (std::vector<ChartRequest>{kA, kC}));
    h.open[1]({});
    EXPECT_EQ(h.Options(), 2u);
    // The second option is the one of the newest request, built from its own (empty) fetch.
    EXPECT_EQ(h.scripts.back(), "tu1_chart.hideLoading()");
    EXPECT_EQ(h.scripts[h.scripts.size() - 2],
              "tu1_chart.setOption(" + charts::BuildKlineChartOption({}, kC.pair) + ")");
    EXPECT_EQ(h.fetched.size(), 2u);
}

TEST(KlineChartRefresh, NothingReachesThePageAfterClose) {
    Harness h;
    KlineChartRefresh refresh(h.Fetch(), h.Script());
    refresh.RefreshKlineChart(kA);
    refresh.RefreshKlineChart(kB);
    const size_t before = h.scripts.size();
    refresh.Close();
    h.open[0](OneCandle());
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
    h.open[0](OneCandle());  // would touch freed memory if the refresh were still reached
    EXPECT_EQ(h.scripts.size(), before);
}

TEST(KlineChartRefresh, ASecondAnswerToOneFetchIsIgnored) {
    Harness h;
    KlineChartRefresh refresh(h.Fetch(), h.Script());
    refresh.RefreshKlineChart(kA);
    KlineChartRefresh::FetchDone first = h.open[0];
    first(OneCandle());
    refresh.RefreshKlineChart(kB);
    first(OneCandle());  // late duplicate: must not count as kB's candles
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
            done({});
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
