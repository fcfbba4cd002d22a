#include "client/charts/web_view.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <atomic>
#include <memory>

#include "client/charts/web_engine_start.h"

namespace charts {
namespace {

// Pages given whole (LoadHtml) are served under this scheme rather than as a data: address, which
// would carry the page percent-encoded, limited to 2 MB and slow to take apart.
constexpr char kPageScheme[] = "vantorel-page";

// The pages of the open views, by the path of their address.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void Set(const QString& path, QByteArray html) { m_pages[path] = std::move(html); }
    void Remove(const QString& path) { m_pages.erase(path); }
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const auto it = m_pages.find(job->requestUrl().path());
        if (it == m_pages.end()) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        auto* body = new QBuffer(job);
        body->setData(it->second);
        job->reply("text/html", body);
    }

private:
    std::map<QString, QByteArray> m_pages;
};

QWebEngineProfile* g_profile = nullptr;
PageSchemeHandler* g_pages = nullptr;
std::atomic<bool> g_cookies_enabled{true};

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Q(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
std::string S(const QString& text) { return text.toStdString(); }
std::u16string W(const QString& text) { return text.toStdU16String(); }

}  // namespace

// Counts the view's own events in progress while one runs.
struct WebView::Dispatching {
    explicit Dispatching(WebView& view) : m_view(view) { ++m_view.m_dispatch_depth; }
    ~Dispatching() { --m_view.m_dispatch_depth; }
    WebView& m_view;
};

namespace {

// Runs a copy of the adapter, so that an adapter which replaces itself or closes the view
// finishes safely.
template <typename F, typename... Args>
auto Fire(WebView& owner, const F& adapter, Args&&... args) {
    WebView::Dispatching inside(owner);
    F copy = adapter;
    return copy(std::forward<Args>(args)...);
}

}  // namespace

QWebEngineProfile* WebViewProfile() {
    if (g_profile == nullptr) {
        DisableSandboxWhereItCannotRun();
        static const bool registered = [] {
            QWebEngineUrlScheme scheme(kPageScheme);
            scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
            scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
            QWebEngineUrlScheme::registerScheme(scheme);
            return true;
        }();
        (void)registered;
        // Off the record: no cache, cookie or storage file anywhere. Owned by the application.
        g_profile = new QWebEngineProfile(QCoreApplication::instance());
        g_pages = new PageSchemeHandler(g_profile);
        g_profile->installUrlSchemeHandler(kPageScheme, g_pages);
        QObject::connect(g_profile, &QObject::destroyed, [] {
            g_profile = nullptr;
            g_pages = nullptr;
        });
        g_profile->cookieStore()->setCookieFilter(
            [](const QWebEngineCookieStore::FilterRequest&) { return g_cookies_enabled.load(); });
    }
    return g_profile;
}

bool WebEngineStarted() { return g_profile != nullptr; }

// The page's virtuals, handed to the view's adapters. Detach() cuts it from its WebView when that
// closes: the page itself goes a little later and may still be asked something until then.
class WebViewPage final : public QWebEnginePage {
public:
    WebViewPage(WebView& owner, QObject* parent)
        : QWebEnginePage(WebViewProfile(), parent), m_owner(&owner) {}
    void Detach() { m_owner = nullptr; }

protected:
    QWebEnginePage* createWindow(WebWindowType type) override {
        if (!m_owner || !m_owner->m_new_windows || !m_owner->m_adapters.createView) return nullptr;
        ChartWebView* target = Fire(*m_owner, m_owner->m_adapters.createView, static_cast<int>(type));
        auto* view = target != nullptr ? qobject_cast<QWebEngineView*>(target->GetViewHandle()) : nullptr;
        return view != nullptr ? view->page() : nullptr;
    }
    void javaScriptAlert(const QUrl& origin, const QString& msg) override {
        if (!m_owner) return;
        if (!m_owner->m_adapters.alertBox) return QWebEnginePage::javaScriptAlert(origin, msg);
        Fire(*m_owner, m_owner->m_adapters.alertBox, S(msg));
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& msg) override {
        if (!m_owner) return false;
        if (!m_owner->m_adapters.confirmBox) return QWebEnginePage::javaScriptConfirm(origin, msg);
        return Fire(*m_owner, m_owner->m_adapters.confirmBox, S(msg));
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& defaultValue,
                          QString* result) override {
        if (!m_owner) return false;
        if (!m_owner->m_adapters.promptBox)
            return QWebEnginePage::javaScriptPrompt(origin, msg, defaultValue, result);
        std::string answer;
        const bool confirmed = Fire(*m_owner, m_owner->m_adapters.promptBox, S(msg), S(defaultValue), answer);
        if (confirmed && result != nullptr) *result = Q(answer);
        return confirmed;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        if (m_owner && m_owner->m_adapters.console)
            Fire(*m_owner, m_owner->m_adapters.console, static_cast<int>(level), S(message), S(source), line);
    }
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (!m_owner) return false;
        if (!m_owner->m_adapters.navigation)
            return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
        return Fire(*m_owner, m_owner->m_adapters.navigation, static_cast<int>(type), S(url.toString()));
    }

