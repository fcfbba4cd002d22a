// What the user reads in the main window while the linked exchange cannot be asked, on a clock the
// test moves: a refused port, a refused proxy, an unreachable address and a certificate of an
// unknown CA each read differently, in Chinese, in the running task's status cell and the balance
// label's tooltip, also minutes into the back-off, with an end that never lies in the past; the
// price cell shows no price read before. A start that finds a ban kept in data.db (a row 30 days
// ahead, cut to 3 days and written back) tells it with its date in the status bar and the grid,
// and sends nothing.
#include <gtest/gtest.h>

#include <QLabel>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "client/exchanges/balance_monitor.h"
#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_queries.h"
#include "client/exchanges/exchange_routers.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/exchange_time.h"
#include "client/shell/main_window.h"
#include "client/shell/program.h"
#include "client/shell/task_grid.h"
#include "client/store/limit_pause_store.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/managed_thread.h"
#include "platform/settings.h"
#include "tests/fakes/loopback_server.h"
#include "tests/shell/live_ui.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/program_limits_fixture.h"
#include "tests/support/refusing_port.h"
#include "tests/support/task_builder.h"
#include "tests/support/temp_data_folder.h"

namespace vantorel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&local));
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

class ExchangeHoldTest : public ::testing::Test, public fakes::FourFakeExchanges {
protected:
    void SetUp() override {
        exchanges::SetExchangeClock([this] { return Now(); });
        platform::MutableSettings().data_dir = folder.path();
        exchanges::SetHuobiAccountId("K", "100009");
        TaskRecord task = test_support::PriceFallTask(100001, 0.1);
        task.rwxx.dqj = 6400.5;  // the price of the last step before
        Database db;
        ASSERT_TRUE(OpenAndPrepare(db, folder.file("data.db")));
        ASSERT_TRUE(InsertTaskRow(db, task));
        if (kept_row) {
            ASSERT_TRUE(WriteLimitPause(db, *kept_row));
        }
        db.Shutdown();
    }
    void TearDown() override {
        window.reset();
        SetTheMainWindow(nullptr);
        FreeGlobals();
        exchanges::ResetExchangeState();
        exchanges::SetExchangeClock(nullptr);
    }
    // The program's start with `exchange` linked: its limits over data.db, the window, the grid.
    void Start(const char* exchange) {
        InitGlobals();
        Globals().SetAccount({exchange, "K", "S"});
        window = std::make_unique<MainWindow>();
        SetTheMainWindow(window.get());
        window->InitMainWindow();
        ASSERT_TRUE(test_support::ProcessUntil([&] { return window->grid()->rowCount() == 1; }));
    }

    system_clock::time_point Now() const { return start + milliseconds(clock_ms.load()); }
    void Advance(milliseconds by) { clock_ms += by.count(); }

    std::string Cell(int column) const { return window->grid()->item(0, column)->text().toStdString(); }
    QLabel* Label(const char* name) const { return window->findChild<QLabel*>(QString::fromUtf8(name)); }

    // One pass of the balance monitor, its tooltip handed to the label as the program's wiring
    // does; the label's tooltip.
    std::string BalancePassTip() {
        std::string tip;
        std::atomic<bool> told{false};
        platform::ManagedThread thread;
        thread.Start("balance", [&] {
            exchanges::RunBalanceLoop({}, [&](const std::string& text) {
                if (told) return;
                tip = text;
                told = true;
            });
        });
        while (!told) std::this_thread::yield();
        thread.Stop();
        window->SetAvailableAssetsTip(Q(tip));
        return Label("透明标签_可用资产")->toolTip().toStdString();
    }

    system_clock::time_point start = LocalTime(2018, 12, 15, 13, 53, 57);
    std::atomic<int64_t> clock_ms{0};
    std::optional<LimitPauseRow> kept_row;
    test_support::TempFolder folder{"vantorel-exchange-hold"};
    test_support::LiveUi live;
    std::unique_ptr<MainWindow> window;
    const TradingPair pair{"btc", "usdt"};
};

