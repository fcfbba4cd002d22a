// The task settings dialog against a fake exchange: the range suggested from the live price and
// the coin position of a new task come from signed requests on the wire.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <unistd.h>

#include <filesystem>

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

TEST(PriceSuggestionAgainstFakeExchange, RangeAndPositionComeFromTheLinkedExchange) {
    fakes::FakeHuobi huobi;
    fakes::FakeExchangeScope scope;
    scope.Use(huobi);
    huobi.AddKey("K", "S");
    fakes::FakeTicker ticker;
    ticker.last = "6543.21";
    huobi.SetTicker("btcusdt", ticker);
    huobi.SetBalances({{"btc", "0.5", "0.1"}, {"usdt", "100"}});
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vantorel-suggestion-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ProgramState state(folder.string());
    state.SetAccount({kHuobiName, "K", "S"});
    SetGlobals(&state);
    ASSERT_TRUE(OpenAndPrepare(state.TaskDatabase(), state.TaskDatabasePath()));
    ConnectSubsystems();
    platform::SetSleepHook([](int64_t, std::stop_token) {});
    platform::ClearRecordedMessageBoxes();

    TaskSettingsDialog dialog(kCreateTaskMode);
    dialog.InitTaskSettingsWindow();
    dialog.show();
    auto* pair = dialog.findChild<QLineEdit*>(Q(kPairBoxName));
    ASSERT_NE(pair, nullptr);
    pair->setText("btc_usdt");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(pair, &out);
    QApplication::processEvents();

    auto text = [&](const char* name) { return dialog.findChild<QLineEdit*>(Q(name))->text().toStdString(); };
    EXPECT_EQ(text(kLastPriceBoxName), "6543.21");
    EXPECT_EQ(text(kLowerBoundBoxName), "3271.605");
    EXPECT_EQ(text(kUpperBoundBoxName), "7851.852");
    EXPECT_EQ(huobi.request_count("H1"), 1u);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());

    dialog.findChild<QPushButton*>(Q(kOkButtonName))->click();
    QApplication::processEvents();
    ASSERT_EQ(state.TaskCount(), 1u);
    const TaskRecord task = *state.TaskAt(0);
    EXPECT_EQ(task.rwxx.sl, (PositionQuantity{0.5, 0.1, 0.6}));
    EXPECT_EQ(task.sccjj, 6543.21);
    EXPECT_EQ(huobi.refusal_count(), 0u);

    platform::SetSleepHook(nullptr);
    Services() = ShellServices{};
    SetGlobals(nullptr);
    state.Shutdown();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vantorel
