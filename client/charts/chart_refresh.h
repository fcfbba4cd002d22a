// The chart's refresh: fetch the candles, build the option, hand it to the page.
//
// A refresh never nests. While one fetch is out, further requests (timer ticks, period buttons)
// merge into one pending refresh that keeps the newest pair and period; it starts when the fetch
// in flight has been drawn. Each refresh builds its option in a tree of its own after its fetch
// returned. Once Close() has run, no script leaves for the page, and a fetch that finishes later
// is dropped; so is one that finishes after this object is gone.
//
// UI thread only. The fetch and script sinks are given by the owner: the window fetches on a
// thread of its own and runs scripts in its web view; tests give their own.
#pragma once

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

class KlineChartRefresh {
public:
    // Called on the UI thread with the candles of a fetch; at most once per fetch.
    using FetchDone = std::function<void(exchanges::KlineList)>;
    // Starts fetching the candles of a request; `done` is to be called later on the UI thread
    // (or at once). It may be called after this object is gone: it then does nothing.
    using Fetch = std::function<void(const ChartRequest&, FetchDone done)>;
    // Runs one script in the page.
    using RunScript = std::function<void(const std::string&)>;

    KlineChartRefresh(Fetch fetch, RunScript runScript);
    ~KlineChartRefresh();
    KlineChartRefresh(const KlineChartRefresh&) = delete;
    KlineChartRefresh& operator=(const KlineChartRefresh&) = delete;

    // RefreshKlineChart: hides the welcome banner, fetches, then clears the chart and sets the
    // new option. While a fetch is out, only remembers `request` as the next one.
    void RefreshKlineChart(ChartRequest request);
    // After this, nothing more reaches the page and no fetch starts.
    void Close();

    bool Fetching() const { return m_fetching; }
    bool HasPending() const { return m_pending.has_value(); }

private:
    void StartPending();
    void OnFetched(uint64_t fetchId, const ChartRequest& request, exchanges::KlineList candles);

    Fetch m_fetch;
    RunScript m_run_script;
    std::optional<ChartRequest> m_pending;
    bool m_fetching = false;
    uint64_t m_fetch_id = 0;  // of the fetch in flight
    bool m_starting = false;  // inside StartPending (a fetch may finish at once)
    bool m_closed = false;
    std::shared_ptr<KlineChartRefresh*> m_self;  // fetches in flight hold it weakly
};

}  // namespace charts
