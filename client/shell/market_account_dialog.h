// MarketAccountDialog "设置": linking the exchange account and the order feedback delay.
//
// Page "关联交易市场" links one exchange with its key pair (kept in the program-wide account, in
// the Key_access row and, for the secret, in the desktop's secret store) and restarts the two
// monitors on it, or clears the account for this run and the next. Page "策略设置" sets the order
// feedback delay for this run. No handler closes the dialog.
#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vantorel {

class ProgramState;

// The exchanges in the order of the list "组合框_交易市场".
inline constexpr const char* kExchangeListOrder[] = {"火币网", "币安网", "OKEX网", "FCoin网"};

inline constexpr const char* kFillInKeysText = "请填写公匙与私匙！";
// Told when the new account could not be saved; the previous one stays linked.
inline constexpr const char* kAccountSaveFailedText = "关联失败：账户未能保存，仍使用原来的账户！";
// Told when clearing could not remove the stored account; it is unlinked for this run only.
inline constexpr const char* kAccountClearFailedText =
    "账户已在本次运行中清除，但未能从数据库或系统密钥库中删除，下次启动时可能仍然关联！";

class MarketAccountDialog final : public QDialog {
    Q_OBJECT
public:
    explicit MarketAccountDialog(ProgramState& state, QWidget* parent = nullptr);
    MarketAccountDialog(const MarketAccountDialog&) = delete;
    MarketAccountDialog& operator=(const MarketAccountDialog&) = delete;

    // Fills the controls from the linked account and the current delay.
    void ShowMarketSettings();
    // "关联": validates, saves, switches the program to the new account, restarts the monitors.
    void LinkMarketKeys();
    // "清除账户": stops the monitors, removes the stored account and unlinks it for this run.
    void ClearMarketKeys();
    // "确认": the delay box's leading number, cut toward zero, becomes OrderFeedbackDelay.
    void SetOrderFeedbackDelay();

    // Called after the account was cleared (the main window resets the monitors' texts).
    std::function<void()> accountCleared;

private:
    QWidget* AddPage(const char* title);

    ProgramState& m_state;
    QComboBox* m_exchange = nullptr;
    QLineEdit* m_access_key = nullptr;
    QLineEdit* m_secret_key = nullptr;
    QLineEdit* m_delay = nullptr;
    // The secret store may wait with a local event loop: a second click must not start a second
    // save inside the first.
    bool m_busy = false;
};

// Opens the dialog modally over `parent` on the program-wide state.
void OpenMarketSettingsWindow(QWidget* parent, const std::function<void()>& account_cleared = {});

}  // namespace vantorel
