// The client's main window: the button row, the task grid, the balance label, the index status
// bar, the task popup menu and the heartbeat timer. Every other window opens modally from here.
//
// Trading commands (auto trading, the flash sells, the simulator, the two deletions) may wait with
// the window alive: while one runs, the others and everything that opens a window are disabled
// and refused, and a close asked for meanwhile is carried out when it has finished.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/shell/trading_commands.h"
#include "client/store/task_record.h"

class QLabel;
class QMenu;
class QPushButton;
class QGroupBox;
class QStatusBar;

namespace vantorel {

class TaskGrid;

inline constexpr const char* kSetMarketFirstText = "请设置交易市场！";
inline constexpr const char* kBatchEditNoticeText = "该功能仍在开发中。。。";
// Told when a deletion could not be written to data.db; the tasks stay as they were.
inline constexpr const char* kDeleteFailedText = "删除失败：数据库不可用，任务仍然保留！";
// The caption of "按钮_自动交易" while automatic trading runs.
inline constexpr const char* kStopTradingCaption = "停止交易";

enum class ExchangePage { Market, Orders };

// The address of `exchange`'s market page (OpenExchangeWebPage) or order page
// (OpenExchangeOrderPage) for `pair`; empty when `exchange` names none of the four.
std::string ExchangePageAddress(std::string_view exchange, const TradingPair& pair, ExchangePage page);

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    // DestroyMainWindow: runs CloseMainWindow when the window was not closed.
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The trading engine's commands (EngineWiring), owned by the window from now on. Set once,
    // before InitMainWindow; without it the trading commands do nothing.
    void SetTradingCommands(std::unique_ptr<TradingCommands> commands);
    TradingCommands* tradingCommands() const { return m_commands.get(); }

    // Sets the trading flags and the grid header, then opens data.db (tasks, account, monitors,
    // the database watch) and lets the engine tell what keeps orders back.
    void InitMainWindow();
    // True while InitMainWindow runs (its boxes are the start's).
    bool Starting() const { return m_starting; }

    TaskGrid* grid() const { return m_grid; }
    QPushButton* autoTradingButton() const { return m_autoTrading; }
    QTimer* heartbeat() { return &m_heartbeat; }
    QMenu* taskMenu() const { return m_taskMenu; }

    // Panel texts of "状态条1" and the label "透明标签_可用资产"; UI thread only.
    void SetStatusPanel(int index, const QString& text);
    // What a running command waits for ("闪电卖出：正在读取…"), shown across "状态条1" over its
    // panels; "" hides it and shows the panels again. UI thread only.
    void SetCommandStatus(const QString& text);
    void SetAvailableAssets(const QString& text);
    // The label's tooltip: why the last exchange request failed ("" when none did).
    void SetAvailableAssetsTip(const QString& tip);
    // The pause of the linked exchange that a start found kept in data.db (a ban, a long
    // Retry-After; the one that ends last), told once across "状态条1" over its panels
    // ("状态条1_暂停": "币安网：交易所已封禁本机IP至12月18日13:53:58") until it ends or the account is
    // linked again; a command's status lies over it while the command runs. Nothing when none
    // holds. UI thread only (InitMainWindow calls it).
    void TellKeptPause();

    // --- Commands of the buttons and the task menu (UI thread). The menu's task commands act
    // only when SelectedTask is a task of TaskList.
    void OpenCreateTaskWindow();
    void OpenEditTaskWindow();
    void OpenMarketSettingsWindow();
    void OpenReminderWindow();
    void OpenTradeJournalWindow();
    void OpenSimulatedMarketWindow();
    void OpenKlineWindow();
    void OpenExchangeWebPage();
    void OpenExchangeOrderPage();
    void ShowBatchEditNotice();
    void HandleRefreshClick();
    void ToggleAutoTrading();
    void HandleFlashSellButton();
    void FlashSellSelectedTask();
    void FlashSellAllTasks();
    // Stops the worker (waiting with the window alive), deletes the selected task from data.db,
    // TaskList and the grid, then starts the worker again when trading is on.
    void DeleteSelectedTask();
    // The same for every task.
    void DeleteAllTasks();
    // Hands over to the updater (Config.ini, then UpDate with the key); returns at once.
    void LaunchUpdater();

    // Stops the worker, writes the rows the engine keeps in memory (naming those that are lost),
    // stops every other background thread, then closes data.db for good. Idempotent.
    void CloseMainWindow(CloseCause cause = CloseCause::kUser);
    // A termination signal's close of the window: as the user's, after the trading command that
    // runs, but what it has to say goes to stderr only, with no box that waits for a click. The
    // engine thread is asked to stop at once, so the command ends at its next safe point.
    void CloseForSignal();
    // True while the engine thread (the worker, or a command's job) runs.
    bool EngineRunning() const;
    // A signal's close whose engine thread did not stop in time (it waits for an order's answer,
    // which is on record as sent): the close without it, here and now. The rows kept in memory
    // are written, the orders in flight and those sent without an answer named on stderr, every
    // other thread stopped and data.db closed. The engine thread still runs: the process is to end
    // at once, without returning to it.
    void CloseLeavingEngine();
    // The display is gone: the close runs here and now, without processing an event, also inside
    // a close already under way (whose waits processed the display's events); each of its steps
    // may run twice. Nothing may be shown or processed after it: the process is to end.
    void CloseAfterDisplayLost();

    // True while a trading command runs.
    bool TradingCommandRunning() const { return m_trading_command; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void LayoutMainWindow();
    QPushButton* AddButton(const char* name, const char* caption, int x);
    void BuildTaskMenu();
    void BindCommands();
    // Runs `body` as the one trading command; refused (false) while another runs or the window
    // closes.
    bool RunTradingCommand(const std::function<void()>& body);
    // A deletion as a trading command: the worker stops, `remove` changes data.db, TaskList and
    // the grid (false: data.db could not be changed, which is reported), the grid is refreshed and
    // the worker starts again when trading is on.
    void RunTaskDeletion(const std::function<bool()>& remove);
    // Enables or disables the commands for the current state.
    void UpdateCommandStates();
    // The steps of a close: the worker stopped, the rows kept in memory written, the orders still
    // open named, every other thread stopped and data.db closed.
    void RunClose(CloseCause cause);
    // True when SelectedTask is still a task of TaskList.
    bool SelectedTaskListed() const;
    bool TradingCaptionOn() const;
    void OpenSelectedTaskPage(ExchangePage page);
    void CheckTradingThread();
    // A task's settings were saved (the settings dialog).
    void TaskSaved(int32_t rwid);
    void ResetMonitorTexts();

    TaskGrid* m_grid = nullptr;
    QGroupBox* m_group = nullptr;
    QPushButton* m_autoTrading = nullptr;
    QLabel* m_available = nullptr;
    QWidget* m_statusBar = nullptr;
    std::array<QLabel*, 5> m_panels{};
    QLabel* m_commandStatus = nullptr;
    QLabel* m_keptPause = nullptr;
    QTimer m_keptPauseEnds;
    QMenu* m_taskMenu = nullptr;
    QTimer m_heartbeat;

    // Buttons that are off while a trading command runs.
    std::vector<QPushButton*> m_guarded_buttons;
    bool m_trading_command = false;
    bool m_close_pending = false;
    bool m_closing = false;
    bool m_closed = false;
    bool m_starting = false;
    CloseCause m_close_cause = CloseCause::kUser;
    // Last: it is the first to go, while the window's controls it tells through still exist.
    std::unique_ptr<TradingCommands> m_commands;
};

}  // namespace vantorel
