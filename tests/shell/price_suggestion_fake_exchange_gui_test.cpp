// The task settings dialog against a fake exchange: the range suggested from the live price and
// the coin position of a new task come from signed requests on the wire, and a position the
// exchange does not give is said, not taken as 0. Against an exchange that takes the connection
// and never answers, the dialog keeps working and tells the failure within one request time-out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <string>

#include "client/exchanges/exchange_state.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_settings_dialog.h"
#include "client/shell/task_settings_values.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/background_work.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/settings.h"
#include "platform/ui_post.h"
#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/fakes/loopback_server.h"
#include "tests/shell/live_ui.h"
#include "tests/support/program_limits_fixture.h"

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
        platform::SetUiPoster([](std::function<void()> work) {
            QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
        });
        platform::ClearRecordedMessageBoxes();
        dialog = std::make_unique<TaskSettingsDialog>(kCreateTaskMode);
        dialog->InitTaskSettingsWindow();
        dialog->show();
    }
    void TearDown() override {
        dialog.reset();
        platform::JoinCancelledWork();
        platform::SetUiPoster(nullptr);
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
        Settle();
    }
    void LeavePairBox(const char* pair) {
        dialog->findChild<QLineEdit*>(Q(kPairBoxName))->setText(Q(pair));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(dialog->findChild<QLineEdit*>(Q(kPairBoxName)), &out);
        QApplication::processEvents();
    }
    void Settle() {
        ASSERT_TRUE(test_support::ProcessUntil([&] { return !dialog->Reading(); }));
    }
    static std::vector<std::string> Told() {
        std::vector<std::string> texts;
        for (const auto& call : platform::RecordedMessageBoxes()) texts.push_back(call.text);
        return texts;
    }

    fakes::FakeHuobi huobi;
    fakes::FakeExchangeScope scope;
    fakes::ProgramLimits limits;  // the exchanges' request limits, as the program keeps them
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vantorel-suggestion-" + std::to_string(::getpid()));
    std::unique_ptr<ProgramState> state;
    std::unique_ptr<TaskSettingsDialog> dialog;
};

