#include "client/shell/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>

#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_module.h"
#include "client/shell/market_account_dialog.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/sms_reminder_dialog.h"
#include "client/shell/task_grid.h"
#include "client/shell/task_settings_dialog.h"
#include "client/shell/trade_journal_window.h"
#include "client/shell/update_launcher.h"
#include "client/store/data_file.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/ui_post.h"

namespace vantorel {

namespace {
constexpr int kButtonWidth = 82;
constexpr int kButtonHeight = 29;
constexpr int kPanelWidth = 230;
// The update command sits at the right end of the button row, under the group box's right edge.
constexpr int kUpdateButtonX = 8 + 1160 - kButtonWidth;

// False, after telling the user, when data.db could not be loaded at start.
bool TaskChangesAllowed() {
    if (!Globals().TaskChangesRefused.load()) return true;
    platform::ShowMessageBox(kTaskChangesRefusedText, platform::kDefaultMessageTitle,
                             platform::MessageIcon::Warning);
    return false;
}

// The caption of every menu entry, in order; "-" is a separator.
// clang-format off
constexpr const char* kMenuEntries[] = {
    "模拟行情", "-",
    "浏览K线图", "打开网页浏览K线图", "打开浏览器查看委托单", "-",
    "修改交易参数", "批量修改交易参数", "-",
    "删除任务", "全部删除任务", "-",
    "闪电卖出", "全部闪电卖出", "-",
    "订单查询", "-",
    "测试发送短信"};
// clang-format on

// The entries that act on SelectedTask; a right click outside the rows shows the others only.
constexpr const char* kTaskEntries[] = {
    "模拟行情",     "浏览K线图", "打开网页浏览K线图", "打开浏览器查看委托单",
    "修改交易参数", "删除任务",  "闪电卖出"};

}  // namespace

std::string ExchangePageAddress(std::string_view exchange, const TradingPair& pair, ExchangePage page) {
    // The exchange's module knows its pages.
    const exchanges::ExchangeModule* module = exchanges::FindExchange(exchange);
    if (!module) return {};
    return module->webPage(pair, page == ExchangePage::Market ? exchanges::ExchangePage::Market
                                                              : exchanges::ExchangePage::Orders);
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("MainWindow");
    setWindowTitle(QString::fromUtf8("Vantorel软件-Rangefold-Omniflex"));
    auto* central = new QWidget(this);
    setCentralWidget(central);
    setGeometry(50, 50, 1176, 431);

    AddButton("按钮_条件单", "条件单", 8);
    AddButton("按钮_区间交易", "区间交易", 101);
    AddButton("按钮_高抛低吸", "高抛低吸", 194);
    AddButton("按钮_闪电卖出", "闪电卖出", 287);
    AddButton("按钮_下单记录", "下单记录", 380);
    AddButton("按钮_刷新", "刷新", 473);
    m_autoTrading = AddButton("按钮_自动交易", "自动交易", 566);
    AddButton("按钮_提醒", "提醒", 659);
    AddButton("按钮_设置", "设置", 752);
    AddButton("按钮_在线更新", "在线更新", kUpdateButtonX);

    auto* assets = new QLabel(QString::fromUtf8("资产："), central);
    assets->setObjectName("透明标签_资产");
    assets->setGeometry(864, 8, 100, 16);
    m_available = new QLabel(QString::fromUtf8("可用："), central);
    m_available->setObjectName("透明标签_可用资产");
    // One pixel higher than designed, so it ends where the group box begins.
    m_available->setGeometry(864, 24, 169, 16);

    m_group = new QGroupBox(central);
    m_group->setObjectName("分组框_状态列表");
    m_group->setGeometry(8, 40, 1160, 344);
    m_grid = new TaskGrid(Globals(), m_group);
    m_grid->setGeometry(8, 12, 1144, 320);

    // "状态条1": five fixed-width panels. They start empty: no quote is shown before the
    // monitor has read one. The bar is as wide as the five panels, so the last is not cut.
    m_statusBar = new QWidget(central);
    m_statusBar->setObjectName("状态条1");
    m_statusBar->setGeometry(0, 386, 5 * (kPanelWidth + 2), 20);
    for (int i = 0; i < 5; ++i) {
        m_panels[i] = new QLabel(m_statusBar);
        m_panels[i]->setObjectName(QString::fromUtf8("状态条1_%1").arg(i));
        m_panels[i]->setGeometry(i * (kPanelWidth + 2), 0, kPanelWidth, 20);
        m_panels[i]->setFrameShape(QFrame::Panel);
        m_panels[i]->setFrameShadow(QFrame::Sunken);
    }
    // Over the panels while a pause kept from an earlier run lasts (TellKeptPause).
    m_keptPause = new QLabel(m_statusBar);
    m_keptPause->setObjectName(QString::fromUtf8("状态条1_暂停"));
    m_keptPause->setGeometry(0, 0, m_statusBar->width(), 20);
    m_keptPause->setFrameShape(QFrame::Panel);
    m_keptPause->setFrameShadow(QFrame::Sunken);
    m_keptPause->setAutoFillBackground(true);
    m_keptPause->hide();
    m_keptPauseEnds.setSingleShot(true);
    connect(&m_keptPauseEnds, &QTimer::timeout, m_keptPause, &QLabel::hide);
    // Over the panels while a command waits for an exchange: the user sees what it waits for.
    m_commandStatus = new QLabel(m_statusBar);
    m_commandStatus->setObjectName(QString::fromUtf8("状态条1_命令"));
    m_commandStatus->setGeometry(0, 0, m_statusBar->width(), 20);
    m_commandStatus->setFrameShape(QFrame::Panel);
    m_commandStatus->setFrameShadow(QFrame::Sunken);
    m_commandStatus->setAutoFillBackground(true);
    m_commandStatus->hide();

    m_heartbeat.setObjectName("时钟_心跳");
    BuildTaskMenu();
    BindCommands();
}

MainWindow::~MainWindow() { CloseMainWindow(); }

QPushButton* MainWindow::AddButton(const char* name, const char* caption, int x) {
    auto* button = new QPushButton(QString::fromUtf8(caption), centralWidget());
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(x, 8, kButtonWidth, kButtonHeight);
    return button;
}

void MainWindow::BuildTaskMenu() {
    m_taskMenu = new QMenu(this);
    m_taskMenu->setObjectName("任务右键菜单");
    for (const char* entry : kMenuEntries) {
        if (std::string_view(entry) == "-") {
            m_taskMenu->addSeparator();
        } else {
            QAction* action = m_taskMenu->addAction(QString::fromUtf8(entry));
            action->setObjectName(QString::fromUtf8(entry));
        }
    }
}

void MainWindow::BindCommands() {
    auto button = [this](const char* name) { return findChild<QPushButton*>(QString::fromUtf8(name)); };
    auto on_click = [&](const char* name, void (MainWindow::*handler)()) {
        connect(button(name), &QPushButton::clicked, this, handler);
    };
    // "按钮_条件单" and "按钮_高抛低吸" have no action.
    on_click("按钮_区间交易", &MainWindow::OpenCreateTaskWindow);
    on_click("按钮_闪电卖出", &MainWindow::HandleFlashSellButton);
    on_click("按钮_下单记录", &MainWindow::OpenTradeJournalWindow);
    on_click("按钮_刷新", &MainWindow::HandleRefreshClick);
    on_click("按钮_自动交易", &MainWindow::ToggleAutoTrading);
    on_click("按钮_提醒", &MainWindow::OpenReminderWindow);
    on_click("按钮_设置", &MainWindow::OpenMarketSettingsWindow);
    on_click("按钮_在线更新", &MainWindow::LaunchUpdater);
    // Everything that trades, changes TaskList or opens a window waits while a trading command
    // runs; "刷新" only repaints and stays on.
    for (const char* name : {"按钮_区间交易", "按钮_闪电卖出", "按钮_下单记录", "按钮_自动交易", "按钮_提醒",
                             "按钮_设置", "按钮_在线更新"})
        m_guarded_buttons.push_back(button(name));

    auto on_entry = [&](const char* entry, void (MainWindow::*handler)()) {
        QAction* action = m_taskMenu->findChild<QAction*>(QString::fromUtf8(entry));
        connect(action, &QAction::triggered, this, handler);
    };
    on_entry("模拟行情", &MainWindow::OpenSimulatedMarketWindow);
    on_entry("浏览K线图", &MainWindow::OpenKlineWindow);
    on_entry("打开网页浏览K线图", &MainWindow::OpenExchangeWebPage);
    on_entry("打开浏览器查看委托单", &MainWindow::OpenExchangeOrderPage);
    on_entry("修改交易参数", &MainWindow::OpenEditTaskWindow);
    on_entry("批量修改交易参数", &MainWindow::ShowBatchEditNotice);
    on_entry("删除任务", &MainWindow::DeleteSelectedTask);
    on_entry("全部删除任务", &MainWindow::DeleteAllTasks);
    on_entry("闪电卖出", &MainWindow::FlashSellSelectedTask);
    on_entry("全部闪电卖出", &MainWindow::FlashSellAllTasks);
    // "订单查询" and "测试发送短信" have no action.

    m_grid->showTaskMenu = [this](const QPoint& pos, bool for_task) {
        if (m_trading_command || m_closing) return;
        for (const char* entry : kTaskEntries)
            m_taskMenu->findChild<QAction*>(QString::fromUtf8(entry))->setVisible(for_task);
        m_taskMenu->popup(pos);
    };
    m_grid->openEditTaskWindow = [this] { OpenEditTaskWindow(); };
    connect(&m_heartbeat, &QTimer::timeout, this, &MainWindow::CheckTradingThread);
}

void MainWindow::SetTradingCommands(std::unique_ptr<TradingCommands> commands) {
    m_commands = std::move(commands);
}

void MainWindow::InitMainWindow() {
    ProgramState& state = Globals();
    m_starting = true;
    state.AutoTradingStopped = 1;
    state.OrderFeedbackDelay = 5;
    m_grid->WriteStartHeader();
    state.SetRefreshGridHook([grid = m_grid] { grid->RequestRefresh(); });
    state.SetStartMonitorsHook([] { CallService(Services().RestartMonitors); });
    OpenTaskDatabase(state);
    if (m_commands) m_commands->DatabaseOpened();
    TellKeptPause();
    m_starting = false;
}

void MainWindow::TellKeptPause() {
    const std::string exchange = Globals().CurrentExchange();
    exchanges::ExchangeLimitsSet* limits_set = exchanges::ProgramLimits();
    exchanges::ExchangeLimits* limits = limits_set ? limits_set->Of(exchange) : nullptr;
    if (!limits) return;
    const exchanges::ShownHold pause = limits->LongestPause();
    if (pause.reason.empty()) return;
    m_keptPause->setText(QString::fromStdString(exchange + "：" + pause.reason));
    m_keptPause->show();
    m_keptPauseEnds.start(pause.changesIn);
}

void MainWindow::SetStatusPanel(int index, const QString& text) {
    if (index >= 0 && index < static_cast<int>(m_panels.size())) m_panels[index]->setText(text);
}

void MainWindow::SetCommandStatus(const QString& text) {
    m_commandStatus->setText(text);
    m_commandStatus->setVisible(!text.isEmpty());
}

void MainWindow::SetAvailableAssets(const QString& text) {
    m_available->setText(text);
    // As wide as its text: a long amount in a wide font would otherwise lose its "USDT".
    m_available->resize(std::max(169, m_available->sizeHint().width()), m_available->height());
}

void MainWindow::SetAvailableAssetsTip(const QString& tip) { m_available->setToolTip(tip); }

void MainWindow::LayoutMainWindow() {
    const int w = width();
    const int h = height();
    m_group->resize(w - 25, h - 90);
    m_grid->resize(m_group->width() - 20, m_group->height() - 20);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayoutMainWindow();
}

// --- Trading commands ------------------------------------------------------------------------

bool MainWindow::RunTradingCommand(const std::function<void()>& body) {
    if (m_trading_command || m_closing || m_closed) return false;
    m_trading_command = true;
    UpdateCommandStates();
    struct Done {
        MainWindow* w;
        ~Done() {
            w->m_trading_command = false;
            w->UpdateCommandStates();
            // A close asked for while the command waited happens now, from the event loop.
            if (w->m_close_pending) {
                w->m_close_pending = false;
                QTimer::singleShot(0, w, [w = w] { w->close(); });
            }
        }
    } done{this};
    body();
    return true;
}

void MainWindow::UpdateCommandStates() {
    const bool idle = !m_trading_command && !m_closing && !m_closed;
    for (QPushButton* button : m_guarded_buttons) button->setEnabled(idle);
    for (QAction* action : m_taskMenu->actions()) action->setEnabled(idle);
}

bool MainWindow::SelectedTaskListed() const {
    return Globals().FindTask(Globals().SelectedTask().rwxx.rwid).has_value();
}

bool MainWindow::TradingCaptionOn() const {
    return m_autoTrading->text() == QString::fromUtf8(kStopTradingCaption);
}

void MainWindow::ToggleAutoTrading() {
    if (!m_commands) return;
    RunTradingCommand([this] { m_commands->ToggleAutoTrading(); });
}

void MainWindow::HandleFlashSellButton() {
    if (!m_commands) return;
    RunTradingCommand([this] { m_commands->FlashSellAllTasks(); });
}

void MainWindow::FlashSellSelectedTask() {
    if (!m_commands || !SelectedTaskListed()) return;
    RunTradingCommand([this] { m_commands->FlashSellSelectedTask(); });
}

void MainWindow::FlashSellAllTasks() {
    if (!m_commands) return;
    RunTradingCommand([this] { m_commands->FlashSellAllTasks(); });
}

void MainWindow::OpenSimulatedMarketWindow() {
    if (!m_commands || !SelectedTaskListed()) return;
    RunTradingCommand([this] { m_commands->OpenMarketSimulator(this); });
}

void MainWindow::RunTaskDeletion(const std::function<bool()>& remove) {
    RunTradingCommand([&] {
        // The worker must be gone before TaskList or the grid change; the wait keeps the window
        // alive and the other trading commands are off meanwhile.
        if (m_commands) m_commands->StopTradingWorker();
        if (!remove()) {
            platform::ShowMessageBox(kDeleteFailedText, platform::kDefaultMessageTitle,
                                     platform::MessageIcon::Warning);
        }
        m_grid->RefreshTaskGrid();
        if (m_commands && TradingCaptionOn()) m_commands->StartTradingWorker();
    });
}

void MainWindow::DeleteSelectedTask() {
    ProgramState& state = Globals();
    const int32_t rwid = state.SelectedTask().rwxx.rwid;
    if (!state.FindTask(rwid) || !TaskChangesAllowed()) return;
    RunTaskDeletion([&] {
        if (!state.FindTask(rwid)) return true;  // gone meanwhile: nothing to delete
        if (!DeleteTaskRow(state.TaskDatabase(), rwid)) return false;
        state.RemoveTask(rwid);
        if (state.SelectedTask().rwxx.rwid == rwid) state.SetSelectedTask(TaskRecord{});
        m_grid->ResetTaskGrid();
        return true;
    });
}

void MainWindow::DeleteAllTasks() {
    ProgramState& state = Globals();
    if (!TaskChangesAllowed()) return;
    RunTaskDeletion([&] {
        // data.db first: when it cannot be changed, TaskList and the grid keep what it holds.
        if (!DeleteAllTaskRows(state.TaskDatabase())) return false;
        state.ClearTaskList();
        state.SetSelectedTask(TaskRecord{});
        m_grid->ResetTaskGrid();
        return true;
    });
}

void MainWindow::CheckTradingThread() {
    // A trading command stops the worker on purpose while it runs.
    if (m_trading_command || m_closing || m_closed || !m_commands) return;
    m_commands->CheckTradingThread();
}

// --- Windows and pages -----------------------------------------------------------------------

void MainWindow::OpenCreateTaskWindow() {
    if (m_trading_command || m_closing) return;
    if (Globals().CurrentExchange().empty()) {
        platform::ShowMessageBox(kSetMarketFirstText);
        return;
    }
    if (!TaskChangesAllowed()) return;
    OpenTaskSettingsWindow(this, kCreateTaskMode, [this](int32_t rwid) { TaskSaved(rwid); });
}

void MainWindow::OpenEditTaskWindow() {
    if (m_trading_command || m_closing || !SelectedTaskListed()) return;
    if (Globals().SelectedTask().rwlx != kRangeTradingType || !TaskChangesAllowed()) return;
    OpenTaskSettingsWindow(this, kModifyTaskMode, [this](int32_t rwid) { TaskSaved(rwid); });
}

void MainWindow::TaskSaved(int32_t rwid) {
    if (m_commands) m_commands->TaskSaved(rwid);
}

void MainWindow::OpenMarketSettingsWindow() {
    if (m_trading_command || m_closing) return;
    QPointer<MainWindow> self(this);
    vantorel::OpenMarketSettingsWindow(this, [self] {
        // Queued behind whatever the stopped monitors posted last, so their texts do not return.
        platform::PostToUi([self] {
            if (self) self->ResetMonitorTexts();
        });
    });
}

void MainWindow::ResetMonitorTexts() {
    m_available->setText(QString::fromUtf8("可用："));
    // What the start found kept was of the account linked then.
    m_keptPauseEnds.stop();
    m_keptPause->hide();
    for (QLabel* panel : m_panels) panel->clear();
}

void MainWindow::OpenReminderWindow() {
    if (m_trading_command || m_closing) return;
    vantorel::OpenReminderWindow(this);
}

void MainWindow::OpenTradeJournalWindow() {
    if (m_trading_command || m_closing) return;
    vantorel::OpenTradeJournalWindow(this);
}

void MainWindow::OpenKlineWindow() {
    if (m_trading_command || m_closing || !SelectedTaskListed()) return;
    if (const auto& open = Services().OpenKlineWindow) open(this);
}

void MainWindow::OpenSelectedTaskPage(ExchangePage page) {
    if (!SelectedTaskListed()) return;
    const std::string address =
        ExchangePageAddress(Globals().CurrentExchange(), Globals().SelectedTask().bz, page);
    if (!address.empty()) platform::OpenWithDesktop(address);
}

void MainWindow::OpenExchangeWebPage() { OpenSelectedTaskPage(ExchangePage::Market); }

void MainWindow::OpenExchangeOrderPage() { OpenSelectedTaskPage(ExchangePage::Orders); }

void MainWindow::ShowBatchEditNotice() { platform::ShowMessageBox(kBatchEditNoticeText); }

void MainWindow::HandleRefreshClick() { m_grid->RefreshTaskGrid(); }

void MainWindow::LaunchUpdater() {
    if (m_trading_command || m_closing) return;
    vantorel::LaunchUpdater();
}

// --- Closing ---------------------------------------------------------------------------------

void MainWindow::CloseMainWindow(CloseCause cause) {
    if (m_closed || m_closing) return;
    m_closing = true;
    UpdateCommandStates();
    RunClose(cause);
    m_closing = false;
    m_closed = true;
    UpdateCommandStates();
}

void MainWindow::RunClose(CloseCause cause) {
    m_heartbeat.stop();
    if (m_commands) {
        // The worker must stop before the monitors and the watch: it may be writing a task row.
        m_commands->StopTradingWorker();
        // The rows of orders kept in memory, before the database closes: every step's result is
        // in TaskList now.
        m_commands->WriteUnsavedAtClose(cause);
        m_commands->TellOrdersOpenAtClose(cause);
    }
    // Then every other thread stops, and the database closes for good.
    StopAllThreads();
}

void MainWindow::CloseForSignal() {
    m_close_cause = CloseCause::kSignal;
    if (m_commands) m_commands->StopEngineForClose();
    close();
}

bool MainWindow::EngineRunning() const { return m_commands && m_commands->EngineRunning(); }

void MainWindow::CloseLeavingEngine() {
    if (m_closed) return;
    m_closing = true;
    m_heartbeat.stop();
    if (m_commands) {
        m_commands->WriteUnsavedAtClose(CloseCause::kSignal);
        m_commands->TellOrdersOpenAtClose(CloseCause::kSignal);
    }
    StopAllThreads();
    m_closed = true;
}

void MainWindow::CloseAfterDisplayLost() {
    if (m_closed) return;
    m_closing = true;
    RunClose(CloseCause::kSignal);
    m_closed = true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_trading_command) {
        // The command is waiting for the worker inside this very event loop: close after it.
        m_close_pending = true;
        event->ignore();
        return;
    }
    if (m_closing) {  // a second close while the threads stop
        event->ignore();
        return;
    }
    CloseMainWindow(m_close_cause);
    event->accept();
}

}  // namespace vantorel
