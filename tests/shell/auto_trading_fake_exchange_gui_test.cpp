// Automatic trading end to end, as a user does it, against the fake Huobi on loopback: link the
// account, create a task, press "自动交易", move the price down and then up; a buy and then a sale
// land in the fake's book, in the trade journal window and in the grid; stop; close. And the
// README's walk-through with a flash sell at the demo exchange of fake_exchange_server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>

#include "client/engine/trading_worker.h"
#include "client/exchanges/exchange_state.h"
#include "client/shell/engine_wiring.h"
#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/shell/services.h"
#include "client/shell/task_grid.h"
#include "client/shell/task_settings_values.h"
#include "client/store/pending_order_store.h"
#include "client/store/program_state.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "tests/fake_exchanges/demo_binance.h"
#include "tests/fake_exchanges/fake_exchanges.h"
#include "tests/shell/live_ui.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/test_secret_store.h"

namespace vantorel {
namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }
using test_support::ProcessUntil;

// Runs `act` on the modal window the next command opens (once it is up), then lets it close.
void OnNextModal(std::function<void(QWidget*)> act) {
    QTimer::singleShot(0, [act = std::move(act)] { act(QApplication::activeModalWidget()); });
}

TEST(AutoTradingAgainstFakeExchange, ABuyThenASaleReachTheBookTheJournalAndTheGrid) {
    fakes::FakeHuobi huobi;
    fakes::FakeExchangeScope scope;
    scope.Use(huobi);
    huobi.AddKey("AK", "SK");
    huobi.AddSymbol({"btc", "usdt", 2, 4});
    fakes::FakeTicker ticker;
    ticker.last = "8000";
    huobi.SetTicker("btcusdt", ticker);
    huobi.SetBalances({{"usdt", "10000"}, {"btc", "0"}});

    test_support::TempFolder folder("vantorel-e2e");
    platform::MutableSettings().data_dir = folder.path();
    test_support::TestSecretStore secrets;
    platform::SetSecretStore(&secrets);
    test_support::LiveUi live;  // the worker's pauses (3 s between passes) last a few real milliseconds

    InitGlobals();
    ConnectSubsystems();
    {
        MainWindow window;
        SetTheMainWindow(&window);
        EngineWiring& engine = ConnectEngine(window);
        window.show();
        window.InitMainWindow();

        // Link the account.
        OnNextModal([](QWidget* dialog) {
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QComboBox*>(Q("组合框_交易市场"))->setCurrentText(Q("火币网"));
            dialog->findChild<QLineEdit*>(Q("编辑框_公匙"))->setText("AK");
            dialog->findChild<QLineEdit*>(Q("编辑框_私匙"))->setText("SK");
            dialog->findChild<QPushButton*>(Q("按钮_关联"))->click();
            dialog->close();
        });
        window.findChild<QPushButton*>(Q("按钮_设置"))->click();
        ASSERT_EQ(Globals().CurrentExchange(), kHuobiName);

        // Create a task on btc_usdt with the dialog's start values: buy after a 3 % fall, sell
        // the whole holding after a 10 % rise, market orders; the last price comes from the fake.
        OnNextModal([](QWidget* dialog) {
            ASSERT_NE(dialog, nullptr);
            auto* pair = dialog->findChild<QLineEdit*>(Q(kPairBoxName));
            pair->setText("btc_usdt");
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(pair, &out);
            auto* last = dialog->findChild<QLineEdit*>(Q(kLastPriceBoxName));
            ASSERT_TRUE(ProcessUntil([&] { return last->text() == "8000"; }));
            dialog->findChild<QPushButton*>(Q(kOkButtonName))->click();
        });
        window.findChild<QPushButton*>(Q("按钮_区间交易"))->click();
        ASSERT_EQ(Globals().TaskCount(), 1u);
        ASSERT_EQ(Globals().TaskAt(0)->sccjj, 8000);

        // Trade: the price falls 3 %, then the bought coins are there and the price rises 11 %.
        window.findChild<QPushButton*>(Q("按钮_自动交易"))->click();
        ASSERT_EQ(window.autoTradingButton()->text(), Q("停止交易"));
        ticker.last = "7760";
        huobi.SetTicker("btcusdt", ticker);
        ASSERT_TRUE(ProcessUntil([&] { return huobi.Orders().size() == 1; }));
        huobi.SetBalances({{"usdt", "9999"}, {"btc", "0.000128"}});
        ticker.last = "8620";
        huobi.SetTicker("btcusdt", ticker);
        ASSERT_TRUE(ProcessUntil([&] { return huobi.Orders().size() == 2; }));
        TaskGrid* grid = window.grid();
        ASSERT_TRUE(
            ProcessUntil([&] { return grid->rowCount() == 1 && grid->item(0, 8)->text() == "8620"; }));

        window.findChild<QPushButton*>(Q("按钮_自动交易"))->click();
        EXPECT_EQ(window.autoTradingButton()->text(), Q("自动交易"));
        EXPECT_FALSE(engine.controller().WorkerRunning());

        const auto orders = huobi.Orders();
        ASSERT_EQ(orders.size(), 2u) << "one buy, one sale, nothing twice";
        EXPECT_EQ(orders[0].type, "buy-market");
        EXPECT_EQ(orders[0].amount, "1") << "the task's amount per buy (money, on a market buy)";
        EXPECT_EQ(orders[1].type, "sell-market");
        EXPECT_EQ(orders[1].amount, "0.0001") << "the whole holding, cut to the pair's 4 decimals";
        EXPECT_EQ(huobi.refusal_count(), 0u);
        const TaskRecord task = *Globals().TaskAt(0);
        EXPECT_EQ(task.sccjj, 8620) << "the sale moved the last trade price";
        EXPECT_EQ(task.ymcs, 0) << "a sale resets the buys";

        // The journal window shows both orders.
        std::vector<std::string> journal;
        OnNextModal([&](QWidget* w) {
            ASSERT_NE(w, nullptr);
            auto* list = w->findChild<QTreeWidget*>(Q("超级列表框_交易日志"));
            ProcessUntil([&] { return list->topLevelItemCount() == 2; });
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                journal.push_back(list->topLevelItem(i)->text(1).toStdString() + "/" +
                                  list->topLevelItem(i)->text(4).toStdString());
            w->close();
        });
        window.findChild<QPushButton*>(Q("按钮_下单记录"))->click();
        EXPECT_EQ(journal, (std::vector<std::string>{"火币网/市价买入", "火币网/市价卖出"}));

        window.close();
        EXPECT_TRUE(Globals().TaskDatabase().IsShutDown());
        SetTheMainWindow(nullptr);
    }
    FreeGlobals();
    Services() = ShellServices{};
    platform::SetSecretStore(nullptr);
    exchanges::ResetExchangeState();
}

