// TaskSettingsDialog: creating a range-trading task or changing one.
//
// The modal window "设置" with the task's pair, its precondition, its range and the buy and sell
// options. In create mode it suggests a range from the pair's current price when the pair box loses
// the focus; its OK button checks the edit boxes and stores a new task, or the changed settings of
// SelectedTask, in TaskList and data.db together. Every handler runs on the UI thread.
//
// The price and the new task's coin position are read off the UI thread (platform/background_work.h):
// the dialog stays usable, "标签_读取状态" says "正在读取…" meanwhile, and each read is given one
// request time-out (the settings' request_timeout_ms), after which the exchange counts as not
// answering. A failed read is told with its reason; only an exchange that says it lists no such
// pair gets the pair-spelling text. A result for a pair the box no longer holds, or one that comes
// after the dialog closed, is dropped; a result fills only the boxes the user left alone while it
// was read. "确定" while the price is still being read stores nothing and
// says so; while the position is read, "确定" stays disabled and Cancel or the close box end the
// save before it stores anything. The 300 ms pause of the OK button keeps processing events.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/exchanges/account_read.h"
#include "client/shell/task_settings_values.h"
#include "client/store/task_record.h"
#include "platform/background_work.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace vantorel {

// The mode texts the dialog is opened with.
inline constexpr const char* kCreateTaskMode = "创建数据";
inline constexpr const char* kModifyTaskMode = "修改数据";

// Opens the dialog modally over `parent` in `mode` (kCreateTaskMode or kModifyTaskMode; modify
// works on SelectedTask) and returns when it is closed. `saved` hears of each task it wrote.
void OpenTaskSettingsWindow(QWidget* parent, const std::string& mode,
                            std::function<void(int32_t rwid)> saved = {});

class TaskSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    // Builds the window with its start values; `mode` is its tag text.
    explicit TaskSettingsDialog(std::string mode, QWidget* parent = nullptr);
    ~TaskSettingsDialog() override;
    TaskSettingsDialog(const TaskSettingsDialog&) = delete;
    TaskSettingsDialog& operator=(const TaskSettingsDialog&) = delete;

    const std::string& mode() const { return m_mode; }
    // Called with the task's id each time the dialog wrote a task (created or modified).
    std::function<void(int32_t rwid)> taskSaved;
    // True once the dialog was closed (OK, Cancel, the close box or Escape).
    bool closed() const { return m_closed; }

    // Opening, by the mode: create enables the precondition controls by their box and selects the
    // start items; modify disables the pair and precondition controls and shows SelectedTask; both
    // then set the unit captions. Any other mode leaves the start values.
    void InitTaskSettingsWindow();
    // SettingsWorkTask := a copy of `task`; the controls show its values.
    void FillTaskSettingsControls(const TaskRecord& task);
    // Every control into SettingsDraft(); the staged pair changes only when the pair text splits
    // into exactly two parts at "_".
    void ReadTaskSettingsControls();

    // Event handlers. SuggestRangeFromPrice starts the price read; its result fills the boxes later.
    void SuggestRangeFromPrice();
    void ToggleOutOfRangeAction();
    void ToggleBuyMode();
    void ToggleSellMode();
    void TogglePreconditionControls();
    void HandleBuyPriceTypeChanged();
    void HandleSellPriceTypeChanged();
    void CancelTaskSettings();
    void SaveTaskSettings();

    // Replaces the source of new task ids (tests).
    void SetTaskIdSource(std::function<int32_t()> draw_id);
    // True while the price or the position is being read.
    bool Reading() const { return m_price_read.Running() || m_position_read.Running(); }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* Edit(const char* name) const;
    QCheckBox* Check(const char* name) const;
    QComboBox* Combo(const char* name) const;
    QPushButton* Button(const char* name) const;
    QLabel* Label(const char* name) const;
    void SetUnitCaptions(UnitCaptionEvent event);
    void SetPreconditionControlsEnabled(bool enabled);
    // The pair the pair box names now (ParsePairText), nullopt for a text of another form.
    std::optional<TradingPair> PairInBox() const;
    // "正在读取…" while a read runs; the deadline timer follows the reads.
    void ShowReadState();
    // The price of `pair` arrived (or the deadline passed: unreadable, no answer).
    void ApplyPriceRead(const TradingPair& pair, const exchanges::PriceRead& read);
    // The first empty edit box, or in create mode a pair text of the wrong form, is told; false then.
    bool CheckEntries();
    // The position of `pair` arrived for the save under way (or the deadline passed).
    void FinishCreate(const TradingPair& pair, const exchanges::BalanceRead& position);
    // Stores the modified task and closes.
    void FinishModify();
    // The end of a save: "确定" works again.
    void EndSave();

    std::string m_mode;
    bool m_closed = false;
    bool m_saving = false;
    std::function<int32_t()> m_draw_id;
    platform::BackgroundWork m_price_read;
    platform::BackgroundWork m_position_read;
    // Ends a read that outlives one request time-out.
    QTimer* m_price_deadline = nullptr;
    QTimer* m_position_deadline = nullptr;
    TradingPair m_price_pair;     // of the price read under way
    // The texts of the boxes the price read fills (last price, lower and upper bound) when it
    // began: a box the user changed meanwhile keeps what the user typed.
    std::array<QString, 3> m_boxes_at_read;
    TradingPair m_position_pair;  // of the position read under way
};

}  // namespace vantorel
