// Flash sells on an account whose signed endpoint fails while the prices still come, as a user sees
// them: the main window with the live engine on each fake exchange, the balance endpoint answering
// a server error or the exchange's refusal of the signature. "闪电卖出" of one task says it could
// not read the available quantity and why, "全部闪电卖出" says how many tasks it could not read
// instead of "all sold", and no order reaches the exchange. On an exchange that never answers,
// each read costs one time-out and the status bar says what the command waits for.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/engine/flash_sell.h"
#include "client/exchanges/exchange_state.h"
#include "client/shell/engine_wiring.h"
#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/store/journal_store.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "tests/fakes/loopback_server.h"
#include "tests/shell/live_ui.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/task_builder.h"
#include "tests/support/temp_data_folder.h"

namespace vantorel {
namespace {

using test_support::ProcessUntil;

QString Q(const char* text) { return QString::fromUtf8(text); }

enum class AccountFailure { kServerError, kRefusedSignature };

class FailingAccountFlashSellTest : public ::testing::TestWithParam<std::tuple<int, AccountFailure>>,
                                    public fakes::FourFakeExchanges {
public:
    void SetUp() override {
        const auto& [index, failure] = GetParam();
        terms = &fakes::kBtcUsdtTerms[index];
        fakes::FakeExchange& fake = Fake(terms->exchange);
        fakes::ServeBtcUsdtAfterAFall(fake, *terms);
        fake.SetBalances({{terms->coin, "2.25"}, {terms->quote, "10000"}});
        const std::string balance = BalanceEndpoint(terms->exchange);
        if (failure == AccountFailure::kServerError) {
            fake.SetAnswer(balance, "<html><body>502 Bad Gateway</body></html>", 502);
        } else {
            const Refusal refusal = SignatureRefusal(terms->exchange);
            fake.SetAnswer(balance, refusal.body, refusal.status);
        }

        platform::MutableSettings().data_dir = folder.path();
        Database db;
        ASSERT_TRUE(OpenAndPrepare(db, folder.file("data.db")));
        for (int32_t id : {100001, 100002}) {
            TaskRecord task = test_support::PriceFallTask(id, 0.1);
            task.rwxx.sl = {2.25, 0, 2.25};
            if (id == 100002) task.bz = {"eth", "usdt"};
            ASSERT_TRUE(InsertTaskRow(db, task));
        }
        db.Shutdown();

        InitGlobals();
        Globals().SetAccount({terms->exchange, "K", "S"});
        exchanges::SetHuobiAccountId("K", "100009");
        window = std::make_unique<MainWindow>();
        SetTheMainWindow(window.get());
        ConnectEngine(*window);  // the live exchange clients
        window->InitMainWindow();
        ASSERT_TRUE(ProcessUntil([&] { return window->grid()->rowCount() == 2; }));
        fake.ClearRequests();
    }
    void TearDown() override {
        window.reset();
        SetTheMainWindow(nullptr);
        FreeGlobals();
        Services() = ShellServices{};
        exchanges::ResetExchangeState();
    }
    static std::vector<std::string> Told() {
        std::vector<std::string> texts;
        for (const auto& call : platform::RecordedMessageBoxes()) texts.push_back(call.text);
        return texts;
    }

    const fakes::BtcUsdtTerms* terms = nullptr;
    test_support::TempFolder folder{"vantorel-failing-account"};
    test_support::LiveUi live;
    std::unique_ptr<MainWindow> window;
};

TEST_P(FailingAccountFlashSellTest, TheSalesSayTheyCouldNotReadTheQuantityAndSendNothing) {
    fakes::FakeExchange& fake = Fake(terms->exchange);

    window->grid()->setCurrentCell(0, 1);
    ASSERT_TRUE(window->grid()->SelectCurrentTask());
    window->taskMenu()->findChild<QAction*>(Q("闪电卖出"))->trigger();
    // Why, as the exchange said it: the server error's status, or the refusal's own text.
    const std::vector<std::string> told = Told();
    ASSERT_EQ(told.size(), 1u);
    const std::string head = "无法读取可用数量（";
    const std::string tail = "），未执行闪电卖出，请稍后再试！";
    ASSERT_TRUE(told[0].starts_with(head) && told[0].ends_with(tail)) << told[0];
    const std::string why = told[0].substr(head.size(), told[0].size() - head.size() - tail.size());
    if (std::get<1>(GetParam()) == AccountFailure::kServerError) {
        EXPECT_EQ(why, "交易所返回HTTP 502");
    } else {
        EXPECT_FALSE(why.empty());
    }

    platform::ClearRecordedMessageBoxes();
    window->findChild<QPushButton*>(Q("按钮_闪电卖出"))->click();
    // No sale reached the exchange: no journal row to point to.
    EXPECT_EQ(Told(), std::vector<std::string>{"全部闪电卖出未能全部完成：\n交易所已接受：0\n交易所拒绝：0\n"
                                               "状态未知，请到交易所核实：0\n无可卖数量：0\n"
                                               "无法读取可用数量：2（" +
                                               why + "）"});

    EXPECT_GE(fake.request_count(BalanceEndpoint(terms->exchange)), 3u) << "each sale asked";
    EXPECT_EQ(fake.request_count(OrderEndpoint(terms->exchange)), 0u);
    EXPECT_TRUE(SelectJournalRows(Globals().TaskDatabase()).rows.empty());
}

// An exchange that takes the connection and never answers the balance request (Huobi's, the
// account id known): each sale spends one request time-out on its read and does not try it again,
// the status bar says what the command waits for meanwhile, and the box says why nothing was sold.
class SilentExchangeFlashSellTest : public ::testing::Test {
public:
    void SetUp() override {
        silent.SetFault("/v1/account/accounts/100009/balance", fakes::Fault::kStall);
        platform::MutableSettings().huobi_host = silent.host();
        // Short, so the test does not wait long; what is checked is counted, not timed.
        platform::MutableSettings().request_timeout_ms = 300;
        platform::MutableSettings().data_dir = folder.path();
        Database db;
        ASSERT_TRUE(OpenAndPrepare(db, folder.file("data.db")));
        for (int32_t id : {100001, 100002}) {
            TaskRecord task = test_support::PriceFallTask(id, 0.1);
            if (id == 100002) task.bz = {"eth", "usdt"};
            ASSERT_TRUE(InsertTaskRow(db, task));
        }
        db.Shutdown();
        InitGlobals();
        Globals().SetAccount({kHuobiName, "K", "S"});
        exchanges::SetHuobiAccountId("K", "100009");
        window = std::make_unique<MainWindow>();
        SetTheMainWindow(window.get());
        ConnectEngine(*window);
        window->InitMainWindow();
        ASSERT_TRUE(ProcessUntil([&] { return window->grid()->rowCount() == 2; }));
        // What the status bar says while a command runs, each text once in turn.
        status = window->findChild<QLabel*>(Q("状态条1_命令"));
        ASSERT_NE(status, nullptr);
        QObject::connect(&watch, &QTimer::timeout, [this] {
            // The window is not shown: the label's own hidden flag says whether it shows.
            const std::string text = status->isHidden() ? std::string() : status->text().toStdString();
            if (!text.empty() && (shown.empty() || shown.back() != text)) shown.push_back(text);
        });
        watch.start(1);
    }
    void TearDown() override {
        watch.stop();
        silent.Release();
        window.reset();
        SetTheMainWindow(nullptr);
        FreeGlobals();
        Services() = ShellServices{};
        exchanges::ResetExchangeState();
        platform::MutableSettings().request_timeout_ms = m_timeout;
    }

