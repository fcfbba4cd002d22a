/*
 * Runs one candle fetch on the managed thread and passes the result to the caller's callback on
 * the UI thread.
 */
#include "client/charts/chart_fetch.h"

#include "platform/message_pump.h"
#include "platform/ui_post.h"

namespace charts {

void KlineFetchThread::Start(const ChartRequest& request, KlineChartRefresh::FetchDone done) {
    // The request is copied and the callback moved into the thread's closure, so both outlive the
    // caller's arguments.
    m_thread.Start("kline-fetch", [request, done = std::move(done)] {
        ChartFetch fetch;
        fetch.answered = exchanges::FetchKlines(exchanges::LinkedAccount(), fetch.candles, request.pair,
                                                request.period, request.count);
        if (platform::StopRequested()) return;
        platform::PostToUi([done, fetch = std::move(fetch)]() mutable { done(std::move(fetch)); });
    });
}

}  // namespace charts