private:
    WebView* m_owner;
};

// Every request of the view's page passes here first (on the UI thread).
class WebViewInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    explicit WebViewInterceptor(WebView& owner) : m_owner(owner) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (m_owner.m_adapters.loadUrlBegin &&
            Fire(m_owner, m_owner.m_adapters.loadUrlBegin, S(info.requestUrl().toString())))
            info.block(true);  // taken over by the program
    }

private:
    WebView& m_owner;
};

WebView::WebView() = default;

WebView::~WebView() { Close(); }

bool WebView::Create(QWidget* host, bool transparent) {
    if (m_view != nullptr || host == nullptr) return false;
    WebViewProfile();  // prepares the engine's start before its first object
    m_host = host;
    m_view = new QWebEngineView(host);
    m_page = new WebViewPage(*this, m_view);
    m_interceptor = new WebViewInterceptor(*this);
    m_page->setUrlRequestInterceptor(m_interceptor);
    m_view->setPage(m_page);
    m_page->setBackgroundColor(transparent ? Qt::transparent : Qt::white);
    m_view->setGeometry(host->rect());
    m_view->show();
    host->installEventFilter(this);
    ConnectPage();
    return true;
}

void WebView::ConnectPage() {
    QWebEnginePage* page = m_page;
    m_connections.push_back(connect(page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
        if (m_adapters.titleChanged) Fire(*this, m_adapters.titleChanged, S(title));
    }));
    m_connections.push_back(connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (m_adapters.urlChanged) Fire(*this, m_adapters.urlChanged, S(url.toString()));
        if (m_adapters.urlChanged2) Fire(*this, m_adapters.urlChanged2, true, S(url.toString()));
    }));
    m_connections.push_back(connect(page, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
        if (m_adapters.mouseOverUrlChanged) Fire(*this, m_adapters.mouseOverUrlChanged, S(url));
    }));
    m_connections.push_back(
        connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            LoadingResult result = LoadingResult::kSucceeded;
            switch (info.status()) {
                case QWebEngineLoadingInfo::LoadStartedStatus:
                    BeginLoad();
                    return;
                case QWebEngineLoadingInfo::LoadSucceededStatus:
                    result = LoadingResult::kSucceeded;
                    break;
                case QWebEngineLoadingInfo::LoadFailedStatus:
                    result = LoadingResult::kFailed;
                    break;
                case QWebEngineLoadingInfo::LoadStoppedStatus:
                    result = LoadingResult::kCanceled;
                    break;
            }
            m_loading = false;
            m_load_result = result;
            if (m_adapters.loadingFinish)
                Fire(*this, m_adapters.loadingFinish, S(info.url().toString()), result,
                     S(info.errorString()));
            if (m_page != nullptr) OnLoadFinished(result == LoadingResult::kSucceeded);
        }));
    m_connections.push_back(connect(WebViewProfile(), &QWebEngineProfile::downloadRequested, this,
                                    [this](QWebEngineDownloadRequest* download) {
                                        if (m_page == nullptr || download->page() != m_page) return;
                                        // A download nobody accepts is cancelled.
                                        if (m_adapters.download &&
                                            Fire(*this, m_adapters.download, S(download->url().toString())))
                                            download->accept();
                                        else
                                            download->cancel();
                                    }));
    QWebEngineCookieStore* cookies = WebViewProfile()->cookieStore();
    m_connections.push_back(
        connect(cookies, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& c) {
            m_cookies.emplace_back(S(c.domain()), S(QString::fromUtf8(c.name() + "=" + c.value())));
        }));
    m_connections.push_back(
        connect(cookies, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& c) {
            const std::pair<std::string, std::string> gone(S(c.domain()),
                                                           S(QString::fromUtf8(c.name() + "=" + c.value())));
            std::erase(m_cookies, gone);
        }));
}

