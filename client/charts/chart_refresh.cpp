#include "client/charts/chart_refresh.h"

#include <cstdio>
#include <ctime>

#include "client/charts/chart_candles.h"
#include "client/charts/chart_options.h"
#include "client/charts/chart_page.h"
#include "client/charts/chart_periods.h"
#include "platform/number_text.h"

namespace charts {

ChartRequest& ProgramChartRequest() {
    static ChartRequest request;
    return request;
}

std::optional<ChartRequest> SelectPeriodRequest(std::string_view exchange,
                                                const vantorel::TradingPair& selected,
                                                exchanges::KlinePeriod period, const ChartRequest& current) {
    if (!IsKnownExchange(exchange)) return current;
    std::optional<std::string> code = ChartPeriodCode(exchange, period);
    if (!code) return std::nullopt;
    return ChartRequest{selected, std::move(*code), exchanges::kKlineCandleCount};
}

std::string LocalClockText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    return std::string(text, std::strftime(text, sizeof text, "%H:%M:%S", &local));
}

KlineChartRefresh::KlineChartRefresh(Fetch fetch, RunScript runScript, Report report, Clock clock)
    : m_fetch(std::move(fetch)),
      m_run_script(std::move(runScript)),
      m_report(std::move(report)),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      m_self(std::make_shared<KlineChartRefresh*>(this)) {}

KlineChartRefresh::~KlineChartRefresh() = default;

void KlineChartRefresh::RefreshKlineChart(ChartRequest request) {
    if (m_closed) return;
    m_pending = std::move(request);
    if (!m_fetching && !m_starting) StartPending();
}

void KlineChartRefresh::Close() {
    m_closed = true;
    m_pending.reset();
}

void KlineChartRefresh::StartPending() {
    m_starting = true;
    // A fetch that finishes inside m_fetch comes back here through OnFetched; the loop then takes
    // the next request instead of recursing.
    while (m_pending && !m_fetching && !m_closed) {
        const ChartRequest request = std::move(*m_pending);
        m_pending.reset();
        m_fetching = true;
        const uint64_t id = ++m_fetch_id;
        std::weak_ptr<KlineChartRefresh*> self = m_self;
        Tell(RefreshStage::kFetching, request);
        if (m_closed) break;
        m_fetch(request, [self, id, request](ChartFetch fetch) {
            if (const auto alive = self.lock()) (*alive)->OnFetched(id, request, std::move(fetch));
        });
    }
    m_starting = false;
}

void KlineChartRefresh::OnFetched(uint64_t fetchId, const ChartRequest& request, ChartFetch fetch) {
    if (!m_fetching || fetchId != m_fetch_id) return;  // a second call for a fetch already done
    m_fetching = false;
    if (m_closed) return;
    const size_t received = fetch.candles.size();
    const int32_t asked = platform::ParseLeadingInt32(request.count);
    const size_t left_out = KeepDrawableCandles(fetch.candles, asked > 0 ? static_cast<size_t>(asked) : 0);
    if (left_out > 0)
        std::fprintf(stderr,
                     "vantorel: chart: %zu of %zu candles left out (a price not finite and above 0, a low "
                     "or high not bounding the open and close, or a price more than a million times off "
                     "the median close)\n",
                     left_out, received);
    // No answer, an answer without candles and one whose every candle was left out are all alike:
    // nothing to draw.
    if (fetch.answered && !fetch.candles.empty()) {
        Draw(fetch.candles, request, m_shown == request);
        m_shown = request;
        m_shown_at = m_clock();
        Tell(RefreshStage::kDrawn, request);
    } else {
        // Better the candles of a moment ago than none; the window says that they are.
        if (!m_shown) Draw({}, request, false);
        Tell(RefreshStage::kFailed, request);
    }
    if (!m_starting) StartPending();
}

void KlineChartRefresh::Draw(const exchanges::KlineList& candles, const ChartRequest& request,
                             bool keepZoom) {
    const std::string option = BuildKlineChartOption(candles, request.pair);
    const std::string object = kChartObjectName;
    m_run_script(HideWelcomeBannerScript());
    if (keepZoom) m_run_script(SaveChartZoomScript(object));
    m_run_script(object + ".clear()");
    m_run_script(object + ".setOption(" + (keepZoom ? ZoomKeptOption(option) : option) + ")");
    m_run_script(object + ".hideLoading()");
}

std::string KlineChartRefresh::FailedRefreshNotice() const {
    if (!m_shown_at) return "刷新失败，没有可显示的K线数据";
    return "刷新失败，显示的是" + LocalClockText(*m_shown_at) + "的数据";
}

void KlineChartRefresh::Tell(RefreshStage stage, const ChartRequest& request) {
    if (m_report && !m_closed) m_report(stage, request);
}

}  // namespace charts