    const int m_timeout = platform::GetSettings().request_timeout_ms;
    fakes::FakeExchangeScope scope;  // the test CA; puts the hosts back
    fakes::LoopbackServer silent{fakes::Tls::kValid};
    test_support::TempFolder folder{"vantorel-silent-flash-sell"};
    test_support::LiveUi live;
    std::unique_ptr<MainWindow> window;
    QLabel* status = nullptr;
    QTimer watch;
    std::vector<std::string> shown;
};

TEST_F(SilentExchangeFlashSellTest, EachSaleWaitsOneTimeOutSaysWhatItWaitsForAndWhyNothingWasSold) {
    window->findChild<QPushButton*>(Q("按钮_闪电卖出"))->click();
    EXPECT_EQ(silent.request_count(), 2u) << "one read per task, none tried again after its time-out";
    EXPECT_EQ(FailingAccountFlashSellTest::Told(),
              std::vector<std::string>{"全部闪电卖出未能全部完成：\n交易所已接受：0\n交易所拒绝：0\n"
                                       "状态未知，请到交易所核实：0\n无可卖数量：0\n"
                                       "无法读取可用数量：2（交易所无应答）"});
    EXPECT_EQ(shown, (std::vector<std::string>{"闪电卖出：正在读取btc_usdt的可用数量…",
                                               "闪电卖出：正在读取eth_usdt的可用数量…"}));
    EXPECT_TRUE(status->isHidden()) << "the panels again once the command is done";

    platform::ClearRecordedMessageBoxes();
    window->grid()->setCurrentCell(1, 1);
    ASSERT_TRUE(window->grid()->SelectCurrentTask());
    window->taskMenu()->findChild<QAction*>(Q("闪电卖出"))->trigger();
    EXPECT_EQ(silent.request_count(), 3u);
    EXPECT_EQ(FailingAccountFlashSellTest::Told(),
              std::vector<std::string>{"无法读取可用数量（交易所无应答），未执行闪电卖出，请稍后再试！"});
    EXPECT_TRUE(SelectJournalRows(Globals().TaskDatabase()).rows.empty());
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, AccountFailure>>& info) {
    static const char* const kNames[] = {"Huobi", "Binance", "Fcoin", "Okex"};
    return std::string(kNames[std::get<0>(info.param)]) +
           (std::get<1>(info.param) == AccountFailure::kServerError ? "ServerError" : "RefusedSignature");
}

INSTANTIATE_TEST_SUITE_P(FourExchanges, FailingAccountFlashSellTest,
                         ::testing::Combine(::testing::Range(0, 4),
                                            ::testing::Values(AccountFailure::kServerError,
                                                              AccountFailure::kRefusedSignature)),
                         CaseName);

}  // namespace
}  // namespace vantorel
