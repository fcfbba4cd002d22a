// The reminder dialog against a real data.db in a temporary folder: save, a simulated restart,
// the stored row, and a save that data.db refuses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <memory>

#include "client/shell/sms_reminder_dialog.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "tests/support/message_boxes.h"
#include "tests/support/temp_data_folder.h"

namespace vantorel {
namespace {

// Gets its own temporary folder and a state over it. There is no secret store or monitor seam,
// since the reminder uses only data.db.
class ReminderDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_dir = m_folder.path();
        platform::ClearRecordedMessageBoxes();
        // Each test starts from a first load, as the program does at start.
        Restart();
    }
    void TearDown() override { m_state.reset(); }
    void Restart() {
        // The old state goes before the new one is built over the same folder.
        m_state.reset();
        m_state = std::make_unique<ProgramState>(m_dir);
        ASSERT_TRUE(OpenAndPrepare(m_state->TaskDatabase(), m_state->TaskDatabasePath()));
        LoadMarketKeysAndReminder(*m_state);
    }
    // The pointers belong to the returned dialog and are only valid while it lives.
    std::unique_ptr<SmsReminderDialog> OpenDialog() {
        auto dialog = std::make_unique<SmsReminderDialog>(*m_state);
        m_on = dialog->findChild<QCheckBox*>(QString::fromUtf8("选择框_是否启用提醒"));
        m_phone = dialog->findChild<QLineEdit*>(QString::fromUtf8("编辑框_手机号"));
        m_save = dialog->findChild<QPushButton*>(QString::fromUtf8("按钮_确定"));
        EXPECT_TRUE(m_on && m_phone && m_save);
        return dialog;
    }
    // The Remind_set rows as "phone|isRemind".
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        auto rs = QueryTable(m_state->TaskDatabase(), "select * from Remind_set order by id");
        // A marker row makes a missing table fail the comparisons instead of looking empty.
        if (!rs) return {"<no table>"};
        for (rs->NextRow(); !rs->End(); rs->NextRow())
            rows.push_back(rs->FieldText("Phone") + "|" + rs->FieldText("isRemind"));
        return rows;
    }
    static std::vector<std::string> Texts() { return test_support::MessageBoxTexts(); }

    test_support::TempFolder m_folder{"vantorel-remind"};
    std::string m_dir;
    std::unique_ptr<ProgramState> m_state;
    QCheckBox* m_on = nullptr;
    QLineEdit* m_phone = nullptr;
    QPushButton* m_save = nullptr;
};

TEST_F(ReminderDialogTest, SavedSettingsAreInForceAndComeBackAfterARestart) {
    // Unlike the account keys, the phone is kept exactly as typed, including the blanks around it,
    // quotes, %, _, a backslash, a semicolon and Chinese text. The flag is stored as "真" or "假",
    // while Sms() holds 1 or 0.
    struct Case {
        bool on;
        std::string phone;
        const char* stored_flag;
    } cases[] = {
        {true, "138'0013 8000", "真"},
        {false, "", "假"},
        {true, " +86 139%_\\'; 电话 ", "真"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone);
        platform::ClearRecordedMessageBoxes();
        {
            auto dialog = OpenDialog();
            m_on->setChecked(c.on);
            m_phone->setText(QString::fromStdString(c.phone));
            m_save->click();
            EXPECT_EQ(Texts(), std::vector<std::string>{"已设置手机号为：" + c.phone + "!"});
            EXPECT_EQ(m_state->Sms(), (SmsSettings{c.on ? 1 : 0, c.phone}));
        }
        // After every save there is exactly one row, so a save replaces the earlier row.
        EXPECT_EQ(Rows(), std::vector<std::string>{c.phone + "|" + c.stored_flag})
            << "one row, exactly as typed";
        {
            // A dialog reopened in the same run must show the settings just saved.
            auto dialog = OpenDialog();  // the same run
            EXPECT_EQ(m_on->isChecked(), c.on);
            EXPECT_EQ(m_phone->text().toStdString(), c.phone);
        }
        // After a load from data.db alone, the saved settings are in force again.
        Restart();
        EXPECT_EQ(m_state->Sms(), (SmsSettings{c.on ? 1 : 0, c.phone}));
        auto dialog = OpenDialog();
        EXPECT_EQ(m_on->isChecked(), c.on);
        EXPECT_EQ(m_phone->text().toStdString(), c.phone);
    }
}

TEST_F(ReminderDialogTest, AFailedSaveKeepsThePreviousSettingsAndSaysSo) {
    auto dialog = OpenDialog();
    m_on->setChecked(true);
    m_phone->setText("13800138000");
    // This first save sets up the settings that the failed saves must keep.
    m_save->click();
    ASSERT_EQ(Rows(), std::vector<std::string>{"13800138000|真"});

    // The trigger refuses the new row. The row check below shows that the old row survives too.
    ASSERT_TRUE(m_state->TaskDatabase().Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON Remind_set BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    platform::ClearRecordedMessageBoxes();
    // These changed values stay in the boxes and are saved again by the click with the database
    // closed.
    m_on->setChecked(false);
    m_phone->setText("13900139000");
    m_save->click();
    EXPECT_EQ(Texts(), std::vector<std::string>{kReminderSaveFailedText});
    // On failure, the state in force stays as it was saved first.
    EXPECT_EQ(m_state->Sms(), (SmsSettings{1, "13800138000"}));
    EXPECT_EQ(Rows(), std::vector<std::string>{"13800138000|真"}) << "the delete was rolled back";

    // With the database closed the same.
    ASSERT_TRUE(m_state->TaskDatabase().Execute("DROP TRIGGER refuse"));
    // With the trigger gone, only the closed database makes this save fail. The state must still
    // keep the first settings.
    m_state->TaskDatabase().Close();
    platform::ClearRecordedMessageBoxes();
    m_save->click();
    EXPECT_EQ(Texts(), std::vector<std::string>{kReminderSaveFailedText});
    EXPECT_EQ(m_state->Sms(), (SmsSettings{1, "13800138000"}));
}

}  // namespace
}  // namespace vantorel
