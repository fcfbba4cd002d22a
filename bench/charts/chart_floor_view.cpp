// The floor of the chart benchmark: a bare QWebEngineView that loads a page from a file and runs
// one script in it once loaded. In a library of its own, so that the bench loads Qt WebEngine when
// the floor starts, as the client loads it when the first chart opens.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

namespace {

class ConsolePage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    std::function<void(const QString&)> onMessage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override {
        if (onMessage) onMessage(message);
    }
};

}  // namespace

// Shows `pageFile`, runs `drawScript` once it has loaded, and returns `clock`'s milliseconds when
// the page logs "vantorel-first-frame" (-1 when it does not within a minute).
extern "C" Q_DECL_EXPORT double VantorelFloorFirstFrame(const char* pageFile, const char* drawScript,
                                                        const QElapsedTimer* clock) {
    QWebEngineView view;
    auto* page = new ConsolePage(&view);
    view.setPage(page);
    view.resize(872, 344);
    view.show();
    double first_frame_ms = -1;
    QEventLoop loop;
    page->onMessage = [&](const QString& message) {
        if (message != "vantorel-first-frame" || first_frame_ms >= 0) return;
        first_frame_ms = static_cast<double>(clock->nsecsElapsed()) / 1e6;
        loop.quit();
    };
    const QString script = QString::fromUtf8(drawScript);
    QObject::connect(page, &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
        if (!ok) return loop.quit();
        page->runJavaScript(script);
    });
    page->load(QUrl::fromLocalFile(QString::fromLocal8Bit(pageFile)));
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return first_frame_ms;
}
