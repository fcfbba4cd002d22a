// SmsReminderDialog "提醒": SMS notices on or off and the phone number they go to.
//
// The settings live in the program-wide SMS settings (read by the trading engine's notices) and in
// the one Remind_set row, which the next start loads.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace vantorel {

class ProgramState;

// Told when Remind_set could not be rewritten; the previous settings stay in force.
inline constexpr const char* kReminderSaveFailedText = "保存失败：短信提醒设置未能保存，仍使用原来的设置！";

class SmsReminderDialog final : public QDialog {
    Q_OBJECT
public:
    explicit SmsReminderDialog(ProgramState& state, QWidget* parent = nullptr);
    SmsReminderDialog(const SmsReminderDialog&) = delete;
    SmsReminderDialog& operator=(const SmsReminderDialog&) = delete;

    // Shows the settings in force.
    void ShowReminderSettings();
    // "确定": stores the row, then puts the settings in force; a failed store changes nothing.
    void SaveReminderSettings();

private:
    ProgramState& m_state;
    QCheckBox* m_enabled = nullptr;
    QLineEdit* m_phone = nullptr;
};

// Opens the dialog modally over `parent` on the program-wide state.
void OpenReminderWindow(QWidget* parent);

}  // namespace vantorel