TEST_F(PriceSuggestionAgainstFakeExchange, RangeAndPositionComeFromTheLinkedExchange) {
    Start("S");
    LeavePairBox("btc_usdt");
    Settle();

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

// What the exchange answers is what the dialog says: the pair's spelling only when the exchange
// lists no such pair; the real reason otherwise, with the typed range kept.
TEST_F(PriceSuggestionAgainstFakeExchange, AFailedPriceSaysItsReason) {
    Start("S");
    LeavePairBox("xyz_usdt");  // not listed
    Settle();
    EXPECT_EQ(Told(), std::vector<std::string>{kPriceErrorText});
    EXPECT_EQ(Text(kLastPriceBoxName), "0");

    platform::ClearRecordedMessageBoxes();
    dialog->findChild<QLineEdit*>(Q(kLastPriceBoxName))->setText("9");
    huobi.QueueFault("H1", fakes::FaultStep::HtmlPage(502));
    LeavePairBox("btc_usdt");
    Settle();
    EXPECT_EQ(Told(), std::vector<std::string>{PriceUnreadableMessage("交易所返回HTTP 502")});
    EXPECT_EQ(Text(kLastPriceBoxName), "9");
}

// An exchange (or a proxy before it) that takes the connection and never answers: every request of
// the dialog hangs until the time-out.
class SilentExchange : public PriceSuggestionAgainstFakeExchange {
protected:
    void SetUp() override {
        for (const char* path :
             {"/market/detail/merged", "/v1/account/accounts", "/v1/account/accounts/100009/balance"})
            silent.SetFault(path, fakes::Fault::kStall);
        Start("S");
        platform::MutableSettings().huobi_host = silent.host();
        platform::MutableSettings().request_timeout_ms = kTimeoutMs;
        // Made after the time-out is set: the dialog gives its reads that long.
        dialog = std::make_unique<TaskSettingsDialog>(kCreateTaskMode);
        dialog->InitTaskSettingsWindow();
        dialog->show();
    }
    void TearDown() override {
        dialog.reset();
        silent.Release();
        PriceSuggestionAgainstFakeExchange::TearDown();
        platform::MutableSettings().request_timeout_ms = m_timeout;
    }
    // How long the UI thread takes to run a click posted now (the dialog answers the user).
    qint64 ClickDelayMs(const char* button) {
        QElapsedTimer posted;
        posted.start();
        qint64 answered = -1;
        QTimer::singleShot(0, dialog.get(), [&] {
            dialog->findChild<QPushButton*>(Q(button))->click();
            answered = posted.elapsed();
        });
        EXPECT_TRUE(test_support::ProcessUntil([&] { return answered >= 0; }));
        return answered;
    }
    std::string ReadStatus() {
        return dialog->findChild<QLabel*>(Q(kReadStatusLabelName))->text().toStdString();
    }

    static constexpr int kTimeoutMs = 1000;
    // The margin of a loaded test machine over the time-out.
    static constexpr qint64 kLateMs = 700;
    const int m_timeout = platform::GetSettings().request_timeout_ms;
    fakes::LoopbackServer silent{fakes::Tls::kValid};
};

TEST_F(SilentExchange, TheDialogAnswersAtOnceAndTellsTheFailureWithinOneTimeOut) {
    QElapsedTimer clock;
    clock.start();
    LeavePairBox("btc_usdt");
    ASSERT_TRUE(dialog->Reading());
    EXPECT_EQ(ReadStatus(), "正在读取…");
    // While the request hangs, a click is answered at once.
    EXPECT_LT(ClickDelayMs(kOutOfRangeButtonName), 100);
    EXPECT_EQ(dialog->findChild<QPushButton*>(Q(kOutOfRangeButtonName))->text(), Q("停"));
    EXPECT_TRUE(dialog->Reading());
    // The read's connection reaches the silent exchange (counted once it has arrived) and hangs.
    EXPECT_TRUE(test_support::ProcessUntil([&] { return silent.request_count() == 1u; }));

    ASSERT_TRUE(test_support::ProcessUntil([&] { return !Told().empty(); }));
    EXPECT_LT(clock.elapsed(), kTimeoutMs + kLateMs);
    EXPECT_EQ(Told(), std::vector<std::string>{PriceUnreadableMessage("交易所无应答")});
    EXPECT_EQ(Text(kLastPriceBoxName), "8.5") << "the typed range stays";
    EXPECT_EQ(ReadStatus(), "");

    // "确定": the position read hangs the same way; Cancel still answers at once and nothing is stored.
    platform::ClearRecordedMessageBoxes();
    clock.restart();
    const size_t asked = silent.request_count();
    dialog->findChild<QPushButton*>(Q(kOkButtonName))->click();
    ASSERT_TRUE(test_support::ProcessUntil([&] { return silent.request_count() > asked; }));
    EXPECT_TRUE(dialog->Reading());
    EXPECT_LT(ClickDelayMs(kOutOfRangeButtonName), 100);
    ASSERT_TRUE(test_support::ProcessUntil([&] { return !Told().empty(); }));
    EXPECT_LT(clock.elapsed(), kTimeoutMs + kLateMs + 300);  // after the OK button's 300 ms pause
    EXPECT_EQ(Told(), std::vector<std::string>{PositionUnreadableMessage("交易所无应答")});
    EXPECT_FALSE(dialog->closed());
    EXPECT_EQ(state->TaskCount(), 0u);

    platform::ClearRecordedMessageBoxes();
    dialog->findChild<QPushButton*>(Q(kOkButtonName))->click();
    ASSERT_TRUE(test_support::ProcessUntil([&] { return dialog->Reading(); }));
    clock.restart();
    EXPECT_LT(ClickDelayMs(kCancelButtonName), 100);
    EXPECT_TRUE(dialog->closed());
    EXPECT_FALSE(dialog->Reading());
    EXPECT_EQ(state->TaskCount(), 0u);
    EXPECT_TRUE(Told().empty());
}

}  // namespace
}  // namespace vantorel