void WebView::BeginLoad() {
    m_loading = true;
    m_load_result.reset();
}

void WebView::OnLoadFinished(bool ok) {
    if (!ok) {
        // The scripts were meant for a page that is not there.
        m_queue.clear();
        return;
    }
    if (m_adapters.documentReady) Fire(*this, m_adapters.documentReady);
    if (m_adapters.documentReady2) Fire(*this, m_adapters.documentReady2, true);
    // A script may close the view or queue more; take them one at a time.
    while (!m_queue.empty() && m_page != nullptr && !m_loading) {
        auto [script, result] = std::move(m_queue.front());
        m_queue.pop_front();
        RunNow(script, result);
    }
}

void WebView::Close() {
    FreeThunks();
    m_queue.clear();
    for (const QMetaObject::Connection& c : m_connections) disconnect(c);
    m_connections.clear();
    if (m_host) m_host->removeEventFilter(this);
    if (m_view != nullptr) {
        m_page->setUrlRequestInterceptor(nullptr);
        m_page->Detach();
        m_page->triggerAction(QWebEnginePage::Stop);
        m_view->hide();
        m_view->setParent(nullptr);
        // Closed from inside one of its own events, the view goes once they are done.
        if (m_dispatch_depth > 0)
            m_view->deleteLater();
        else
            delete m_view;
    }
    delete m_interceptor;
    m_interceptor = nullptr;
    m_view = nullptr;
    m_page = nullptr;
    m_host = nullptr;
    m_loading = false;
    m_load_result.reset();
    m_cookies.clear();
    if (g_pages != nullptr && !m_page_path.isEmpty()) g_pages->Remove(m_page_path);
    m_page_path.clear();
}

void WebView::FreeThunks() { m_adapters = Adapters{}; }

QWidget* WebView::GetHostWindow() const { return m_host ? m_host->window() : nullptr; }

MaxRect WebView::SetMaxRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    m_max_rect = MakeMaxRect(x, y, width, height);
    return m_max_rect;
}

int WebView::ApplyMaxRect() {
    QWidget* window = GetHostWindow();
    if (m_max_rect.Empty() || window == nullptr) return 1;
    window->setMaximumSize(m_max_rect.right - m_max_rect.left, m_max_rect.bottom - m_max_rect.top);
    return 0;
}

int WebView::HitTest(const QPoint& clientPoint) const {
    if (!m_host) return kHitClient;
    const QWidget* window = m_host->window();
    return HitTestBorder(clientPoint.x(), clientPoint.y(), m_host->width(), m_host->height(),
                         window != nullptr && window->isMaximized());
}

bool WebView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize && m_view != nullptr)
        m_view->setGeometry(m_host->rect());
    return QObject::eventFilter(watched, event);
}

