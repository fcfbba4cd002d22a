// The trading engine behind the main window: one object, owned by the window, that holds the
// TradingController over the program state (its worker stepping tasks on the linked exchange, the
// flash sells and the market simulator as jobs of the one engine thread), the exchange connection,
// the SMS sender, the order records, the pauses after refused orders, a records failure on its way
// to the UI thread and the timer that writes the rows kept in memory. The window is the
// controller's panel (caption of "按钮_自动交易", the heartbeat "时钟_心跳", the boxes).
//
// Each pass, flash sell and simulator step takes one snapshot of the linked account, the SMS
// settings and the order feedback delay: a relink or new SMS settings take effect at the next
// one, never inside a step.
//
// AutoTradingOn is written only by the controller, on the UI thread. When the records of an order
// cannot be written (engine/live_order_records.h), the thread that failed asks the UI thread for the
// halt: trading stops as a user's stop leaves it and the user is told once what was not written and
// why. Rows kept in memory are written every few seconds until they are, and meanwhile no command
// places an order (a box says why). The same holds for the orders the last run left in flight when
// the start could not settle them: the start says so, the settling is retried with the kept rows,
// and nothing is ordered before it is done; and for a data.db another program held at start, whose
// load is retried alike. A close that still leaves rows unwritten names them.
#pragma once

#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client/engine/engine_session.h"
#include "client/engine/flash_sell.h"
#include "client/engine/live_order_records.h"
#include "client/engine/order_backoff.h"
#include "client/engine/sms_notice.h"
#include "client/engine/trading_worker.h"
#include "client/shell/trading_commands.h"
#include "client/store/data_file.h"
#include "client/store/data_folder_lock.h"
#include "client/store/program_state.h"

namespace vantorel {

class MainWindow;

// Added to a records failure's box when it stopped automatic trading.
inline constexpr const char* kTradingHaltedText = "\n自动交易已停止！";
// Told at a close that loses task rows only (rows of orders get engine::kUnsavedAtCloseText).
inline constexpr const char* kTaskRowsLostAtCloseText = "以下记录未能写入data.db，关闭后将丢失：";
// Told at start when the orders the last run left in flight could not be settled (with why).
inline constexpr const char* kRecoveryFailedText = "上次运行结束时仍在途的订单未能在data.db中结清";
inline constexpr const char* kRecoveryRetryText = "：能写入时会自动补写，补写之前不能下单。";
// Told when a command would place an order before they are settled.
inline constexpr const char* kRecoveryPendingRefusalText =
    "上次运行结束时仍在途的订单尚未在data.db中结清，结清之前不能下单！";

// Told when a command would place an order while data.db, held by another program at start, is
// not loaded yet.
inline constexpr const char* kLoadPendingRefusalText = "data.db正被另一个程序占用，任务尚未载入，载入之前不能下单！";
// Told when the data folder's lock files were removed or replaced while the client runs, at the
// halt and at every command that would place an order afterwards.
inline constexpr const char* kFolderLockLostText =
    "数据文件夹中的client.lock或data.db已被删除或替换，无法保证只有一个客户端在交易，本次运行不能再下单！"
    "请关闭客户端后重新启动。";
// How often the lock files are looked at.
inline constexpr int kFolderLockCheckMs = 1000;

struct EngineConnection {
    // The exchange one pass, sale or simulator step trades on, for the account of its snapshot.
    // Empty: the live exchange clients.
    engine::ExchangeFactory exchangeFor;
    // False once the data folder's lock no longer holds (DataFolderLock::StillHeld). Empty: always
    // held.
    std::function<bool()> folderLockHeld;
    // Once it no longer holds: writes the log into the data.db this client holds and says where the
    // rows are ("" when still at data.db; KeepRowsWithHeldFile). Called at the halt and at the close.
    // Empty: nothing to do.
    std::function<std::string()> keepRowsWithHeldFile;
};

class EngineWiring final : public TradingCommands {
public:
    // Over `state`, with `window` as the controller's panel; both outlive this object. UI thread.
    EngineWiring(MainWindow& window, ProgramState& state, EngineConnection connection = {});
    // Stops the worker first: it uses everything else here.
    ~EngineWiring() override;
    EngineWiring(const EngineWiring&) = delete;
    EngineWiring& operator=(const EngineWiring&) = delete;

