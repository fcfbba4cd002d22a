#include "client/charts/kline_chart_window.h"

#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include "client/charts/chart_library.h"
#include "client/charts/chart_page.h"
#include "client/store/program_state.h"
#include "platform/message_box.h"

namespace charts {
namespace {

constexpr int kRefreshPeriodMs = 30000;
constexpr const char* kStopRefreshCaption = "停止刷新";
constexpr const char* kAutoRefreshCaption = "自动刷新";
constexpr const char* kWebViewPartMissingText = "无法加载K线图组件，不能显示K线图：";
// Under the chart, a refresh that is taking long (a failed one is said by KlineChartRefresh).
constexpr const char* kRefreshPendingText = "正在刷新K线数据，请稍候…";
// A fetch out this long is said to be (an exchange that does not answer keeps it out for the
// read time-outs of all its tries).
constexpr int kPendingNoticeMs = 3000;
// The line under the chart: its gap to the chart and its height.
constexpr int kNoticeGap = 4;
constexpr int kNoticeHeight = 20;

// Left, top of the period buttons, in the order of kPeriodButtons (all 56 x 20).
constexpr std::array<std::array<int, 2>, 9> kPeriodButtonPlaces = {
    {{4, 6}, {69, 6}, {134, 6}, {199, 6}, {264, 6}, {329, 6}, {394, 6}, {465, 6}, {537, 5}}};

std::string CurrentExchange() {
    return vantorel::HaveGlobals() ? vantorel::Globals().Account().CurrentExchange : std::string();
}

vantorel::TradingPair SelectedPair() {
    return vantorel::HaveGlobals() ? vantorel::Globals().SelectedTask().bz : vantorel::TradingPair{};
}

}  // namespace

KlineChartWindow::KlineChartWindow(std::unique_ptr<ChartWebView> view, QWidget* parent,
                                   KlineChartRefresh::Fetch fetch)
    : QDialog(parent),
      m_web_view(std::move(view)),
      m_refresh(
          fetch ? std::move(fetch)
                : KlineChartRefresh::Fetch(
                      [this](const ChartRequest& request, KlineChartRefresh::FetchDone done) {
                          m_fetch_thread.Start(request, std::move(done));
                      }),
          [this](const std::string& script) { RunInPage(script); },
          [this](RefreshStage stage, const ChartRequest& request) { OnRefreshStage(stage, request); }) {
    setObjectName("KlineChartWindow");
    // No caption. An empty title would not do: the window system is then shown the program's name.
    setWindowTitle(QStringLiteral(" "));
    setModal(true);
    resize(885, 421);
    move(50, 50);

    m_label = new QLabel(this);
    m_label->setObjectName("标签1");
    m_label->setGeometry(0, 40, 872, 344);

    m_notice = new QLabel(this);
    m_notice->setObjectName("标签_刷新状态");
    m_notice->setGeometry(kNoticeGap, m_label->geometry().bottom() + 1 + kNoticeGap, 872 - 2 * kNoticeGap,
                          kNoticeHeight);
    QPalette notice_palette = m_notice->palette();
    notice_palette.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
    m_notice->setPalette(notice_palette);

    m_pending_timer = new QTimer(this);
    m_pending_timer->setObjectName("时钟_刷新等待");
    m_pending_timer->setSingleShot(true);
    m_pending_timer->setInterval(kPendingNoticeMs);
    connect(m_pending_timer, &QTimer::timeout, this, &KlineChartWindow::ShowPendingRefresh);

    m_timer = new QTimer(this);
    m_timer->setObjectName("时钟1");
    connect(m_timer, &QTimer::timeout, this, &KlineChartWindow::HandleChartTimer);

    const std::string exchange = CurrentExchange();
    for (size_t i = 0; i < kPeriodButtons.size(); ++i) {
        const PeriodButton& spec = kPeriodButtons[i];
        auto* button = new QPushButton(QString::fromUtf8(spec.caption), this);
        button->setObjectName(QString::fromUtf8(spec.name));
        button->setGeometry(kPeriodButtonPlaces[i][0], kPeriodButtonPlaces[i][1], 56, 20);
        button->setCheckable(true);
        // On an exchange without that interval the button would ask for another period.
        button->setEnabled(!IsKnownExchange(exchange) || ChartPeriodCode(exchange, spec.period).has_value());
        const exchanges::KlinePeriod period = spec.period;
        connect(button, &QPushButton::clicked, this, [this, period] { SelectPeriod(period); });
        m_period_buttons[i] = button;
    }
    m_refresh_button = new QPushButton(QString::fromUtf8(kStopRefreshCaption), this);
    m_refresh_button->setObjectName("按钮_刷新");
    m_refresh_button->setGeometry(609, 4, 56, 20);
    connect(m_refresh_button, &QPushButton::clicked, this, &KlineChartWindow::ToggleChartAutoRefresh);

    // The web view's surface takes every key before this window would see it: Escape is caught
    // on its way to any widget of the window.
    qApp->installEventFilter(this);

    // Automatic refresh starts on.
    m_timer->start(kRefreshPeriodMs);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_busy_cursor = true;
    HandleKlineWindowCreated();
}

void KlineChartWindow::HandleKlineWindowCreated() { InitKlineChart(); }

KlineChartWindow::~KlineChartWindow() { Shutdown(); }

void KlineChartWindow::Shutdown() {
    qApp->removeEventFilter(this);
    // Nothing more may reach the page: the refresh first, then the fetch in flight, then the view.
    m_refresh.Close();
    m_timer->stop();
    m_pending_timer->stop();
    m_fetch_thread.Stop();
    m_early_scripts.clear();
    m_web_view->Close();
    EndBusyCursor();
}

void KlineChartWindow::done(int result) {
    Shutdown();
    QDialog::done(result);
}

bool KlineChartWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
            static_cast<QWidget*>(watched)->window() == this) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void KlineChartWindow::InitKlineChart() {
    // The candles are on their way while the web engine starts: the fetch does not need it.
    if (std::optional<ChartRequest> request =
            SelectPeriodRequest(CurrentExchange(), SelectedPair(), kOpeningPeriod, ProgramChartRequest()))
        ProgramChartRequest() = std::move(*request);
    m_asked_period = kOpeningPeriod;
    CheckShownPeriod();
    // The focus frame starts on the period shown, not on the first button.
    for (size_t i = 0; i < kPeriodButtons.size(); ++i)
        if (kPeriodButtons[i].period == kOpeningPeriod) m_period_buttons[i]->setFocus();
    RefreshKlineChart();
    CreateKlineWebView();
    LoadKlineChartPage();
    for (auto& [script, result] : std::exchange(m_early_scripts, {})) m_web_view->RunScript(script, result);
}

