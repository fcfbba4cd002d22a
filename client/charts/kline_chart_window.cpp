#include "client/charts/kline_chart_window.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include "client/charts/chart_library.h"
#include "client/charts/chart_page.h"
#include "client/charts/chart_periods.h"
#include "client/store/program_state.h"
#include "platform/message_box.h"

namespace charts {
namespace {

constexpr int kRefreshPeriodMs = 30000;
constexpr const char* kStopRefreshCaption = "停止刷新";
constexpr const char* kAutoRefreshCaption = "自动刷新";
constexpr const char* kWebViewPartMissingText = "无法加载K线图组件，不能显示K线图：";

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
      m_refresh(fetch ? std::move(fetch)
                      : KlineChartRefresh::Fetch(
                            [this](const ChartRequest& request, KlineChartRefresh::FetchDone done) {
                                m_fetch_thread.Start(request, std::move(done));
                            }),
                [this](const std::string& script) { m_web_view->RunScript(script); }) {
    setObjectName("KlineChartWindow");
    setWindowTitle(QString());
    setModal(true);
    resize(885, 421);
    move(50, 50);

    m_label = new QLabel(this);
    m_label->setObjectName("标签1");
    m_label->setGeometry(0, 40, 872, 344);

    m_timer = new QTimer(this);
    m_timer->setObjectName("时钟1");
    connect(m_timer, &QTimer::timeout, this, &KlineChartWindow::HandleChartTimer);

    const std::string exchange = CurrentExchange();
    for (size_t i = 0; i < kPeriodButtons.size(); ++i) {
        const PeriodButton& spec = kPeriodButtons[i];
        auto* button = new QPushButton(QString::fromUtf8(spec.caption), this);
        button->setObjectName(QString::fromUtf8(spec.name));
        button->setGeometry(kPeriodButtonPlaces[i][0], kPeriodButtonPlaces[i][1], 56, 20);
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

    // Automatic refresh starts on.
    m_timer->start(kRefreshPeriodMs);
    HandleKlineWindowCreated();
}

void KlineChartWindow::HandleKlineWindowCreated() { InitKlineChart(); }

KlineChartWindow::~KlineChartWindow() { Shutdown(); }

void KlineChartWindow::Shutdown() {
    // Nothing more may reach the page: the refresh first, then the fetch in flight, then the view.
    m_refresh.Close();
    m_timer->stop();
    m_fetch_thread.Stop();
    m_web_view->Close();
}

void KlineChartWindow::done(int result) {
    Shutdown();
    QDialog::done(result);
}

void KlineChartWindow::InitKlineChart() {
    CreateKlineWebView();
    LoadKlineChartPage();
    if (std::optional<ChartRequest> request =
            SelectPeriodRequest(CurrentExchange(), SelectedPair(), kOpeningPeriod, ProgramChartRequest()))
        ProgramChartRequest() = std::move(*request);
    RefreshKlineChart();
}

void KlineChartWindow::CreateKlineWebView() {
    m_web_view->Create(m_label, false);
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
    m_web_view->OnLoadingFinish([](const std::string& url, ChartWebView::LoadingResult, const std::string&) {
        OnChartLoadingFinish(url);
    });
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

void KlineChartWindow::OnChartLoadingFinish(const std::string&) {}

// New windows are off, so this is never asked; were it asked, the chart's own view would serve.
ChartWebView* KlineChartWindow::OnChartCreateView() { return m_web_view.get(); }

void KlineChartWindow::OnChartScriptContext() {}

// The load is not taken over: it goes on.
bool KlineChartWindow::OnChartLoadUrlBegin(const std::string&) { return false; }

void KlineChartWindow::LoadKlineChartPage() {
    m_web_view->LoadHtml(BuildKlineChartPage(m_label->width(), m_label->height(), ChartLibraryScript()));
}

void KlineChartWindow::RefreshKlineChart() { m_refresh.RefreshKlineChart(ProgramChartRequest()); }

void KlineChartWindow::HideWelcomeBanner() { m_web_view->RunScript(HideWelcomeBannerScript()); }

void KlineChartWindow::SelectPeriod(exchanges::KlinePeriod period) {
    std::optional<ChartRequest> request =
        SelectPeriodRequest(CurrentExchange(), SelectedPair(), period, ProgramChartRequest());
    if (!request) return;
    ProgramChartRequest() = std::move(*request);
    RefreshKlineChart();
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
    ResizeChartDiv(kChartDivId, kChartObjectName, m_label->width(), m_label->height());
}

void KlineChartWindow::ResizeChartDiv(const std::string& divId, const std::string& objectName, int width,
                                      int height) {
    m_web_view->RunScript(ResizeChartDivScript(divId, objectName, width, height));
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
    std::string error;
    std::unique_ptr<ChartWebView> view = NewChartWebView(&error);
    if (!view) {
        platform::ShowMessageBox(kWebViewPartMissingText + error, platform::kDefaultMessageTitle,
                                 platform::MessageIcon::Warning);
        return;
    }
    KlineChartWindow window(std::move(view), parent);
    window.exec();
}

}  // namespace charts