// The four causes against local listeners and closed ports: the first read says why; every read
// after it, for minutes, is turned away with the same cause and the back-off's end; the status
// cell and the tooltip say it in Chinese, differently for each cause; between tries no end is shown.
TEST_F(ExchangeHoldTest, EachConnectionFailureReadsInItsOwnWordsMinutesIntoTheBackOff) {
    Start(kHuobiName);
    const test_support::RefusingPort refusing;
    fakes::LoopbackServer unknown_ca(fakes::Tls::kUnknownCa);
    struct Case {
        const char* name;
        const char* exchange;
        std::function<void()> arrange;
        const char* words;
    };
    const Case cases[] = {
        {"the exchange's port refuses", kHuobiName,
         [&] { platform::MutableSettings().huobi_host = refusing.address(); }, "连接被拒绝"},
        {"the proxy's port refuses", kBinanceName,
         [&] { platform::MutableSettings().binance_proxy = refusing.address(); }, "代理服务器拒绝连接"},
        {"no route to the address", kHuobiName,
         [&] { platform::MutableSettings().huobi_host = test_support::kUnroutableAddress; }, "网络不可达"},
        {"a certificate of an unknown CA", kHuobiName,
         [&] { platform::MutableSettings().huobi_host = unknown_ca.host(); }, "证书验证失败"},
    };
    std::set<std::string> cells, tips;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeExchangeScope restore(0);
        restore.Use(huobi);
        restore.Use(binance);
        // Each cause on limits of its own, as after a start.
        const fakes::ProgramLimits limits;
        Globals().SetAccount({c.exchange, "K", "S"});
        c.arrange();
        const std::string cause = "无法连接到交易所（" + std::string(c.words) + "）";

        // Minutes of failures: each read once its try is due tries the connection again.
        for (int read = 0; read < 8; ++read) {
            if (read > 0) Advance(seconds(61));
            EXPECT_FALSE(exchanges::ReadTickerPrice(exchanges::LinkedAccount(), pair).readable());
        }
        // Within the last back-off (60 s): the read is turned away with the cause and its end.
        Advance(seconds(11));
        const std::string turned_away =
            exchanges::ReadTickerPrice(exchanges::LinkedAccount(), pair).price.failure;
        EXPECT_TRUE(turned_away.starts_with(cause + exchanges::kUnreachablePauseEnd)) << turned_away;
        window->grid()->RefreshTaskGrid();
        EXPECT_EQ(Cell(kGridStatusColumn), turned_away);
        EXPECT_EQ(Cell(kGridPriceColumn), "") << "the price read before is not the current one";
        const std::string tip = BalancePassTip();
        const std::string host = c.exchange == std::string(kBinanceName)
                                     ? platform::GetSettings().binance_host
                                     : platform::GetSettings().huobi_host;
        EXPECT_TRUE(tip.starts_with("最近一次请求失败：" + host + ": " + c.words + "（")) << tip;
        cells.insert(Cell(kGridStatusColumn).substr(0, cause.size()));
        tips.insert(tip.substr(tip.find(": ")));

        // Its try is due: the cell tells the cause without an end, never one already past.
        Advance(seconds(49));
        window->grid()->RefreshTaskGrid();
        EXPECT_EQ(Cell(kGridStatusColumn), cause);
        EXPECT_EQ(Cell(kGridPriceColumn), "");
    }
    EXPECT_EQ(cells.size(), 4u);
    EXPECT_EQ(tips.size(), 4u);
    EXPECT_EQ(unknown_ca.request_count(), 0u);

    // Once the exchange answers, the task shows its own status and price again.
    fakes::FakeExchangeScope back(0);
    back.Use(huobi);
    fakes::ServeBtcUsdtAfterAFall(huobi, fakes::kBtcUsdtTerms[0]);
    const fakes::ProgramLimits limits;
    Globals().SetAccount({kHuobiName, "K", "S"});
    ASSERT_TRUE(exchanges::ReadTickerPrice(exchanges::LinkedAccount(), pair).readable());
    window->grid()->RefreshTaskGrid();
    EXPECT_EQ(Cell(kGridPriceColumn), "6400.5");
    EXPECT_EQ(Cell(kGridStatusColumn), Globals().TaskList().at(0).rwxx.hl_ftzt);
}

// A hold whose end is shown refreshes the grid itself once that end has passed, with no pass of the
// worker to do it.
TEST_F(ExchangeHoldTest, TheGridTellsAnEndOnlyUntilItPasses) {
    Start(kHuobiName);
    const test_support::RefusingPort refusing;
    fakes::FakeExchangeScope restore(0);
    restore.Use(huobi);
    platform::MutableSettings().huobi_host = refusing.address();
    EXPECT_FALSE(exchanges::ReadTickerPrice(exchanges::LinkedAccount(), pair).readable());
    window->grid()->RefreshTaskGrid();
    EXPECT_EQ(Cell(kGridStatusColumn), "无法连接到交易所（连接被拒绝），暂停至13:53:58");
    Advance(seconds(1));
    // The grid's own refresh (in a second of real time; waited for as an event, not timed).
    EXPECT_TRUE(test_support::ProcessUntil([&] {
        return Cell(kGridStatusColumn) == "无法连接到交易所（连接被拒绝）";
    })) << Cell(kGridStatusColumn);
}

// A data.db whose ban of Binance ends 30 days ahead: the start cuts it to 3 days from now and
// writes that back, tells it once across the status bar with its date, the running task's row says
// it and shows no price, and no request leaves. Once it ends the row shows the task again.
class KeptBanTest : public ExchangeHoldTest {
protected:
    void SetUp() override {
        kept_row = LimitPauseRow{
            kBinanceName, "",
            std::chrono::duration_cast<milliseconds>((start + std::chrono::hours(24 * 30)).time_since_epoch())
                .count(),
            true};
        ExchangeHoldTest::SetUp();
    }
};

TEST_F(KeptBanTest, AStartTellsAKeptBanWithItsDateAndSendsNothing) {
    const std::string ban = "交易所已封禁本机IP至12月18日13:53:57";
    Start(kBinanceName);
    QLabel* notice = Label("状态条1_暂停");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text().toStdString(), std::string(kBinanceName) + "：" + ban);
    EXPECT_EQ(Cell(kGridStatusColumn), ban);
    EXPECT_EQ(Cell(kGridPriceColumn), "");
    const auto rows = ReadLimitPauses(Globals().TaskDatabase(), kBinanceName);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<LimitPauseRow>{{kBinanceName, "",
                                                  std::chrono::duration_cast<milliseconds>(
                                                      (start + std::chrono::hours(72)).time_since_epoch())
                                                      .count(),
                                                  true}}));
    EXPECT_EQ(exchanges::ReadTickerPrice(exchanges::LinkedAccount(), pair).price.failure, ban);
    EXPECT_EQ(binance.request_count(), 0u);

    Advance(std::chrono::hours(72));
    window->grid()->RefreshTaskGrid();
    EXPECT_EQ(Cell(kGridPriceColumn), "6400.5");
    EXPECT_EQ(Cell(kGridStatusColumn), Globals().TaskList().at(0).rwxx.hl_ftzt);
}

}  // namespace
}  // namespace vantorel