void KlineChartWindow::RunInPage(const std::string& script, ChartWebView::ScriptResult result) {
    if (m_view_created)
        m_web_view->RunScript(script, std::move(result));
    else
        m_early_scripts.emplace_back(script, std::move(result));
}

void KlineChartWindow::CreateKlineWebView() {
    m_view_created = m_web_view->Create(m_label, false);
    m_web_view->SetNavigationToNewWindowEnable(false);
    m_web_view->SetContextMenuEnabled(false);
    m_web_view->OnTitleChanged([](const std::string& title) { OnChartTitleChanged(title); });
    m_web_view->OnPromptBox(
        [this](const std::string& message, const std::string& defaultText, std::string& result) {
            return OnChartPromptBox(message, defaultText, result);
        });
    m_web_view->OnConsole(
        [](int, const std::string& message, const std::string&, int) { OnChartConsole(message); });
    m_web_view->OnNavigation([](int, const std::string& url) { return OnChartNavigation(url); });
    m_web_view->OnDocumentReady2([](bool) { OnChartDocumentReady(); });
    m_web_view->OnLoadingFinish([this](const std::string& url, ChartWebView::LoadingResult result,
                                       const std::string&) { OnChartLoadingFinish(url, result); });
    m_web_view->OnCreateView([this](int) { return OnChartCreateView(); });
    m_web_view->OnDidCreateScriptContext([](bool) { OnChartScriptContext(); });
    m_web_view->OnLoadUrlBegin([](const std::string& url) { return OnChartLoadUrlBegin(url); });
}

void KlineChartWindow::OnChartTitleChanged(const std::string&) {}

bool KlineChartWindow::OnChartPromptBox(const std::string& message, const std::string& defaultText,
                                        std::string& result) {
    return AnswerPromptWithInputBox(this, message, defaultText, result);
}

void KlineChartWindow::OnChartConsole(const std::string&) {}

bool KlineChartWindow::OnChartNavigation(const std::string&) { return true; }

void KlineChartWindow::OnChartDocumentReady() {}

// A page that did not load runs no script: nothing will be drawn to end the busy cursor.
void KlineChartWindow::OnChartLoadingFinish(const std::string&, ChartWebView::LoadingResult result) {
    if (result != ChartWebView::LoadingResult::kSucceeded) EndBusyCursor();
}

// New windows are off, so this is never asked; were it asked, the chart's own view would serve.
ChartWebView* KlineChartWindow::OnChartCreateView() { return m_web_view.get(); }

void KlineChartWindow::OnChartScriptContext() {}

// The load is not taken over: it goes on.
bool KlineChartWindow::OnChartLoadUrlBegin(const std::string&) { return false; }

void KlineChartWindow::LoadKlineChartPage() {
    m_web_view->LoadHtml(BuildKlineChartPage(m_label->width(), m_label->height(), ChartLibraryScript()));
}

