#include "client/shell/market_account_dialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <string>

#include "client/shell/services.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/number_text.h"

namespace vantorel {
namespace {

QLabel* AddLabel(QWidget* parent, const char* name, const char* text, QRect place) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(place);
    // The designed widths suit a 12-pixel font; a wider font gets the room its caption needs.
    label->resize(std::max(place.width(), label->sizeHint().width()), place.height());
    return label;
}

QPushButton* AddButton(QWidget* parent, const char* name, const char* text, QRect place) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(place);
    return button;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, QRect place) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setGeometry(place);
    return edit;
}

// Keys are pasted from web pages: blanks around them are never part of a key.
std::string TrimmedText(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

int ExchangeIndex(const std::string& exchange) {
    for (int i = 0; i < static_cast<int>(std::size(kExchangeListOrder)); ++i)
        if (exchange == kExchangeListOrder[i]) return i;
    return -1;
}

struct BusyScope {
    bool& flag;
    explicit BusyScope(bool& f) : flag(f) { flag = true; }
    ~BusyScope() { flag = false; }
};

}  // namespace

MarketAccountDialog::MarketAccountDialog(ProgramState& state, QWidget* parent)
    : QDialog(parent), m_state(state) {
    setObjectName("MarketAccountDialog");
    setWindowTitle(QString::fromUtf8("设置"));
    setGeometry(50, 50, 539, 375);
    setFixedSize(539, 375);

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QString::fromUtf8("选择夹1"));
    // The designed 347 counted the window's frame; the tabs fill the dialog so that "确认" at
    // the foot of its page is whole.
    tabs->setGeometry(0, 2, 532, 371);

    QWidget* link = new QWidget(tabs);
    link->setObjectName(QString::fromUtf8("关联交易市场"));
    tabs->addTab(link, QString::fromUtf8("关联交易市场"));
    AddLabel(link, "标签1", "交易市场", {8, 41, 56, 14});
    m_exchange = new QComboBox(link);
    m_exchange->setObjectName(QString::fromUtf8("组合框_交易市场"));
    m_exchange->setGeometry(68, 35, 100, 20);
    for (const char* name : kExchangeListOrder) m_exchange->addItem(QString::fromUtf8(name));
    m_exchange->setCurrentIndex(-1);
    QPushButton* link_button = AddButton(link, "按钮_关联", "关联", {184, 34, 56, 21});

    auto* keys = new QGroupBox(QString::fromUtf8("key关联"), link);
    keys->setObjectName(QString::fromUtf8("分组框1"));
    keys->setGeometry(8, 62, 520, 72);
    AddLabel(keys, "标签2", "公匙：", {8, 19, 34, 16});
    m_access_key = AddEdit(keys, "编辑框_公匙", {54, 13, 456, 22});
    AddLabel(keys, "标签3", "私匙：", {8, 46, 34, 16});
    m_secret_key = AddEdit(keys, "编辑框_私匙", {54, 40, 456, 22});
    // The secret is never shown: dots, and no copying out of the box.
    m_secret_key->setEchoMode(QLineEdit::Password);
    m_secret_key->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    QPushButton* clear_button = AddButton(link, "按钮_清除账户", "清除账户", {465, 140, 56, 21});

    QWidget* strategy = new QWidget(tabs);
    strategy->setObjectName(QString::fromUtf8("策略设置"));
    tabs->addTab(strategy, QString::fromUtf8("策略设置"));
    AddLabel(strategy, "标签4", "订单反馈延迟：", {8, 36, 83, 16});
    m_delay = AddEdit(strategy, "编辑框_订单反馈延迟", {94, 30, 42, 22});
    m_delay->setText("5");
    AddLabel(strategy, "标签5", "单位（秒）警告：该设置在执行多任务时不建议修改该设置！", {142, 36, 362, 16});
    QPushButton* confirm = AddButton(strategy, "按钮_任务策略设置确认", "确认", {416, 302, 88, 32});

    connect(link_button, &QPushButton::clicked, this, &MarketAccountDialog::LinkMarketKeys);
    connect(clear_button, &QPushButton::clicked, this, &MarketAccountDialog::ClearMarketKeys);
    connect(confirm, &QPushButton::clicked, this, &MarketAccountDialog::SetOrderFeedbackDelay);

    ShowMarketSettings();  // InitMarketSettingsWindow
}

void MarketAccountDialog::ShowMarketSettings() {
    // The delay belongs to the run, not to the account: it is shown whether or not an exchange is
    // linked, so "确认" never puts back 5 over a delay the user changed.
    m_delay->setText(QString::number(m_state.OrderFeedbackDelay.load()));
    const MarketAccount account = m_state.Account();
    const int index = ExchangeIndex(account.CurrentExchange);
    if (index < 0) return;
    m_exchange->setCurrentIndex(index);
    m_access_key->setText(QString::fromStdString(account.ApiAccessKey));
    m_secret_key->setText(QString::fromStdString(account.ApiSecretKey));
}

void MarketAccountDialog::LinkMarketKeys() {
    if (m_busy) return;
    BusyScope busy(m_busy);
    const std::string access_key = TrimmedText(m_access_key);
    const std::string secret_key = TrimmedText(m_secret_key);
    if (secret_key.empty() || access_key.empty() || m_exchange->currentIndex() < 0) {
        platform::ShowMessageBox(kFillInKeysText);
        return;
    }
    const std::string exchange = m_exchange->currentText().toStdString();

    // Saved first: a link that cannot be kept changes nothing, in data.db or in this run.
    if (!StoreMarketKeys(m_state.TaskDatabase(), exchange, access_key, secret_key)) {
        platform::ShowMessageBox(kAccountSaveFailedText, platform::kDefaultMessageTitle,
                                 platform::MessageIcon::Warning);
        return;
    }
    if (!SecretStoreIsPersistent())
        platform::ShowMessageBox(kSecretRunOnlyText, kRecordsetNotOpenTitle, platform::MessageIcon::Warning);
    m_state.SetAccount({exchange, access_key, secret_key});
    m_access_key->setText(QString::fromStdString(access_key));
    m_secret_key->setText(QString::fromStdString(secret_key));

    // One pair of monitors, now on the new account.
    CallService(Services().RestartMonitors);
    platform::ShowMessageBox("已关联" + exchange + "！");
}

void MarketAccountDialog::ClearMarketKeys() {
    if (m_busy) return;
    BusyScope busy(m_busy);
    // The monitors stop before the account they read goes away.
    CallService(Services().StopMonitors);
    const bool removed = RemoveMarketKeys(m_state.TaskDatabase());
    m_state.SetAccount({});
    m_exchange->setCurrentIndex(-1);
    m_access_key->clear();
    m_secret_key->clear();
    if (accountCleared) accountCleared();
    if (!removed)
        platform::ShowMessageBox(kAccountClearFailedText, platform::kDefaultMessageTitle,
                                 platform::MessageIcon::Warning);
}

void MarketAccountDialog::SetOrderFeedbackDelay() {
    m_state.OrderFeedbackDelay = platform::ParseLeadingInt32(m_delay->text().toStdString());
}

void OpenMarketSettingsWindow(QWidget* parent, const std::function<void()>& account_cleared) {
    MarketAccountDialog dialog(Globals(), parent);
    dialog.accountCleared = account_cleared;
    dialog.exec();
}

}  // namespace vantorel
