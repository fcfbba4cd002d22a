#include "client/shell/sms_reminder_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"

namespace vantorel {

SmsReminderDialog::SmsReminderDialog(ProgramState& state, QWidget* parent) : QDialog(parent), m_state(state) {
    setObjectName("SmsReminderDialog");
    setWindowTitle(QString::fromUtf8("提醒"));
    setGeometry(50, 50, 429, 173);
    setFixedSize(429, 173);

    auto* group = new QGroupBox(QString::fromUtf8("短信提醒"), this);
    group->setObjectName(QString::fromUtf8("分组框1"));
    group->setGeometry(8, 8, 408, 128);
    m_enabled = new QCheckBox(QString::fromUtf8("是否启用提醒"), group);
    m_enabled->setObjectName(QString::fromUtf8("选择框_是否启用提醒"));
    m_enabled->setGeometry(306, 23, 92, 24);
    auto* label = new QLabel(QString::fromUtf8("请输入您的手机号："), group);
    label->setObjectName(QString::fromUtf8("标签1"));
    label->setGeometry(8, 72, 104, 24);
    // The designed width suits a 12-pixel font; a wider font gets the room the caption needs.
    label->resize(std::max(104, label->sizeHint().width()), 24);
    m_phone = new QLineEdit(group);
    m_phone->setObjectName(QString::fromUtf8("编辑框_手机号"));
    m_phone->setGeometry(120, 72, 176, 24);
    auto* save = new QPushButton(QString::fromUtf8("确定"), group);
    save->setObjectName(QString::fromUtf8("按钮_确定"));
    save->setGeometry(312, 72, 88, 24);
    connect(save, &QPushButton::clicked, this, &SmsReminderDialog::SaveReminderSettings);

    ShowReminderSettings();
}

void SmsReminderDialog::ShowReminderSettings() {
    const SmsSettings sms = m_state.Sms();
    m_enabled->setChecked(sms.SmsReminderOn == 1);
    m_phone->setText(QString::fromStdString(sms.SmsPhone));
}

void SmsReminderDialog::SaveReminderSettings() {
    SmsSettings sms;
    sms.SmsReminderOn = m_enabled->isChecked() ? 1 : 0;
    sms.SmsPhone = m_phone->text().toStdString();  // as typed, not checked
    if (!StoreReminderSettings(m_state.TaskDatabase(), sms.SmsPhone, sms.SmsReminderOn)) {
        platform::ShowMessageBox(kReminderSaveFailedText, platform::kDefaultMessageTitle,
                                 platform::MessageIcon::Warning);
        return;
    }
    const std::string phone = sms.SmsPhone;
    m_state.SetSms(std::move(sms));
    platform::ShowMessageBox("已设置手机号为：" + phone + "!");
}

void OpenReminderWindow(QWidget* parent) {
    SmsReminderDialog dialog(Globals(), parent);
    dialog.exec();
}

}  // namespace vantorel