void WebView::SetContextMenuEnabled(bool on) {
    if (m_view) m_view->setContextMenuPolicy(on ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

void WebView::SetTouchEnabled(bool on) {
    if (m_view) m_view->setAttribute(Qt::WA_AcceptTouchEvents, on);
}

void WebView::SetNpapiPluginsEnabled(bool on) {
    if (m_page) m_page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, on);
}

void WebView::SetHeadlessEnabled(bool on) {
    if (m_view) m_view->setVisible(!on);
}

void WebView::SetDragEnable(bool on) {
    if (m_view) m_view->setAcceptDrops(on);
}

void WebView::SetMemoryCacheEnable(bool on) {
    WebViewProfile()->setHttpCacheType(on ? QWebEngineProfile::MemoryHttpCache : QWebEngineProfile::NoCache);
}

void WebView::Sleep() {
    if (!m_page) return;
    m_page->setVisible(false);
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
}

void WebView::Wake() {
    if (!m_page) return;
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    m_page->setVisible(true);
}

bool WebView::IsAwake() const {
    return m_page != nullptr && m_page->lifecycleState() == QWebEnginePage::LifecycleState::Active;
}

void WebView::SetUserAgent(const std::string& userAgent) { WebViewProfile()->setHttpUserAgent(Q(userAgent)); }
void WebView::SetUserAgentW(const std::u16string& userAgent) {
    WebViewProfile()->setHttpUserAgent(Q(userAgent));
}

void WebView::SetZoomFactor(float factor) {
    if (m_page) m_page->setZoomFactor(factor);
}

float WebView::GetZoomFactor() const { return m_page ? static_cast<float>(m_page->zoomFactor()) : 0.0f; }

void WebView::SetEditable(bool on) {
    RunScript(on ? "document.designMode='on'" : "document.designMode='off'");
}

int WebView::GetCursorInfoType() const {
    if (!m_view) return Qt::ArrowCursor;
    const QWidget* surface = m_view->focusProxy() ? m_view->focusProxy() : m_view;
    return surface->cursor().shape();
}

int64_t WebView::GetUserKeyValue(const std::string& key) const {
    const auto it = m_user_values.find(key);
    return it == m_user_values.end() ? 0 : it->second;
}

void WebView::SetMediaVolume(float volume) {
    m_volume = volume;
    if (m_page) m_page->setAudioMuted(volume <= 0);
}

void WebView::SetFocus() {
    if (m_view) m_view->setFocus();
}

void WebView::KillFocus() {
    if (m_view) m_view->clearFocus();
}

void WebView::Load(const std::string& url) {
    if (m_page) m_page->load(QUrl::fromUserInput(Q(url)));
}
void WebView::LoadW(const std::u16string& url) {
    if (m_page) m_page->load(QUrl::fromUserInput(Q(url)));
}

void WebView::LoadHtml(const std::string& html) {
    if (!m_page || g_pages == nullptr) return;
    // The load starts later; scripts given from now on wait for it.
    BeginLoad();
    static uint64_t next_page = 0;
    if (m_page_path.isEmpty()) m_page_path = "/" + QString::number(++next_page);
    g_pages->Set(m_page_path, QByteArray::fromStdString(html));
    m_page->load(QUrl(QString(kPageScheme) + ":" + m_page_path));
}
void WebView::LoadHtmlW(const std::u16string& html) { LoadHtml(S(Q(html))); }

void WebView::LoadFile(const std::string& path) {
    if (m_page) m_page->load(QUrl::fromLocalFile(Q(path)));
}
void WebView::LoadFileW(const std::u16string& path) {
    if (m_page) m_page->load(QUrl::fromLocalFile(Q(path)));
}

void WebView::PostUrl(const std::string& url, const std::string& body) {
    if (!m_page) return;
    QWebEngineHttpRequest request(QUrl(Q(url)), QWebEngineHttpRequest::Post);
    request.setPostData(QByteArray::fromStdString(body));
    m_page->load(request);
}
void WebView::PostUrlW(const std::u16string& url, const std::string& body) { PostUrl(S(Q(url)), body); }

std::string WebView::GetUrl() const { return m_page ? S(m_page->url().toString()) : std::string(); }

void WebView::StopLoading() {
    if (m_page) m_page->triggerAction(QWebEnginePage::Stop);
}

void WebView::Reload() {
    if (m_page) m_page->triggerAction(QWebEnginePage::Reload);
}

std::string WebView::GetTitle() const { return m_page ? S(m_page->title()) : std::string(); }
std::u16string WebView::GetTitleW() const { return m_page ? W(m_page->title()) : std::u16string(); }

std::string WebView::GetCookie() const {
    if (!m_page) return {};
    const std::string host = S(m_page->url().host());
    std::string out;
    for (const auto& [domain, pair] : m_cookies) {
        const std::string bare = domain.starts_with('.') ? domain.substr(1) : domain;
        if (host != bare && !host.ends_with("." + bare)) continue;
        if (!out.empty()) out += "; ";
        out += pair;
    }
    return out;
}
std::u16string WebView::GetCookieW() const { return W(Q(GetCookie())); }

void WebView::SetCookie(const std::string& url, const std::string& cookie) {
    const QUrl origin(Q(url));
    for (QNetworkCookie c : QNetworkCookie::parseCookies(QByteArray::fromStdString(cookie))) {
        if (c.domain().isEmpty()) c.setDomain(origin.host());
        WebViewProfile()->cookieStore()->setCookie(c, origin);
    }
}

void WebView::SetCookieEnabled(bool on) { g_cookies_enabled = on; }
bool WebView::IsCookieEnabled() const { return g_cookies_enabled; }

int WebView::GetWidth() const { return m_view ? m_view->width() : 0; }
int WebView::GetHeight() const { return m_view ? m_view->height() : 0; }
int WebView::GetContentWidth() const { return m_page ? static_cast<int>(m_page->contentsSize().width()) : 0; }
int WebView::GetContentHeight() const {
    return m_page ? static_cast<int>(m_page->contentsSize().height()) : 0;
}

bool WebView::CanGoBack() const { return m_page && m_page->history()->canGoBack(); }
bool WebView::GoBack() {
    if (!CanGoBack()) return false;
    m_page->history()->back();
    return true;
}
bool WebView::CanGoForward() const { return m_page && m_page->history()->canGoForward(); }
bool WebView::GoForward() {
    if (!CanGoForward()) return false;
    m_page->history()->forward();
    return true;
}

void WebView::EditorSelectAll() {
    if (m_page) m_page->triggerAction(QWebEnginePage::SelectAll);
}
void WebView::EditorUnSelect() {
    if (m_page) m_page->triggerAction(QWebEnginePage::Unselect);
}
void WebView::EditorCopy() {
    if (m_page) m_page->triggerAction(QWebEnginePage::Copy);
}
void WebView::EditorCut() {
    if (m_page) m_page->triggerAction(QWebEnginePage::Cut);
}
void WebView::EditorPaste() {
    if (m_page) m_page->triggerAction(QWebEnginePage::Paste);
}
// Qt has no delete action of its own; the page's editing command does it.
void WebView::EditorDelete() { RunScript("document.execCommand('delete')"); }
void WebView::EditorUndo() {
    if (m_page) m_page->triggerAction(QWebEnginePage::Undo);
}
void WebView::EditorRedo() {
    if (m_page) m_page->triggerAction(QWebEnginePage::Redo);
}

void WebView::RunScript(const std::string& script, ScriptResult result) {
    if (!m_page) return;
    if (m_loading || !m_load_result) {
        m_queue.emplace_back(script, std::move(result));
        return;
    }
    RunNow(script, result);
}

void WebView::RunScriptW(const std::u16string& script, ScriptResult result) {
    RunScript(S(Q(script)), std::move(result));
}

void WebView::RunNow(const std::string& script, const ScriptResult& result) {
    if (!m_page) return;
    if (!result) {
        m_page->runJavaScript(Q(script));
        return;
    }
    // The answer may come after Close: it then goes nowhere.
    QPointer<WebView> self(this);
    m_page->runJavaScript(Q(script), [self, result](const QVariant& value) {
        if (!self || self->m_page == nullptr) return;
        Dispatching inside(*self);
        result(value);
    });
}

std::string WebView::CapturePage() const {
    if (!m_view) return {};
    const QImage image = m_view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    std::string pixels;
    pixels.reserve(static_cast<size_t>(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)),
                      static_cast<size_t>(image.width()) * 4);
    return BuildBmpFile(image.width(), image.height(), pixels);
}

}  // namespace charts