void KlineChartWindow::RefreshKlineChart() { m_refresh.RefreshKlineChart(ProgramChartRequest()); }

void KlineChartWindow::HideWelcomeBanner() { RunInPage(HideWelcomeBannerScript()); }

void KlineChartWindow::SelectPeriod(exchanges::KlinePeriod period) {
    std::optional<ChartRequest> request =
        SelectPeriodRequest(CurrentExchange(), SelectedPair(), period, ProgramChartRequest());
    if (request) {
        ProgramChartRequest() = std::move(*request);
        m_asked_period = period;
        RefreshKlineChart();
    }
    // A click checks its button; the check stays with the period shown until its candles come.
    CheckShownPeriod();
}

void KlineChartWindow::OnRefreshStage(RefreshStage stage, const ChartRequest& request) {
    if (stage == RefreshStage::kFetching) {
        m_pending_timer->start();
        return;
    }
    m_pending_timer->stop();
    if (stage == RefreshStage::kDrawn) {
        if (request == ProgramChartRequest()) {
            m_shown_period = m_asked_period;
        } else {
            // An earlier request, drawn while a newer one waits: the first button with its code.
            for (const PeriodButton& button : kPeriodButtons)
                if (ChartPeriodCode(CurrentExchange(), button.period) == request.period) {
                    m_shown_period = button.period;
                    break;
                }
        }
        m_notice->clear();
    } else {
        m_notice->setText(QString::fromStdString(m_refresh.FailedRefreshNotice()));
    }
    CheckShownPeriod();
    // The page runs its scripts in order: when it answers this one, it has drawn the candles.
    if (m_busy_cursor) RunInPage("0", [this](const QVariant&) { EndBusyCursor(); });
}

void KlineChartWindow::ShowPendingRefresh() {
    if (m_refresh.Fetching()) m_notice->setText(QString::fromUtf8(kRefreshPendingText));
}

void KlineChartWindow::CheckShownPeriod() {
    const exchanges::KlinePeriod shown = m_shown_period.value_or(m_asked_period);
    for (size_t i = 0; i < kPeriodButtons.size(); ++i)
        m_period_buttons[i]->setChecked(kPeriodButtons[i].period == shown);
}

void KlineChartWindow::EndBusyCursor() {
    if (!m_busy_cursor) return;
    m_busy_cursor = false;
    QApplication::restoreOverrideCursor();
}

void KlineChartWindow::HandleChartTimer() { RefreshKlineChart(); }

void KlineChartWindow::ToggleChartAutoRefresh() {
    if (m_refresh_button->text() == QString::fromUtf8(kStopRefreshCaption)) {
        m_refresh_button->setText(QString::fromUtf8(kAutoRefreshCaption));
        m_timer->stop();
    } else {
        m_refresh_button->setText(QString::fromUtf8(kStopRefreshCaption));
        m_timer->start(kRefreshPeriodMs);
    }
}

void KlineChartWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ResizeKlineWindow();
}

void KlineChartWindow::ResizeKlineWindow() {
    m_label->resize(width(), height() - 100);
    m_notice->setGeometry(kNoticeGap, m_label->geometry().bottom() + 1 + kNoticeGap, width() - 2 * kNoticeGap,
                          kNoticeHeight);
    ResizeChartDiv(kChartDivId, kChartObjectName, m_label->width(), m_label->height());
}

void KlineChartWindow::ResizeChartDiv(const std::string& divId, const std::string& objectName, int width,
                                      int height) {
    RunInPage(ResizeChartDivScript(divId, objectName, width, height));
}

bool KlineChartWindow::AnswerPromptWithInputBox(QWidget* parent, const std::string& message,
                                                const std::string& defaultText, std::string& result) {
    QInputDialog box(parent);
    box.setObjectName("InputBox");
    box.setWindowTitle(QString::fromUtf8("请输入："));
    box.setLabelText(QString::fromStdString(message));
    box.setTextValue(QString::fromStdString(defaultText));
    box.setOkButtonText(QString::fromUtf8("确认输入(&O)"));
    box.setCancelButtonText(QString::fromUtf8("取消(&C)"));
    if (box.exec() != QDialog::Accepted) return false;
    result = box.textValue().toStdString();
    return true;
}

void OpenKlineWindow(QWidget* parent) {
    // Loading the part and the web engine's libraries takes a moment before the window shows.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    std::string error;
    std::unique_ptr<ChartWebView> view = NewChartWebView(&error);
    if (!view) {
        QApplication::restoreOverrideCursor();
        platform::ShowMessageBox(kWebViewPartMissingText + error, platform::kDefaultMessageTitle,
                                 platform::MessageIcon::Warning);
        return;
    }
    KlineChartWindow window(std::move(view), parent);
    QApplication::restoreOverrideCursor();  // the window holds its own until the first candles
    window.exec();
}

}  // namespace charts
