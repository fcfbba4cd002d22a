// WebView: an embedded web view on Qt WebEngine, hosted inside an ordinary widget (the chart
// window's label "标签1").
//
// Create() puts a QWebEngineView over the host and keeps it at the host's size. The WebEngine
// profile behind every view starts at the first Create() (off the record: nothing is written to
// disk), so a program that never opens a view runs nothing of WebEngine.
//
// Scripts given before the page has finished loading wait in a queue and run, in order, once it
// has: a script run on a page still loading would run in the blank document before it and be lost.
// Events reach the program through adapters, one per event, set by the On* setters over Qt's
// signals and page virtuals; a second setter releases the first adapter, Close() releases all.
// Events Qt does not report (response bodies, script contexts, media loads) accept an adapter that
// never runs. Texts are UTF-8; the W forms take and give UTF-16.
//
// UI thread only. Not copyable.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWebEngineView>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/charts/chart_web_view.h"
#include "client/charts/web_view_geometry.h"

class QWebEngineProfile;
class QWidget;

namespace charts {

class WebViewPage;
class WebViewInterceptor;

// The profile of every WebView, made at the first call.
QWebEngineProfile* WebViewProfile();
// True once WebViewProfile() has made it.
bool WebEngineStarted();

// The view behind ChartWebView; the program makes it through the web view part (NewChartWebView).
class WebView final : public QObject, public ChartWebView {
    Q_OBJECT

public:
    WebView();
    // Destroy: closes a view that is still open.
    ~WebView() override;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // --- Hosting ---------------------------------------------------------------------------------
    // A view over `host`, following its size. False, changing nothing, when a view exists already
    // or there is no host.
    bool Create(QWidget* host, bool transparent) override;
    // Unbinds and destroys the view, drops the waiting scripts and releases every adapter.
    void Close() override;
    // Releases every event adapter.
    void FreeThunks();
    QWidget* GetHostWindow() const;
    QWebEngineView* GetViewHandle() const override { return m_view; }
    // Stores the maximum rectangle (x, y, x + width, y + height) and returns it.
    MaxRect SetMaxRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // Gives the host's window the stored maximum size: 0 when done, 1 when no rectangle is set.
    int ApplyMaxRect();
    void SetBorderResize(bool on) { m_border_resize = on; }
    bool BorderResize() const { return m_border_resize; }
    // The resize-border code of a point in host coordinates (see HitTestBorder).
    int HitTest(const QPoint& clientPoint) const;

    // --- Settings --------------------------------------------------------------------------------
    // Off: a page asking for a new window gets none (the create-view adapter is not asked).
    void SetNavigationToNewWindowEnable(bool on) override { m_new_windows = on; }
    void SetContextMenuEnabled(bool on) override;
    void SetTouchEnabled(bool on);
    void SetNpapiPluginsEnabled(bool on);
    // On: the view draws nothing (hidden).
    void SetHeadlessEnabled(bool on);
    void SetDragEnable(bool on);
    // Shared by every view: the profile's memory cache on or off.
    void SetMemoryCacheEnable(bool on);
    std::string GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    // Sleep freezes the page (hidden, no script runs); Wake brings it back.
    void Sleep();
    void Wake();
    bool IsAwake() const;
    // Shared by every view (one profile).
    void SetUserAgent(const std::string& userAgent);
    void SetUserAgentW(const std::u16string& userAgent);
    void SetZoomFactor(float factor);
    float GetZoomFactor() const;
    void SetEditable(bool on);
    // The view's cursor, as a Qt::CursorShape value.
    int GetCursorInfoType() const;
    void SetUserKeyValue(const std::string& key, int64_t value) { m_user_values[key] = value; }
    int64_t GetUserKeyValue(const std::string& key) const;
    // 0 mutes the page; the last value set is kept (1 at first).
    void SetMediaVolume(float volume);
    float GetMediaVolume() const { return m_volume; }
    void SetFocus();
    void KillFocus();

    // --- Loading ---------------------------------------------------------------------------------
    void Load(const std::string& url);
    void LoadW(const std::u16string& url);
    void LoadUrl(const std::string& url) { Load(url); }
    void LoadUrlW(const std::u16string& url) { LoadW(url); }
    // The page is given whole and served to the view from memory (no size limit).
    void LoadHtml(const std::string& html) override;
    void LoadHtmlW(const std::u16string& html);
    void LoadFile(const std::string& path);
    void LoadFileW(const std::u16string& path);
    void PostUrl(const std::string& url, const std::string& body);
    void PostUrlW(const std::u16string& url, const std::string& body);
    std::string GetUrl() const;
    std::string GetUrlRaw() const { return GetUrl(); }
    bool IsLoading() const { return m_loading; }
    bool IsLoadingSucceeded() const { return m_load_result == LoadingResult::kSucceeded; }
    bool IsLoadingFailed() const { return m_load_result && *m_load_result != LoadingResult::kSucceeded; }
    bool IsLoadingCompleted() const { return m_load_result.has_value(); }
    bool IsDocumentReady() const { return IsLoadingSucceeded(); }
    void StopLoading();
    void Reload();
    std::string GetTitle() const;
    std::u16string GetTitleW() const;
    std::string GetCookie() const;
    std::u16string GetCookieW() const;
    // A Set-Cookie text ("name=value; path=/") for `url`.
    void SetCookie(const std::string& url, const std::string& cookie);
    // Shared by every view: off blocks every cookie.
    void SetCookieEnabled(bool on);
    bool IsCookieEnabled() const;

