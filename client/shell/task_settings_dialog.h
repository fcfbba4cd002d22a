// TaskSettingsDialog: creating a range-trading task or changing one.
//
// The modal window "设置" with the task's pair, its precondition, its range and the buy and sell
// options. In create mode it suggests a range from the pair's current price when the pair box loses
// the focus; its OK button checks the edit boxes and stores a new task, or the changed settings of
// SelectedTask, in TaskList and data.db together. Every handler runs on the UI thread.
//
// The price query, the 300 ms pause of the OK button and the balance query keep processing events,
// so the dialog can be cancelled or closed meanwhile: a save then stops before it stores anything,
// and a price that arrives after the dialog closed is dropped.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "client/shell/task_settings_values.h"
#include "client/store/task_record.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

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

    // Event handlers.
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

    std::string m_mode;
    bool m_closed = false;
    bool m_saving = false;
    uint64_t m_suggestion = 0;  // the latest price suggestion; an older answer is dropped
    std::function<int32_t()> m_draw_id;
};

}  // namespace vantorel
