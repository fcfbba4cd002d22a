// ChartWebView: the embedded web view as the chart window sees it, and NewChartWebView, which
// makes one.
//
// The view itself (WebView, on Qt WebEngine) lives in the program part "vantorel_web_view",
// loaded the first time a chart opens: the browser engine's libraries are many and large, and a
// start that never opens a chart should not load them. Only Qt's own types cross this interface.
//
// The operations and events are WebView's (see web_view.h); here are those the chart window and
// its tests use. UI thread only.
#pragma once

#include <QVariant>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace charts {

class ChartWebView {
public:
    // How a load ended (loading finished).
    enum class LoadingResult { kSucceeded, kFailed, kCanceled };

    // Event adapters. The bool results: confirm box answered yes; prompt answered (then `result`
    // holds the text); navigation allowed; download accepted; load taken over (it is then blocked).
    using TitleChanged = std::function<void(const std::string& title)>;
    using UrlChanged = std::function<void(const std::string& url)>;
    using UrlChanged2 = std::function<void(bool mainFrame, const std::string& url)>;
    using AlertBox = std::function<void(const std::string& message)>;
    using ConfirmBox = std::function<bool(const std::string& message)>;
    using PromptBox =
        std::function<bool(const std::string& message, const std::string& defaultText, std::string& result)>;
    using Navigation = std::function<bool(int navigationType, const std::string& url)>;
    // A page asks for a new window; the view to show it in, or nullptr for none.
    using CreateView = std::function<ChartWebView*(int windowType)>;
    using DocumentReady = std::function<void()>;
    using DocumentReady2 = std::function<void(bool mainFrame)>;
    using LoadingFinish =
        std::function<void(const std::string& url, LoadingResult result, const std::string& failedReason)>;
    using Download = std::function<bool(const std::string& url)>;
    using Console =
        std::function<void(int level, const std::string& message, const std::string& source, int line)>;
    using LoadUrlBegin = std::function<bool(const std::string& url)>;
    using LoadUrlEnd = std::function<void(const std::string& url, const std::string& body)>;
    using ScriptContext = std::function<void(bool mainFrame)>;
    using NetResponse = std::function<bool(const std::string& url)>;
    using MouseOverUrlChanged = std::function<void(const std::string& url)>;
    using WillMediaLoad = std::function<void(const std::string& url)>;
    // Receives a script's value.
    using ScriptResult = std::function<void(const QVariant& value)>;

    // Closes a view that is still open.
    virtual ~ChartWebView() = default;

    // A view over `host`, following its size; false when a view exists already or there is no host.
    virtual bool Create(QWidget* host, bool transparent) = 0;
    // Unbinds and destroys the view, drops the waiting scripts and releases every adapter.
    virtual void Close() = 0;
    // The view's widget; nullptr while there is no view.
    virtual QWidget* GetViewHandle() const = 0;

    // Off: a page asking for a new window gets none (the create-view adapter is not asked).
    virtual void SetNavigationToNewWindowEnable(bool on) = 0;
    virtual void SetContextMenuEnabled(bool on) = 0;

    // The page is given whole and served to the view from memory.
    virtual void LoadHtml(const std::string& html) = 0;
    // Runs `script` in the page once it has loaded (at once when it has); `result` receives the
    // script's value. Without a view nothing runs.
    virtual void RunScript(const std::string& script, ScriptResult result = {}) = 0;

    // A second setter releases the first adapter.
    virtual void OnTitleChanged(TitleChanged adapter) = 0;
    virtual void OnPromptBox(PromptBox adapter) = 0;
    virtual void OnNavigation(Navigation adapter) = 0;
    virtual void OnCreateView(CreateView adapter) = 0;
    virtual void OnDocumentReady2(DocumentReady2 adapter) = 0;
    virtual void OnLoadingFinish(LoadingFinish adapter) = 0;
    virtual void OnConsole(Console adapter) = 0;
    virtual void OnLoadUrlBegin(LoadUrlBegin adapter) = 0;
    virtual void OnDidCreateScriptContext(ScriptContext adapter) = 0;

protected:
    ChartWebView() = default;
    ChartWebView(const ChartWebView&) = delete;
    ChartWebView& operator=(const ChartWebView&) = delete;
};

// The part that holds the view, and the function it exports:
// `extern "C" ChartWebView* (*)(std::string* error)`, a new view the caller owns, or nullptr with
// `error` saying why the web engine cannot start.
inline constexpr char kWebViewPart[] = "vantorel_web_view";
inline constexpr char kNewWebViewFunction[] = "VantorelNewWebView";

// A new view from the web view part, loading the part at the first call; nullptr with `error`
// saying why when the part cannot be loaded or the web engine cannot start.
std::unique_ptr<ChartWebView> NewChartWebView(std::string* error = nullptr);

}  // namespace charts
