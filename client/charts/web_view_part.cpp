// The web view part, libvantorel_web_view.so: the WebView on Qt WebEngine, made through its one
// exported function (NewChartWebView in the client calls it).
#include <QtGlobal>

#include "client/charts/web_view.h"

extern "C" Q_DECL_EXPORT charts::ChartWebView* VantorelNewWebView() { return new charts::WebView(); }
