// KlineChartWindow: the modal K-line chart of the selected task's pair on the linked exchange,
// candlesticks with MA5 and MA10 lines drawn by the chart library in a web view on the label
// "标签1" (ChartWebView, from the web view part).
//
// Opening starts fetching the 15-minute candles, then creates the view and loads the chart page
// (the fetch does not wait for the web engine to start); a busy cursor shows until the first
// candles are drawn. Nine buttons choose the period (a button the exchange has no interval for is
// disabled; the button of the period shown is checked), the timer "时钟1" redraws every 30 s while
// automatic refresh is on, "按钮_刷新" switches it, and the chart follows the window's size.
// Candles are fetched on a thread of the window's own; refreshes never nest (KlineChartRefresh).
// A refresh that fails (an answer without candles too) keeps the candles shown and the line
// "标签_刷新状态" under the chart says from when they are, or that there are none; a fetch still out
// after a few seconds is said there too. Closing at any
// moment stops the fetch and sends nothing more to the page. Escape closes the window whatever
// has the focus, the web view included (the browser engine would keep the key to itself).
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/charts/chart_fetch.h"
#include "client/charts/chart_periods.h"
#include "client/charts/chart_refresh.h"
#include "client/charts/chart_web_view.h"

class QLabel;
class QPushButton;
class QTimer;

namespace charts {

class KlineChartWindow final : public QDialog {
    Q_OBJECT

public:
    // `view` (not null, see NewChartWebView) draws the chart; `fetch` replaces the window's own
    // fetch thread (tests).
    explicit KlineChartWindow(std::unique_ptr<ChartWebView> view, QWidget* parent = nullptr,
                              KlineChartRefresh::Fetch fetch = {});
    ~KlineChartWindow() override;
    KlineChartWindow(const KlineChartWindow&) = delete;
    KlineChartWindow& operator=(const KlineChartWindow&) = delete;

    ChartWebView& KlineWebView() { return *m_web_view; }

    void HandleKlineWindowCreated();
    void InitKlineChart();
    void CreateKlineWebView();
    void LoadKlineChartPage();
    void RefreshKlineChart();
    void HideWelcomeBanner();
    void ResizeKlineWindow();
    void ResizeChartDiv(const std::string& divId, const std::string& objectName, int width, int height);
    void HandleChartTimer();
    void ToggleChartAutoRefresh();
    void SelectPeriod(exchanges::KlinePeriod period);
    void SelectPeriod1Min() { SelectPeriod(exchanges::KlinePeriod::k1Min); }
    void SelectPeriod5Min() { SelectPeriod(exchanges::KlinePeriod::k5Min); }
    void SelectPeriod15Min() { SelectPeriod(exchanges::KlinePeriod::k15Min); }
    void SelectPeriod30Min() { SelectPeriod(exchanges::KlinePeriod::k30Min); }
    void SelectPeriod60Min() { SelectPeriod(exchanges::KlinePeriod::k60Min); }
    void SelectPeriod1Day() { SelectPeriod(exchanges::KlinePeriod::k1Day); }
    void SelectPeriod1Month() { SelectPeriod(exchanges::KlinePeriod::k1Month); }
    void SelectPeriod1Week() { SelectPeriod(exchanges::KlinePeriod::k1Week); }
    void SelectPeriod1Year() { SelectPeriod(exchanges::KlinePeriod::k1Year); }

    // A page's prompt: the input box "请输入：" with `message` and `defaultText`; true with the
    // typed text in `result` when confirmed, false (result untouched) when cancelled.
    static bool AnswerPromptWithInputBox(QWidget* parent, const std::string& message,
                                         const std::string& defaultText, std::string& result);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;
    // Escape pressed in any widget of this window closes it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Shutdown();
    // Runs a script in the page; those given before the view exists wait for it.
    void RunInPage(const std::string& script, ChartWebView::ScriptResult result = {});
    void OnRefreshStage(RefreshStage stage, const ChartRequest& request);
    void ShowPendingRefresh();
    // Checks the button of the period shown (before any candles, the one asked for).
    void CheckShownPeriod();
    void EndBusyCursor();
    // The view's events.
    static void OnChartTitleChanged(const std::string& title);
    bool OnChartPromptBox(const std::string& message, const std::string& defaultText, std::string& result);
    static void OnChartConsole(const std::string& message);
    static bool OnChartNavigation(const std::string& url);
    static void OnChartDocumentReady();
    void OnChartLoadingFinish(const std::string& url, ChartWebView::LoadingResult result);
    ChartWebView* OnChartCreateView();
    static void OnChartScriptContext();
    static bool OnChartLoadUrlBegin(const std::string& url);

    QLabel* m_label = nullptr;
    QLabel* m_notice = nullptr;  // "标签_刷新状态"
    QTimer* m_timer = nullptr;
    QTimer* m_pending_timer = nullptr;  // "时钟_刷新等待": a fetch out this long is said to be
    QPushButton* m_refresh_button = nullptr;
    std::array<QPushButton*, 9> m_period_buttons{};
    std::unique_ptr<ChartWebView> m_web_view;
    bool m_view_created = false;
    std::vector<std::pair<std::string, ChartWebView::ScriptResult>> m_early_scripts;
    exchanges::KlinePeriod m_asked_period = kOpeningPeriod;  // of ProgramChartRequest()
    std::optional<exchanges::KlinePeriod> m_shown_period;    // of the candles drawn
    bool m_busy_cursor = false;
    KlineFetchThread m_fetch_thread;
    KlineChartRefresh m_refresh;
};

// OpenKlineWindow: the chart window, modal over `parent`; returns when it is closed. When the web
// view part cannot be loaded, or the web engine cannot start, a message box says so and no window
// opens. The busy cursor shows from the start.
void OpenKlineWindow(QWidget* parent);

}  // namespace charts
