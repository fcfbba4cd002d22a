#include "client/charts/chart_web_view.h"

#include <QCoreApplication>
#include <QOpenGLContext>

#include "platform/qt/program_part.h"

// QtGui's setter of the application-wide shared OpenGL context: what Qt::AA_ShareOpenGLContexts
// has it make when the application starts. Exported by QtGui; not in its public headers.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace charts {
namespace {

// Qt WebEngine draws through the application-wide shared context, which Qt makes at the start
// when Qt::AA_ShareOpenGLContexts is set. Set, it would make every start create an OpenGL
// context (some 200 ms under X11 with software rendering) for a chart that may never open; so it
// is made here, before the web view part (and WebEngine with it) is first loaded.
void ShareOpenGLContexts() {
    if (QOpenGLContext::globalShareContext() != nullptr) return;
    auto* context = new QOpenGLContext(qApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();  // may fail without a GPU: WebEngine then draws in software
    qt_gl_set_global_share_context(context);
}

}  // namespace

std::unique_ptr<ChartWebView> NewChartWebView(std::string* error) {
    ShareOpenGLContexts();
    using NewWebView = ChartWebView* (*)(std::string*);
    const auto make =
        reinterpret_cast<NewWebView>(platform::ProgramPartFunction(kWebViewPart, kNewWebViewFunction, error));
    if (make == nullptr) return nullptr;
    std::string why;
    std::unique_ptr<ChartWebView> view(make(&why));
    if (!view && error != nullptr) *error = why.empty() ? "the web engine did not start" : why;
    return view;
}

}  // namespace charts
