// The account dialog against a real data.db in a temporary folder, a fake secret store and
// counting monitor seams: link, a simulated restart, clear, the delay and the failure paths.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "client/shell/market_account_dialog.h"
#include "client/shell/services.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/secret_store.h"
#include "tests/support/message_boxes.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/test_secret_store.h"

namespace vantorel {
namespace {

// A secret store that can be told to fail or to last for this run only.
using FakeSecretStore = test_support::TestSecretStore;

class AccountDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own temporary folder, so every data.db starts empty and no test sees
        // rows written by another.
        ASSERT_FALSE(m_temp.path().empty());
        m_dir = m_temp.path();
        // The fake store is a member, so it outlives every state built over it; TearDown unsets it
        // only after the state is gone.
        platform::SetSecretStore(&m_secrets);
        platform::ClearRecordedMessageBoxes();
        // Both seams only count calls, so a test can check how many monitor restarts or stops one
        // click caused. The lambdas capture this, which is why TearDown puts back a default
        // ShellServices.
        Services().RestartMonitors = [this] { ++m_restarts; };
        Services().StopMonitors = [this] { ++m_stops; };
        // Runs last, after the secret store and seams are in place, so the first load at start
        // already goes through the fake store.
        Restart();
    }
    void TearDown() override {
        // The reverse of SetUp: first the state, then the seams, then the secret store.
        m_state.reset();
        Services() = ShellServices{};
        platform::SetSecretStore(nullptr);
    }

    // A new program-wide state over the same data.db, loaded as at start.
    void Restart() {
        // The old state is destroyed before the new one is built, so only one ProgramState over
        // the folder exists at any time.
        m_state.reset();
        m_state = std::make_unique<ProgramState>(m_dir);
        ASSERT_TRUE(OpenAndPrepare(m_state->TaskDatabase(), m_state->TaskDatabasePath()));
        // A delay different from the one the delay test sets (8) lets that test tell the value in
        // force apart from this start value.
        m_state->OrderFeedbackDelay = 5;
        LoadMarketKeysAndReminder(*m_state);
    }