// The README's walk-through at the demo exchange fake_exchange_server serves, with a flash sell
// after the first buy: the sale (always followed) is filled at its first state read, as a market
// order is on a real exchange, so the box says all was sold, nothing stays in flight, and the task
// trades on: after a further fall it buys again.
TEST(AutoTradingAgainstFakeExchange, TheWalkThroughWithAFlashSellAtTheDemoExchangeSellsAndTradesOn) {
    fakes::FakeBinance binance;
    fakes::ServeDemoAccount(binance);
    fakes::FakeExchangeScope scope;
    scope.Use(binance);

    test_support::TempFolder folder("vantorel-walk-through");
    platform::MutableSettings().data_dir = folder.path();
    test_support::TestSecretStore secrets;
    platform::SetSecretStore(&secrets);
    test_support::LiveUi live;

    InitGlobals();
    ConnectSubsystems();
    {
        MainWindow window;
        SetTheMainWindow(&window);
        ConnectEngine(window);
        window.show();
        window.InitMainWindow();

        // 1. Link the demo account.
        OnNextModal([](QWidget* dialog) {
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QComboBox*>(Q("组合框_交易市场"))->setCurrentText(Q("币安网"));
            dialog->findChild<QLineEdit*>(Q("编辑框_公匙"))->setText(fakes::kDemoAccessKey);
            dialog->findChild<QLineEdit*>(Q("编辑框_私匙"))->setText(fakes::kDemoSecretKey);
            dialog->findChild<QPushButton*>(Q("按钮_关联"))->click();
            dialog->close();
        });
        window.findChild<QPushButton*>(Q("按钮_设置"))->click();
        ASSERT_EQ(Globals().CurrentExchange(), kBinanceName);

        // 2. A task on btc_usdt: "上次成交价" 7000, 100 per buy.
        OnNextModal([](QWidget* dialog) {
            ASSERT_NE(dialog, nullptr);
            auto* pair = dialog->findChild<QLineEdit*>(Q(kPairBoxName));
            pair->setText("btc_usdt");
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(pair, &out);
            auto* last = dialog->findChild<QLineEdit*>(Q(kLastPriceBoxName));
            ASSERT_TRUE(ProcessUntil([&] { return last->text() == "6630.12"; }));
            last->setText("7000");
            dialog->findChild<QLineEdit*>(Q(kBuyAmountBoxName))->setText("100");
            dialog->findChild<QPushButton*>(Q(kOkButtonName))->click();
        });
        window.findChild<QPushButton*>(Q("按钮_区间交易"))->click();
        ASSERT_EQ(Globals().TaskCount(), 1u);

        // 4. "自动交易": a market buy.
        window.findChild<QPushButton*>(Q("按钮_自动交易"))->click();
        ASSERT_EQ(window.autoTradingButton()->text(), Q("停止交易"));
        ASSERT_TRUE(ProcessUntil([&] { return binance.Orders().size() == 1; }));

        // The flash sell: sold at market, its fill read once the feedback delay has passed.
        platform::ClearRecordedMessageBoxes();
        window.findChild<QPushButton*>(Q("按钮_闪电卖出"))->click();
        std::vector<std::string> told;
        for (const auto& call : platform::RecordedMessageBoxes()) told.push_back(call.text);
        EXPECT_EQ(told, std::vector<std::string>{"已全部按市价卖出，记录请查看下单记录！"});
        ASSERT_EQ(binance.Orders().size(), 2u);
        EXPECT_EQ(binance.Orders()[1].type, "MARKET");
        EXPECT_EQ(binance.Orders()[1].side, "SELL");
        EXPECT_TRUE(PendingOrders(Globals().TaskDatabase()).empty()) << "nothing left in flight";

        // The task trades on: 3 % below its last buy it buys again.
        fakes::FakeTicker ticker;
        ticker.last = "6400";
        ticker.open = "500";
        binance.SetTicker("BTCUSDT", ticker);
        ASSERT_TRUE(ProcessUntil([&] { return binance.Orders().size() == 3; }));
        EXPECT_EQ(binance.Orders()[2].side, "BUY");

        window.findChild<QPushButton*>(Q("按钮_自动交易"))->click();
        EXPECT_EQ(window.autoTradingButton()->text(), Q("自动交易"));
        window.close();
        SetTheMainWindow(nullptr);
    }
    FreeGlobals();
    Services() = ShellServices{};
    platform::SetSecretStore(nullptr);
    exchanges::ResetExchangeState();
}

}  // namespace
}  // namespace vantorel
