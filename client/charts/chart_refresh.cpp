#include "client/charts/chart_refresh.h"

#include "client/charts/chart_options.h"
#include "client/charts/chart_page.h"
#include "client/charts/chart_periods.h"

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

KlineChartRefresh::KlineChartRefresh(Fetch fetch, RunScript runScript)
    : m_fetch(std::move(fetch)),
      m_run_script(std::move(runScript)),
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
        m_run_script(HideWelcomeBannerScript());
        std::weak_ptr<KlineChartRefresh*> self = m_self;
        m_fetch(request, [self, id, request](exchanges::KlineList candles) {
            if (const auto alive = self.lock()) (*alive)->OnFetched(id, request, std::move(candles));
        });
    }
    m_starting = false;
}

void KlineChartRefresh::OnFetched(uint64_t fetchId, const ChartRequest& request,
                                  exchanges::KlineList candles) {
    if (!m_fetching || fetchId != m_fetch_id) return;  // a second call for a fetch already done
    m_fetching = false;
    if (m_closed) return;
    const std::string option = BuildKlineChartOption(candles, request.pair);
    const std::string object = kChartObjectName;
    m_run_script(object + ".clear()");
    m_run_script(object + ".setOption(" + option + ")");
    m_run_script(object + ".hideLoading()");
    if (!m_starting) StartPending();
}

}  // namespace charts
