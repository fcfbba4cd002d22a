// The web view part, libvantorel_web_view.so: the WebView on Qt WebEngine, made through its one
// exported function (NewChartWebView in the client calls it).
#include <QtGlobal>
#include <string>

#include "client/charts/web_engine_start.h"
#include "client/charts/web_view.h"

// A new view, or nullptr with `error` saying why Qt WebEngine cannot start here (it would end the
// process instead).
extern "C" Q_DECL_EXPORT charts::ChartWebView* VantorelNewWebView(std::string* error) {
    if (!charts::WebEngineStarted()) {
        charts::DisableSandboxWhereItCannotRun();
        if (std::string problem = charts::WebEngineStartProblem(); !problem.empty()) {
            if (error != nullptr) *error = std::move(problem);
            return nullptr;
        }
    }
    return new charts::WebView();
}
