// The chart's refresh: fetch the candles, build the option, hand it to the page.
//
// A refresh never nests. While one fetch is out, further requests (timer ticks, period buttons)
// merge into one pending refresh that keeps the newest pair and period; it starts when the fetch
// in flight has been drawn. Each refresh builds its option in a tree of its own after its fetch
// returned. Once Close() has run, no script leaves for the page, and a fetch that finishes later
// is dropped; so is one that finishes after this object is gone.
//
// What reaches the page: the candles that can be drawn (chart_candles.h), at most the count asked
// for. A fetch that brought no candle to draw (no answer, an error answer, an answer without
// candles, only candles that cannot be drawn) is a failed refresh: the candles shown stay as they
// are, and only when none are shown yet is the empty chart drawn. An exchange that answers an
// empty list for a pair it has candles of is having a bad moment; blanking a good chart for it
// would leave the user nothing to look at. A refresh of the pair and period already shown keeps
// the user's zoom window.
//
// UI thread only. The fetch, script and report sinks are given by the owner: the window fetches on
// a thread of its own, runs scripts in its web view and shows how the refresh went; tests give
// their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/exchanges/klines.h"
#include "client/store/task_record.h"

namespace charts {

// What one refresh asks for (the chart's pair, period code and candle count).
struct ChartRequest {
    vantorel::TradingPair pair;
    std::string period;
    std::string count;
    bool operator==(const ChartRequest&) const = default;
};

// The chart's pair, period and count (ChartPair, ChartPeriod, ChartCandleCount): empty at program
// start, kept between openings of the window. UI thread only.
ChartRequest& ProgramChartRequest();

// What a period button (or the opening, with the 15-minute period) makes of `current`: on one of
// the four exchanges, the selected task's pair with the button's code and 145 candles; on any other
// name `current` unchanged. nullopt when the exchange has no code for the button (the button is
// disabled then).
std::optional<ChartRequest> SelectPeriodRequest(std::string_view exchange,
                                                const vantorel::TradingPair& selected,
                                                exchanges::KlinePeriod period, const ChartRequest& current);

// What one fetch brought back.
struct ChartFetch {
    bool answered = false;  // the exchange answered with its candle list (which may hold none)
    exchanges::KlineList candles;
};

// How a refresh goes, for the window to show.
enum class RefreshStage {
    kFetching,  // its fetch has started
    kDrawn,     // its candles (at least one) are in the page
    kFailed,    // no candle to draw came back: the candles shown stay (the empty chart when none were)
};

// "HH:mm:ss" of `time` in local time.
std::string LocalClockText(std::chrono::system_clock::time_point time);

class KlineChartRefresh {
public:
    // Called on the UI thread with what a fetch brought back; at most once per fetch.
    using FetchDone = std::function<void(ChartFetch)>;
    // Starts fetching the candles of a request; `done` is to be called later on the UI thread
    // (or at once). It may be called after this object is gone: it then does nothing.
    using Fetch = std::function<void(const ChartRequest&, FetchDone done)>;
    // Runs one script in the page.
    using RunScript = std::function<void(const std::string&)>;
    // Told each stage of each refresh, with its request.
    using Report = std::function<void(RefreshStage, const ChartRequest&)>;
    // The time it is (tests give their own).
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    KlineChartRefresh(Fetch fetch, RunScript runScript, Report report = {}, Clock clock = {});
    ~KlineChartRefresh();
    KlineChartRefresh(const KlineChartRefresh&) = delete;
    KlineChartRefresh& operator=(const KlineChartRefresh&) = delete;

    // RefreshKlineChart: fetches, then hides the welcome banner, clears the chart and sets the new
    // option. While a fetch is out, only remembers `request` as the next one.
    void RefreshKlineChart(ChartRequest request);
    // After this, nothing more reaches the page and no fetch starts.
    void Close();

    bool Fetching() const { return m_fetching; }
    bool HasPending() const { return m_pending.has_value(); }
    // The request whose candles the page shows; nullopt until a refresh has drawn some.
    const std::optional<ChartRequest>& Shown() const { return m_shown; }
    // When the candles the page shows were drawn; nullopt until a refresh has drawn some.
    const std::optional<std::chrono::system_clock::time_point>& ShownAt() const { return m_shown_at; }
    // The line under the chart after a failed refresh: "刷新失败，显示的是HH:mm:ss的数据" with the
    // local time the candles shown were drawn, or "刷新失败，没有可显示的K线数据" when none are.
    std::string FailedRefreshNotice() const;

private:
    void StartPending();
    void OnFetched(uint64_t fetchId, const ChartRequest& request, ChartFetch fetch);
    void Draw(const exchanges::KlineList& candles, const ChartRequest& request, bool keepZoom);
    void Tell(RefreshStage stage, const ChartRequest& request);

    Fetch m_fetch;
    RunScript m_run_script;
    Report m_report;
    Clock m_clock;
    std::optional<ChartRequest> m_pending;
    std::optional<ChartRequest> m_shown;
    std::optional<std::chrono::system_clock::time_point> m_shown_at;
    bool m_fetching = false;
    uint64_t m_fetch_id = 0;  // of the fetch in flight
    bool m_starting = false;  // inside StartPending (a fetch may finish at once)
    bool m_closed = false;
    std::shared_ptr<KlineChartRefresh*> m_self;  // fetches in flight hold it weakly
};

}  // namespace charts