    // The widgets are found by object name. The pointers belong to the returned dialog and are
    // stale once it is destroyed, so each test reopens the dialog before it reads the boxes again.
    std::unique_ptr<MarketAccountDialog> OpenDialog() {
        auto dialog = std::make_unique<MarketAccountDialog>(*m_state);
        m_exchange = dialog->findChild<QComboBox*>(QString::fromUtf8("组合框_交易市场"));
        m_access = dialog->findChild<QLineEdit*>(QString::fromUtf8("编辑框_公匙"));
        m_secret = dialog->findChild<QLineEdit*>(QString::fromUtf8("编辑框_私匙"));
        m_delay = dialog->findChild<QLineEdit*>(QString::fromUtf8("编辑框_订单反馈延迟"));
        // This is an EXPECT rather than an ASSERT, because a gtest ASSERT can only be used in a
        // function that returns void.
        EXPECT_TRUE(m_exchange && m_access && m_secret && m_delay);
        return dialog;
    }
    // A failing ASSERT here ends only this helper, not the test. The button name is streamed with
    // it so that the report says which button was missing.
    static void Click(QDialog& dialog, const char* name) {
        auto* button = dialog.findChild<QPushButton*>(QString::fromUtf8(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    void Fill(int exchange_index, const std::string& access, const std::string& secret) {
        // An index of -1 leaves the combo box with nothing selected, which is how the
        // incomplete-input test picks no exchange.
        m_exchange->setCurrentIndex(exchange_index);
        m_access->setText(QString::fromStdString(access));
        m_secret->setText(QString::fromStdString(secret));
    }

    // The Key_access rows as "exchange|public|private".
    std::vector<std::string> KeyRows() {
        std::vector<std::string> rows;
        auto rs = QueryTable(m_state->TaskDatabase(), "select * from Key_access order by id");
        // A failed query yields a marker row instead of an empty list, so checks such as
        // KeyRows().empty() cannot pass when the table is missing.
        if (!rs) return {"<no table>"};
        // NextRow is called once before End is first tested, so the first row is read.
        for (rs->NextRow(); !rs->End(); rs->NextRow())
            rows.push_back(rs->FieldText("Trading_market") + "|" + rs->FieldText("Public") + "|" +
                           rs->FieldText("Private"));
        return rows;
    }
    std::string DatabaseBytes() {
        m_state->TaskDatabase().Close();  // everything on disk
        std::ifstream in(m_dir + "/data.db", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reopened at once so that KeyRows and later clicks can still use the database after the
        // bytes are read.
        m_state->TaskDatabase().Open(m_state->TaskDatabasePath());
        return bytes;
    }
    static std::vector<std::string> Texts() { return test_support::MessageBoxTexts(); }

    // Declared first, so it is constructed before and destroyed after every member that uses the
    // folder. m_state is destroyed before m_secrets.
    test_support::TempFolder m_temp{"vantorel-account"};
    std::string m_dir;
    FakeSecretStore m_secrets;
    std::unique_ptr<ProgramState> m_state;
    int m_restarts = 0;
    int m_stops = 0;
    QComboBox* m_exchange = nullptr;
    QLineEdit* m_access = nullptr;
    QLineEdit* m_secret = nullptr;
    QLineEdit* m_delay = nullptr;
};

// Holds one combo index and the exchange name expected in the message and the row. It keeps what
// is typed apart from what must be kept after the blanks around it are removed.
struct LinkCase {
    int index;
    const char* exchange;
    std::string typed_access;
    std::string typed_secret;
    std::string access;  // as kept: blanks around removed
    std::string secret;
};

// There is one case for each of the four combo entries. Quotes, %, _, backslashes and an SQL
// fragment must come back unchanged. Only the leading and trailing spaces and tabs in the second
// case are removed.
const LinkCase kLinkCases[] = {
    {0, "火币网", "ak-1'x", "sk'%\\密钥", "ak-1'x", "sk'%\\密钥"},
    {1, "币安网", "  AKbinance%_  ", "\tSK\\'\"; DROP TABLE Task;-- \t", "AKbinance%_",
     "SK\\'\"; DROP TABLE Task;--"},
    {2, "OKEX网", "公钥-okex", "私钥 with space", "公钥-okex", "私钥 with space"},
    {3, "FCoin网", "fc%25key", "fc\\\\secret''", "fc%25key", "fc\\\\secret''"},
};

TEST_F(AccountDialogTest, LinkSurvivesARestartAndClearUnlinksEverywhere) {
    // All cases run in one fixture, so each round resets the message record and the counters. Each
    // round ends unlinked with an empty table, so the next round starts from nothing.
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.exchange);
        platform::ClearRecordedMessageBoxes();
        m_restarts = m_stops = 0;
        {
            auto dialog = OpenDialog();
            Fill(c.index, c.typed_access, c.typed_secret);
            Click(*dialog, "按钮_关联");
            EXPECT_EQ(Texts(), std::vector<std::string>{"已关联" + std::string(c.exchange) + "！"});
            EXPECT_EQ(m_state->Account(), (MarketAccount{c.exchange, c.access, c.secret}));
            EXPECT_EQ(m_restarts, 1) << "one restart of the monitor pair per link";
            // The box shows the trimmed key after the link, for example "  AKbinance%_  " is shown
            // as "AKbinance%_".
            EXPECT_EQ(m_access->text().toStdString(), c.access);
        }
        // The trailing "|" means the Private column stays empty, because only the exchange and
        // public key go into data.db.
        EXPECT_EQ(KeyRows(), std::vector<std::string>{std::string(c.exchange) + "|" + c.access + "|"});
        EXPECT_EQ(m_secrets.secrets[ExchangeSecretName(c.exchange, c.access)], c.secret);
        // This searches the raw file bytes, so the secret must not appear anywhere in data.db,
        // whichever table or page it might be in.
        EXPECT_EQ(DatabaseBytes().find(c.secret), std::string::npos) << "the secret never reaches data.db";

        // The new state is loaded from data.db and the fake store alone, yet the account comes
        // back with its secret.
        Restart();
        EXPECT_EQ(m_state->Account(), (MarketAccount{c.exchange, c.access, c.secret}));
        {
            auto dialog = OpenDialog();
            EXPECT_EQ(m_exchange->currentIndex(), c.index);
            EXPECT_EQ(m_access->text().toStdString(), c.access);
            // The box holds the key for a new link, but shows only dots.
            EXPECT_EQ(m_secret->echoMode(), QLineEdit::Password);
            EXPECT_EQ(m_secret->text().toStdString(), c.secret);
            EXPECT_FALSE(m_secret->displayText().contains(QString::fromStdString(c.secret)));

            // Clearing stops the monitors once and empties both the state and every box. The combo
            // goes back to -1.
            Click(*dialog, "按钮_清除账户");
            EXPECT_EQ(m_stops, 1);
            EXPECT_EQ(m_state->Account(), MarketAccount{}) << "unlinked for this run too";
            EXPECT_EQ(m_exchange->currentIndex(), -1);
            EXPECT_TRUE(m_access->text().isEmpty());
            EXPECT_TRUE(m_secret->text().isEmpty());
        }
        EXPECT_TRUE(KeyRows().empty());
        // The store is empty after the clear, so no secret under any name is left behind.
        EXPECT_TRUE(m_secrets.secrets.empty());
        // This checks that the unlinked state also holds after a start.
        Restart();
        EXPECT_EQ(m_state->Account(), MarketAccount{});
    }
}

// Both links use one dialog without reopening it. Each link restarts the monitors once, and only
// the latest row is left, so a link replaces the account rather than adding one.
TEST_F(AccountDialogTest, ASecondLinkReplacesTheAccountAndRestartsTheOnePair) {
    auto dialog = OpenDialog();
    Fill(0, "a1", "s1");
    Click(*dialog, "按钮_关联");
    Fill(2, "a2", "s2");
    Click(*dialog, "按钮_关联");
    EXPECT_EQ(m_restarts, 2);
    EXPECT_EQ(m_state->Account(), (MarketAccount{"OKEX网", "a2", "s2"}));
    EXPECT_EQ(KeyRows(), std::vector<std::string>{"OKEX网|a2|"});
}

TEST_F(AccountDialogTest, IncompleteInputIsRefusedAndKeepsTheAccount) {
    const MarketAccount linked{"币安网", "old-a", "old-s"};
    // The account is set on the state only, so data.db has no row. A refused link must therefore
    // leave the table empty.
    m_state->SetAccount(linked);
    struct Case {
        int index;
        const char* access;
        const char* secret;
    } cases[] = {{-1, "a", "s"}, {1, "", "s"}, {1, "a", ""}, {1, "a", "   "}, {1, " \t", "s"}};
    for (const Case& c : cases) {
        platform::ClearRecordedMessageBoxes();
        auto dialog = OpenDialog();
        Fill(c.index, c.access, c.secret);
        Click(*dialog, "按钮_关联");
        EXPECT_EQ(Texts(), std::vector<std::string>{kFillInKeysText}) << c.index << c.access << c.secret;
        EXPECT_EQ(m_state->Account(), linked);
    }
    // No refused case restarts the monitors.
    EXPECT_EQ(m_restarts, 0);
    EXPECT_TRUE(KeyRows().empty());
}

TEST_F(AccountDialogTest, AFailedSaveKeepsThePreviousAccountAndSaysSo) {
    auto dialog = OpenDialog();
    Fill(0, "first-a", "first-s");
    // The first link succeeds, so there is a previous account to keep.
    Click(*dialog, "按钮_关联");
    ASSERT_EQ(m_restarts, 1);

    // The row cannot be written: the transaction keeps the old row and the old secret.
    ASSERT_TRUE(m_state->TaskDatabase().Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON Key_access BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    platform::ClearRecordedMessageBoxes();
    // The second link is tried on the same dialog. Its typed values stay in the boxes for the
    // later click.
    Fill(1, "second-a", "second-s");
    Click(*dialog, "按钮_关联");
    EXPECT_EQ(Texts(), std::vector<std::string>{kAccountSaveFailedText});
    EXPECT_EQ(m_state->Account(), (MarketAccount{"火币网", "first-a", "first-s"}));
    EXPECT_EQ(KeyRows(), std::vector<std::string>{"火币网|first-a|"});
    EXPECT_EQ(m_secrets.secrets[ExchangeSecretName("火币网", "first-a")], "first-s");
    // A failed save does not restart the monitors.
    EXPECT_EQ(m_restarts, 1);

    // The secret store refuses the key.
    ASSERT_TRUE(m_state->TaskDatabase().Execute("DROP TRIGGER refuse"));
    // With the trigger gone, the row could be written, so only the store's refusal fails this
    // click. The boxes still hold second-a and second-s.
    m_secrets.fail_writes = true;
    platform::ClearRecordedMessageBoxes();
    Click(*dialog, "按钮_关联");
    EXPECT_EQ(Texts(), std::vector<std::string>{kAccountSaveFailedText});
    EXPECT_EQ(m_state->Account(), (MarketAccount{"火币网", "first-a", "first-s"}));
    EXPECT_EQ(KeyRows(), std::vector<std::string>{"火币网|first-a|"});
}

// Here the delete is refused, yet the run is still unlinked: the account is emptied and the
// monitors are stopped. Only the row in data.db stays, and the failure is told.
TEST_F(AccountDialogTest, AClearThatCannotReachDataDbStillUnlinksThisRunAndSaysSo) {
    auto dialog = OpenDialog();
    Fill(1, "a", "s");
    Click(*dialog, "按钮_关联");
    ASSERT_TRUE(m_state->TaskDatabase().Execute(
        "CREATE TRIGGER refuse BEFORE DELETE ON Key_access BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    platform::ClearRecordedMessageBoxes();
    Click(*dialog, "按钮_清除账户");
    EXPECT_EQ(Texts(), std::vector<std::string>{kAccountClearFailedText});
    EXPECT_EQ(m_state->Account(), MarketAccount{});
    EXPECT_EQ(m_stops, 1);
    EXPECT_EQ(KeyRows(), std::vector<std::string>{"币安网|a|"});
}

TEST_F(AccountDialogTest, ARunOnlySecretStoreIsToldBeforeTheLink) {
    // This is a store that keeps secrets for this run only. Its warning must come before the link
    // message, because the vector is compared in order.
    m_secrets.persistent = false;
    auto dialog = OpenDialog();
    Fill(3, "a", "s");
    Click(*dialog, "按钮_关联");
    EXPECT_EQ(Texts(), (std::vector<std::string>{kSecretRunOnlyText, "已关联FCoin网！"}));
    EXPECT_EQ(m_state->ApiSecretKey(), "s");
}

TEST_F(AccountDialogTest, DelayIsTheLeadingNumberCutTowardZero) {
    // The cases show the rule: "7.9" gives 7, a leading minus is kept, text gives 0, a full-width
    // digit is read, leading blanks and a trailing unit are skipped, and "-0.5" gives 0. An empty
    // box gives 0, and a number too large stops at INT32_MAX.
    const std::pair<const char*, int32_t> cases[] = {
        {"7.9", 7},    {"-3", -3},  {"abc", 0}, {"８", 8},
        {" 12秒", 12}, {"-0.5", 0}, {"", 0},    {"99999999999", 2147483647}};
    // One dialog serves every case, and each confirm overwrites the delay set by the one before.
    auto dialog = OpenDialog();
    for (const auto& [text, expected] : cases) {
        m_delay->setText(QString::fromUtf8(text));
        Click(*dialog, "按钮_任务策略设置确认");
        EXPECT_EQ(m_state->OrderFeedbackDelay.load(), expected) << text;
    }
    EXPECT_TRUE(Texts().empty()) << "no message";
    // Only Key_access is checked, so this shows just that confirming the delay adds no key row.
    auto rs = QueryTable(m_state->TaskDatabase(), "select * from Key_access");
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->RowCount(), 0) << "nothing stored";
}

TEST_F(AccountDialogTest, OpeningShowsTheLinkedAccountOrNothingAndAlwaysTheDelayInForce) {
    // This is set after Restart's 5, so a dialog that shows 8 shows the value in force.
    m_state->OrderFeedbackDelay = 8;
    {
        auto dialog = OpenDialog();
        EXPECT_EQ(m_exchange->currentIndex(), -1);
        EXPECT_TRUE(m_access->text().isEmpty());
        EXPECT_TRUE(m_secret->text().isEmpty());
        // Showing "5" here would let "确认" put back 5 over the delay in force.
        EXPECT_EQ(m_delay->text(), "8");
    }
    // The account is set on the state alone, so the dialog must fill itself from the state,
    // picking index 2 for "OKEX网", the same index the link cases use.
    m_state->SetAccount({"OKEX网", "ok-a", "ok-s"});
    auto dialog = OpenDialog();
    EXPECT_EQ(m_exchange->currentIndex(), 2);
    EXPECT_EQ(m_exchange->currentText(), QString::fromUtf8("OKEX网"));
    EXPECT_EQ(m_access->text(), "ok-a");
    EXPECT_EQ(m_delay->text(), "8");
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("设置"));
}

}  // namespace
}  // namespace vantorel
