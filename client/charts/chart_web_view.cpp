#include "client/charts/chart_web_view.h"

#include "platform/qt/program_part.h"

namespace charts {

std::unique_ptr<ChartWebView> NewChartWebView(std::string* error) {
    using NewWebView = ChartWebView* (*)();
    const auto make =
        reinterpret_cast<NewWebView>(platform::ProgramPartFunction(kWebViewPart, kNewWebViewFunction, error));
    if (make == nullptr) return nullptr;
    return std::unique_ptr<ChartWebView>(make());
}

}  // namespace charts
