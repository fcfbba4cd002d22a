// The chart's candle fetch on a thread of its own, so the window stays live while an exchange is
// slow; the candles come back to the UI thread through platform::PostToUi.
//
// exchanges::FetchKlines gives up after its retries (not answered then). Stop() asks a fetch in
// flight to end (the read is cut at once, no retry follows) and joins it; a fetch that was
// stopped posts nothing.
#pragma once

#include "client/charts/chart_refresh.h"
#include "platform/managed_thread.h"

namespace charts {

class KlineFetchThread {
public:
    KlineFetchThread() = default;
    ~KlineFetchThread() { Stop(); }
    KlineFetchThread(const KlineFetchThread&) = delete;
    KlineFetchThread& operator=(const KlineFetchThread&) = delete;

    // A KlineChartRefresh::Fetch: fetches `request` on CurrentExchange, then posts `done` with what
    // came back to the UI thread. One fetch at a time: a running one is stopped first.
    void Start(const ChartRequest& request, KlineChartRefresh::FetchDone done);
    void Stop() { m_thread.Stop(); }

private:
    platform::ManagedThread m_thread;
};

}  // namespace charts
