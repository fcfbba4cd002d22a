// A client killed at any moment of an order's life never places that order again after a restart.
//
// Each case starts the test client (order_kill_driver: the client's start and the engine's live
// path) on a data folder with one task whose price has fallen far enough to buy, against the four
// fake exchanges of this process. The client is killed (SIGKILL) at one point of the order's life,
// by itself or, while the fake holds its answer to a booked order, by this test; then it is
// started again at the same price. Afterwards: the fake's book holds at most the one order of that
// step, the journal has a row for every booked order (its outcome, or "未知" with a note to check
// at the exchange), nothing is left in flight, the task counts the order once, and data.db passes
// its integrity check.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "client/store/journal_store.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_store.h"
#include "platform/settings.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/power_cut_vfs.h"
#include "tests/support/task_builder.h"
#include "tests/support/temp_data_folder.h"

extern char** environ;

namespace {

struct KillCase {
    const char* name;
    const char* kill;         // the driver's kill point; "" when this test kills it
    size_t bookedAtKill;      // orders in the fake's book when the client died
    size_t bookedAtEnd;       // ... after the restart at the same price
    const char* status;       // the journal row's status at the end
    const char* contentNote;  // what the row's content says
};

const KillCase kKills[] = {
    {"InsideTheCommitOfItsRecord", "sent-commit", 0, 1, "完全成交", "第1次买入，买入量为0.1234,当前价格："},
    {"OnRecordNotYetSent", "before-send", 0, 0, "未知", "订单已发出，程序在得到结果前中断"},
    {"WhileTheExchangeHoldsItsAnswer", "", 1, 1, "未知", "订单已发出，程序在得到结果前中断"},
    {"BetweenTheAnswerAndTheRows", "after-answer", 1, 1, "未知", "订单已发出，程序在得到结果前中断"},
    {"WhileItsFillIsAskedFor", "in-confirmation", 1, 1, "未知", "程序在确认成交前中断"},
    {"InsideTheCommitOfItsOutcome", "outcome-commit", 1, 1, "未知", "程序在确认成交前中断"},
    {"NotKilled", "none", 1, 1, "完全成交", "第1次买入，买入量为0.1234,当前价格："},
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

using Case = std::tuple<fakes::BtcUsdtTerms, KillCase>;

class OrderKillTest : public ::testing::TestWithParam<Case>, public fakes::FourFakeExchanges {
protected:
    void SetUp() override {
        fakes::ServeBtcUsdtAfterAFall(Fake(std::get<0>(GetParam()).exchange), std::get<0>(GetParam()));
        ASSERT_FALSE(folder.path().empty());
        vantorel::Database db;
        ASSERT_TRUE(vantorel::OpenAndPrepare(db, folder.file("data.db")));
        ASSERT_TRUE(vantorel::InsertTaskRow(db, vantorel::test_support::PriceFallTask(100001, 0.1234)));
        db.Shutdown();
    }

    // Starts the driver with `kill`; `meanwhile` runs while it runs. Its wait status. With
    // `images`, it keeps what a power cut would leave of its files.
    int RunClient(const std::string& kill, const std::function<void(pid_t)>& meanwhile = {},
                  bool images = false) {
        const platform::Settings& s = platform::GetSettings();
        std::vector<std::string> args = {ORDER_KILL_DRIVER,
                                         "--data=" + folder.path(),
                                         "--exchange=" + std::string(std::get<0>(GetParam()).exchange),
                                         "--kill=" + kill,
                                         "--huobi=" + s.huobi_host,
                                         "--binance=" + s.binance_host,
                                         "--binance-web=" + s.binance_web_host,
                                         "--binance-proxy=" + s.binance_proxy,
                                         "--fcoin=" + s.fcoin_host,
                                         "--okex=" + s.okex_host,
                                         "--ca=" + s.ca_file,
                                         std::string("--power-cut-images=") + (images ? "1" : "0")};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        if (meanwhile) meanwhile(child);
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }

    vantorel::test_support::TempFolder folder{"vantorel-kill"};
};

TEST_P(OrderKillTest, ARestartAfterTheKillNeverPlacesTheOrderAgain) {
    const fakes::BtcUsdtTerms& exchange = std::get<0>(GetParam());
    const KillCase& c = std::get<1>(GetParam());
    fakes::FakeExchange& fake = Fake(exchange.exchange);
    const std::string order_endpoint = OrderEndpoint(exchange.exchange);

    int status = 0;
    if (*c.kill) {
        status = RunClient(c.kill);
    } else {
        // The fake books the order, then holds its answer: the client dies waiting for it.
        fake.QueueFault(order_endpoint, fakes::FaultStep::Delay(5000));
        status = RunClient("none", [&](pid_t child) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (fake.Orders().empty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            kill(child, SIGKILL);
        });
    }
    if (std::string(c.kill) == "none") {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the client was not killed: " << status;
    }
    ASSERT_EQ(fake.Orders().size(), c.bookedAtKill);

    // The user starts the client again; the price has not moved.
    const int restarted = RunClient("none");
    ASSERT_TRUE(WIFEXITED(restarted) && WEXITSTATUS(restarted) == 0) << restarted;

    const auto orders = fake.Orders();
    EXPECT_EQ(orders.size(), c.bookedAtEnd) << "at most the one order of that step";
    EXPECT_EQ(fake.request_count(order_endpoint), c.bookedAtEnd);
    vantorel::Database db;
    ASSERT_TRUE(db.Open(folder.file("data.db")));
    vantorel::Recordset check = db.Query("PRAGMA integrity_check");
    ASSERT_TRUE(check.RewindAndCount());
    check.NextRow();
    EXPECT_EQ(check.FieldAt(0), "ok");
    const auto journal = vantorel::SelectJournalRows(db).rows;
    ASSERT_EQ(journal.size(), 1u) << "one row for the step's order";
    EXPECT_EQ(journal[0].row.attribute, "限价买入");
    EXPECT_EQ(journal[0].row.status, c.status);
    EXPECT_NE(journal[0].row.content.find(c.contentNote), std::string::npos) << journal[0].row.content;
    if (std::string(c.kill) == "in-confirmation" || std::string(c.kill) == "outcome-commit") {
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_NE(journal[0].row.content.find("订单号：" + orders[0].id), std::string::npos)
            << "the row names the order to look for";
    }
    EXPECT_TRUE(vantorel::PendingOrders(db).empty()) << "nothing is left in flight";
    auto task = vantorel::QueryTable(db, "SELECT ymcs, sccjj FROM Task WHERE rwid = '100001'");
    ASSERT_TRUE(task);
    task->NextRow();
    EXPECT_EQ(task->FieldText("ymcs"), "1") << "the order is counted once";
    EXPECT_EQ(task->FieldText("sccjj"), "6500.1234");
}

// A power cut right after the order left: the disk keeps only what was synced, and the restarted
// client must still find the order on record. (A kill cannot show this: the commit's bytes reach
// the file system before the process dies, synced or not.)
class PowerCutTest : public OrderKillTest {};

TEST_P(PowerCutTest, TheOrderIsOnTheDiskBeforeItLeavesSoAPowerCutNeverRepeatsIt) {
    const fakes::BtcUsdtTerms& exchange = std::get<0>(GetParam());
    fakes::FakeExchange& fake = Fake(exchange.exchange);

    // The driver ends with 3 instead of sending when the record is not all on the disk.
    const int status = RunClient("after-answer", {}, true);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the order was about to leave before its record was synced: " << status;
    ASSERT_EQ(fake.Orders().size(), 1u);

    vantorel::test_support::SimulatePowerCut(folder.path());
    const int restarted = RunClient("none");
    ASSERT_TRUE(WIFEXITED(restarted) && WEXITSTATUS(restarted) == 0) << restarted;

    EXPECT_EQ(fake.Orders().size(), 1u) << "the order is not placed again";
    vantorel::Database db;
    ASSERT_TRUE(db.Open(folder.file("data.db")));
    const auto journal = vantorel::SelectJournalRows(db).rows;
    ASSERT_EQ(journal.size(), 1u) << "the order kept its row";
    EXPECT_EQ(journal[0].row.status, "未知");
    auto task = vantorel::QueryTable(db, "SELECT ymcs FROM Task WHERE rwid = '100001'");
    ASSERT_TRUE(task);
    task->NextRow();
    EXPECT_EQ(task->FieldText("ymcs"), "1") << "the order is counted once";
}

std::string PowerCutCaseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* kNames[] = {"Huobi", "Binance", "Fcoin", "Okex"};
    size_t index = 0;
    while (fakes::kBtcUsdtTerms[index].exchange != std::get<0>(info.param).exchange) ++index;
    return kNames[index];
}

INSTANTIATE_TEST_SUITE_P(AfterTheAnswer, PowerCutTest,
                         ::testing::Combine(::testing::ValuesIn(fakes::kBtcUsdtTerms),
                                            ::testing::Values(kKills[3])),
                         PowerCutCaseName);

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* kNames[] = {"Huobi", "Binance", "Fcoin", "Okex"};
    const fakes::BtcUsdtTerms& exchange = std::get<0>(info.param);
    size_t index = 0;
    while (fakes::kBtcUsdtTerms[index].exchange != exchange.exchange) ++index;
    return std::string(kNames[index]) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(KillPoints, OrderKillTest,
                         ::testing::Combine(::testing::ValuesIn(fakes::kBtcUsdtTerms),
                                            ::testing::ValuesIn(kKills)),
                         CaseName);

}  // namespace