    void ToggleAutoTrading() override;
    void CheckTradingThread() override;
    void FlashSellSelectedTask() override;
    void FlashSellAllTasks() override;
    void OpenMarketSimulator(QWidget* parent) override;
    void StopTradingWorker() override;
    void StartTradingWorker() override;
    void TaskSaved(int32_t rwid) override;
    void DatabaseOpened() override;
    void WriteUnsavedAtClose(CloseCause cause) override;
    void TellOrdersOpenAtClose(CloseCause cause) override;
    void StopEngineForClose() override;
    bool EngineRunning() const override;

    engine::TradingController& controller() { return *m_controller; }
    // True while rows of orders wait in memory to be written to data.db.
    bool RecordsUnsaved() const { return m_records.HasUnsaved(); }
    // True while the orders the last run left in flight are not settled.
    bool RecoveryPending() const { return m_state.RecoveryFailure.load() != WriteFailure::kNone; }

private:
    class Panel;

    engine::EngineEnvironment Environment();
    // On the thread whose write failed: hands the failure to the UI thread.
    void OnRecordsFailure(const engine::RecordsFailure& failure);
    // On the UI thread, once per failure the records reported: trading stops as a user's stop
    // leaves it, the user is told, and the kept rows are written as soon as they can be.
    void ApplyRecordsFailure();
    // Settles the last run's orders in flight and writes the rows the records keep, unless the
    // engine thread runs (its step's result may not be in TaskList yet). True when nothing that
    // keeps orders back is left.
    bool WriteKeptRows();
    // Writes WriteKeptRows every kDatabaseWatchSeconds until nothing is left.
    void KeepWriting();
    // Before a command places an order: what waits is written first; when it still cannot be, the
    // command is refused with a box.
    bool OrdersAllowed();
    // Refuses (with the box) when no exchange is linked; a sale would have nowhere to go.
    bool ExchangeLinked(const engine::PassSnapshot& snapshot);
    bool TradingCaptionOn() const;
    // After a command that held the engine thread: the worker again, when trading is on and the
    // client is not closing.
    void StartWorkerIfTrading();
    void Tell(const std::string& text);
    // Looks at the folder's lock; the first time it no longer holds, the log is written into the
    // held file and trading halts with a box that says where the rows are.
    void CheckFolderLock();
    // A flash sell's services of `session`, telling the main window's status bar what it waits for.
    engine::FlashSellServices FlashSellServicesOf(engine::EngineSession& session);
    // EngineConnection::keepRowsWithHeldFile, said on stderr.
    std::string KeepRowsWithHeldFile();

    MainWindow& m_window;
    ProgramState& m_state;
    EngineConnection m_connection;
    // The SMS notices of every step go through one sender with its own thread.
    engine::SmsNotifier m_sms;
    // The records of every order; they outlive the worker.
    engine::LiveOrderRecords m_records;
    // The pauses after refused orders, for the worker and the simulator alike, kept in data.db so
    // a restart waits them out.
    engine::DataFilePauses m_pauses;
    engine::OrderBackoff m_backoff;
    // Set by the records' failure handler on the thread that failed; taken on the UI thread.
    std::mutex m_failure_mutex;
    std::optional<engine::RecordsFailure> m_failure;
    QTimer m_unsaved_timer;
    QTimer m_lock_timer;
    // The folder's lock was lost: nothing is ordered for the rest of the run.
    bool m_lock_lost = false;
    // The close told of rows it could not write (the close may run twice).
    bool m_told_at_close = false;
    // A signal's close has begun: no worker starts any more.
    bool m_closing = false;
    // Posts to the UI thread hold it weakly: a post that arrives after this object is gone does
    // nothing.
    std::shared_ptr<EngineWiring*> m_alive;
    std::unique_ptr<Panel> m_panel;
    // Last: destroyed first, so its worker stops before anything it uses goes.
    std::unique_ptr<engine::TradingController> m_controller;
};

// The data folder's part of `connection`: trading halts once `lock` no longer holds, and the rows
// then go to the file KeepRowsWithHeldFile names (data_file.h), recorded in `held`. Both outlive the
// engine.
void ConnectFolderLock(EngineConnection& connection, DataFolderLock& lock, HeldFile& held);

// Gives `window` its engine over Globals() (MainWindow::SetTradingCommands) and returns it. After
// InitGlobals, before the window's InitMainWindow; UI thread.
EngineWiring& ConnectEngine(MainWindow& window, EngineConnection connection = {});

}  // namespace vantorel
