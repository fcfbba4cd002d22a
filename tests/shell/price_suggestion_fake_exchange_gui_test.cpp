// The task settings dialog against a fake exchange: the range suggested from the live price and
// the coin position of a new task come from signed requests on the wire, and a position the
// exchange does not give is said, not taken as 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <string>

#include "client/exchanges/exchange_state.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_settings_dialog.h"
#include "client/shell/task_settings_values.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "tests/fake_exchanges/fake_exchanges.h"

namespace vantorel {
namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// A fake Huobi with the key "K"/"S", a btc_usdt price and balances; the program linked to it with
// `secret` and wired to the real exchange clients.
class PriceSuggestionAgainstFakeExchange : public ::testing::Test {
protected:
    void Start(const std::string& secret) {
        exchanges::ResetExchangeState();  // no account id read by an earlier test
        scope.Use(huobi);
        huobi.AddKey("K", "S");
        fakes::FakeTicker ticker;
        ticker.last = "6543.21";
        huobi.SetTicker("btcusdt", ticker);
        huobi.SetBalances({{"btc", "0.5", "0.1"}, {"usdt", "100"}});
        std::filesystem::create_directories(folder);
        state = std::make_unique<ProgramState>(folder.string());
        state->SetAccount({kHuobiName, "K", secret});
        SetGlobals(state.get());
        ASSERT_TRUE(OpenAndPrepare(state->TaskDatabase(), state->TaskDatabasePath()));
        ConnectSubsystems();
        platform::SetSleepHook([](int64_t, std::stop_token) {});
        platform::ClearRecordedMessageBoxes();
        dialog = std::make_unique<TaskSettingsDialog>(kCreateTaskMode);
        dialog->InitTaskSettingsWindow();
        dialog->show();
    }
    void TearDown() override {
        dialog.reset();
        platform::SetSleepHook(nullptr);
        Services() = ShellServices{};
        SetGlobals(nullptr);
        if (state) state->Shutdown();
        std::filesystem::remove_all(folder);
    }
    std::string Text(const char* name) {
        return dialog->findChild<QLineEdit*>(Q(name))->text().toStdString();
    }
    void ClickOk() {
        dialog->findChild<QPushButton*>(Q(kOkButtonName))->click();
        QApplication::processEvents();
    }

    fakes::FakeHuobi huobi;
    fakes::FakeExchangeScope scope;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vantorel-suggestion-" + std::to_string(::getpid()));
    std::unique_ptr<ProgramState> state;
    std::unique_ptr<TaskSettingsDialog> dialog;
};

TEST_F(PriceSuggestionAgainstFakeExchange, RangeAndPositionComeFromTheLinkedExchange) {
    Start("S");
    auto* pair = dialog->findChild<QLineEdit*>(Q(kPairBoxName));
    ASSERT_NE(pair, nullptr);
    pair->setText("btc_usdt");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(pair, &out);
    QApplication::processEvents();

    EXPECT_EQ(Text(kLastPriceBoxName), "6543.21");
    EXPECT_EQ(Text(kLowerBoundBoxName), "3271.605");
    EXPECT_EQ(Text(kUpperBoundBoxName), "7851.852");
    EXPECT_EQ(huobi.request_count("H1"), 1u);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());

    ClickOk();
    ASSERT_EQ(state->TaskCount(), 1u);
    const TaskRecord task = *state->TaskAt(0);
    EXPECT_EQ(task.rwxx.sl, (PositionQuantity{0.5, 0.1, 0.6}));
    EXPECT_EQ(task.sccjj, 6543.21);
    EXPECT_EQ(huobi.refusal_count(), 0u);
}

// The exchange refuses the account's signature: no task with a position of 0, the dialog says why.
TEST_F(PriceSuggestionAgainstFakeExchange, AnUnreadablePositionIsSaidAndNothingIsStored) {
    Start("wrong");
    ClickOk();
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].text,
              PositionUnreadableMessage("api-signature-not-valid：Signature not valid"));
    EXPECT_FALSE(dialog->closed());
    EXPECT_EQ(state->TaskCount(), 0u);
    EXPECT_EQ(huobi.request_count("H4"), 1u);
    EXPECT_EQ(huobi.request_count("H5"), 0u);  // no balance without an account id
}

}  // namespace
}  // namespace vantorel