    // --- Size and history ------------------------------------------------------------------------
    int GetWidth() const;
    int GetHeight() const;
    int GetContentWidth() const;
    int GetContentHeight() const;
    bool CanGoBack() const;
    bool GoBack();
    bool CanGoForward() const;
    bool GoForward();

    // --- Editing ---------------------------------------------------------------------------------
    void EditorSelectAll();
    void EditorUnSelect();
    void EditorCopy();
    void EditorCut();
    void EditorPaste();
    void EditorDelete();
    void EditorUndo();
    void EditorRedo();

    // --- Scripts ---------------------------------------------------------------------------------
    // Runs `script` in the page once it has loaded (at once when it has); `result` receives the
    // script's value. Without a view nothing runs.
    void RunScript(const std::string& script, ScriptResult result = {}) override;
    void RunScriptW(const std::u16string& script, ScriptResult result = {});
    void RunScriptRaw(const std::string& script, ScriptResult result = {}) {
        RunScript(script, std::move(result));
    }
    // Scripts waiting for the page.
    size_t PendingScripts() const { return m_queue.size(); }

    // The view as a BMP file (BuildBmpFile); empty without a view.
    std::string CapturePage() const;

    // --- Events ----------------------------------------------------------------------------------
    void OnTitleChanged(TitleChanged adapter) override { m_adapters.titleChanged = std::move(adapter); }
    void OnUrlChanged(UrlChanged adapter) { m_adapters.urlChanged = std::move(adapter); }
    void OnUrlChanged2(UrlChanged2 adapter) { m_adapters.urlChanged2 = std::move(adapter); }
    void OnAlertBox(AlertBox adapter) { m_adapters.alertBox = std::move(adapter); }
    void OnConfirmBox(ConfirmBox adapter) { m_adapters.confirmBox = std::move(adapter); }
    void OnPromptBox(PromptBox adapter) override { m_adapters.promptBox = std::move(adapter); }
    void OnNavigation(Navigation adapter) override { m_adapters.navigation = std::move(adapter); }
    void OnCreateView(CreateView adapter) override { m_adapters.createView = std::move(adapter); }
    void OnDocumentReady(DocumentReady adapter) { m_adapters.documentReady = std::move(adapter); }
    void OnDocumentReady2(DocumentReady2 adapter) override { m_adapters.documentReady2 = std::move(adapter); }
    void OnLoadingFinish(LoadingFinish adapter) override { m_adapters.loadingFinish = std::move(adapter); }
    void OnDownload(Download adapter) { m_adapters.download = std::move(adapter); }
    void OnConsole(Console adapter) override { m_adapters.console = std::move(adapter); }
    void OnLoadUrlBegin(LoadUrlBegin adapter) override { m_adapters.loadUrlBegin = std::move(adapter); }
    void OnLoadUrlEnd(LoadUrlEnd adapter) { m_adapters.loadUrlEnd = std::move(adapter); }
    void OnDidCreateScriptContext(ScriptContext adapter) override {
        m_adapters.didCreateScriptContext = std::move(adapter);
    }
    void OnWillReleaseScriptContext(ScriptContext adapter) {
        m_adapters.willReleaseScriptContext = std::move(adapter);
    }
    void OnNetResponse(NetResponse adapter) { m_adapters.netResponse = std::move(adapter); }
    void OnMouseOverUrlChanged(MouseOverUrlChanged adapter) {
        m_adapters.mouseOverUrlChanged = std::move(adapter);
    }
    void OnWillMediaLoad(WillMediaLoad adapter) { m_adapters.willMediaLoad = std::move(adapter); }

    struct Dispatching;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class WebViewPage;
    friend class WebViewInterceptor;

    struct Adapters {
        TitleChanged titleChanged;
        UrlChanged urlChanged;
        UrlChanged2 urlChanged2;
        AlertBox alertBox;
        ConfirmBox confirmBox;
        PromptBox promptBox;
        Navigation navigation;
        CreateView createView;
        DocumentReady documentReady;
        DocumentReady2 documentReady2;
        LoadingFinish loadingFinish;
        Download download;
        Console console;
        LoadUrlBegin loadUrlBegin;
        LoadUrlEnd loadUrlEnd;                   // no Qt source: never runs
        ScriptContext didCreateScriptContext;    // no Qt source: never runs
        ScriptContext willReleaseScriptContext;  // no Qt source: never runs
        NetResponse netResponse;                 // no Qt source: never runs
        MouseOverUrlChanged mouseOverUrlChanged;
        WillMediaLoad willMediaLoad;  // no Qt source: never runs
    };

    void ConnectPage();
    void BeginLoad();
    void OnLoadFinished(bool ok);
    void RunNow(const std::string& script, const ScriptResult& result);

    QPointer<QWidget> m_host;
    int m_dispatch_depth = 0;  // events of this view in progress
    QWebEngineView* m_view = nullptr;
    WebViewPage* m_page = nullptr;
    WebViewInterceptor* m_interceptor = nullptr;
    std::vector<QMetaObject::Connection> m_connections;
    Adapters m_adapters;
    std::deque<std::pair<std::string, ScriptResult>> m_queue;
    bool m_loading = false;
    std::optional<LoadingResult> m_load_result;
    MaxRect m_max_rect;
    bool m_border_resize = false;
    bool m_new_windows = true;
    std::string m_name;
    std::map<std::string, int64_t> m_user_values;
    float m_volume = 1.0f;
    std::vector<std::pair<std::string, std::string>> m_cookies;  // (domain, "name=value") seen
    QString m_page_path;  // of the page given by LoadHtml, while it is served
};

}  // namespace charts
