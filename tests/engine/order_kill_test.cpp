// A client killed at any moment of an order's life never places that order again after a restart.
//
// Each case starts the test client (order_kill_driver: the client's start and the engine's live
// path) on a data folder with one task whose price has fallen far enough to buy, against the four
// fake exchanges of this process. The client is killed (SIGKILL) at one point of the order's life,
// by itself or, while the fake holds its answer to a booked order, by this test; then it is
// started again at the same price, and once more (a pass asks about the orders an earlier one left
// in flight). Afterwards: the fake's book holds at most the one order of that
// step, the journal has a row for every booked order (its outcome, or "未知" with a note to check
// at the exchange), nothing is left in flight, the task counts the order once, and data.db passes
// its integrity check. Further cases: a power cut after the order left, an order in flight across
// restarts (asked about again, never sent again), a kill inside the feedback wait of an order the
// exchange then cancels, a kill before a sale's dust decision (decided after the restart), a kill
// before a pass's end (no decided change of a task lost), and a kill or a power cut at the commit
// of a refusal's or an unfilled ending's rows or of the pause it starts (both or neither on record).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "client/store/journal_store.h"
#include "client/store/order_pause_store.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_store.h"
#include "platform/settings.h"
#include "tests/support/fake_exchanges_fixture.h"
#include "tests/support/power_cut_vfs.h"
#include "tests/support/stored_task.h"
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
    // The accepted id rides with the answer's commit: before it, the order is on its way; after it,
    // it is followed with its id.
    {"InsideTheCommitOfItsAnswer", "outcome-commit", 1, 1, "未知", "订单已发出，程序在得到结果前中断"},
    {"InsideTheFeedbackWait", "feedback-wait", 1, 1, "完全成交", "第1次买入，买入量为0.1234,当前价格："},
    {"NotKilled", "none", 1, 1, "完全成交", "第1次买入，买入量为0.1234,当前价格："},
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

using Case = std::tuple<fakes::BtcUsdtTerms, KillCase>;

// Starts the driver on `folder` trading on `exchange` with `kill`; `meanwhile` runs while it runs.
// Its wait status. With `images`, it keeps what a power cut would leave of its files.
int RunKillDriver(const std::string& folder, const char* exchange, const std::string& kill,
                  const std::function<void(pid_t)>& meanwhile = {}, bool images = false) {
    const platform::Settings& s = platform::GetSettings();
    std::vector<std::string> args = {ORDER_KILL_DRIVER,
                                     "--data=" + folder,
                                     "--exchange=" + std::string(exchange),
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

// A data folder with the task of every case: waiting to buy 0.1234 after a fall to 6500.1234.
void MakeDataFolder(const vantorel::test_support::TempFolder& folder) {
    ASSERT_FALSE(folder.path().empty());
    vantorel::Database db;
    ASSERT_TRUE(vantorel::OpenAndPrepare(db, folder.file("data.db")));
    ASSERT_TRUE(vantorel::InsertTaskRow(db, vantorel::test_support::PriceFallTask(100001, 0.1234)));
    db.Shutdown();
}

class OrderKillTest : public ::testing::TestWithParam<Case>, public fakes::FourFakeExchanges {
protected:
    void SetUp() override {
        fakes::ServeBtcUsdtAfterAFall(Fake(std::get<0>(GetParam()).exchange), std::get<0>(GetParam()));
        MakeDataFolder(folder);
    }

    int RunClient(const std::string& kill, const std::function<void(pid_t)>& meanwhile = {},
                  bool images = false) {
        return RunKillDriver(folder.path(), std::get<0>(GetParam()).exchange, kill, meanwhile, images);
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

    // The user starts the client again; the price has not moved. Its pass, and the next.
    for (int pass = 0; pass < 2; ++pass) {
        const int restarted = RunClient("none");
        ASSERT_TRUE(WIFEXITED(restarted) && WEXITSTATUS(restarted) == 0) << restarted;
    }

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

// Names a case by its exchange only.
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

// The same client at other moments of an order's life and of a pass: an order left in flight across
// restarts, a kill inside the holding read after a sale, a kill before the pass's quiet rows are
// written. The kill case of the parameter is not used.
class OrderLifeKillTest : public OrderKillTest {
protected:
    // Replaces the task of SetUp.
    void StoreTask(const vantorel::TaskRecord& task) {
        vantorel::Database db;
        ASSERT_TRUE(db.Open(folder.file("data.db")));
        ASSERT_TRUE(vantorel::UpdateTaskRow(db, task));
    }
    struct Stored {
        std::vector<vantorel::JournalEntry> journal;
        std::vector<vantorel::PendingOrder> pending;
        std::optional<vantorel::TaskRecord> task;
    };
    Stored Read() {
        vantorel::Database db;
        EXPECT_TRUE(db.Open(folder.file("data.db")));
        return {vantorel::SelectJournalRows(db).rows, vantorel::PendingOrders(db),
                vantorel::test_support::StoredTask(db, 100001)};
    }
};

TEST_P(OrderLifeKillTest, AnOrderInFlightAcrossRestartsIsAskedAgainAndNeverSentAgain) {
    const fakes::BtcUsdtTerms& exchange = std::get<0>(GetParam());
    fakes::FakeExchange& fake = Fake(exchange.exchange);
    ASSERT_TRUE(fake.SetNewOrderLife(fakes::FakeOrderLife::OpenThenFilled(1)));

    // The order goes in flight with its id; no one waits for it in the pass.
    const int first = RunClient("none");
    ASSERT_TRUE(WIFEXITED(first) && WEXITSTATUS(first) == 0) << first;
    ASSERT_EQ(fake.Orders().size(), 1u);
    EXPECT_EQ(fake.request_count(OrderStateEndpoint(exchange.exchange)), 0u);
    const std::string id = fake.Orders()[0].id;
    Stored stored = Read();
    ASSERT_EQ(stored.pending.size(), 1u);
    EXPECT_EQ(stored.pending[0].orderId, id);
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_NE(stored.journal[0].row.content.find("订单号：" + id), std::string::npos) << "the row names it";
    ASSERT_TRUE(stored.task);
    EXPECT_EQ(stored.task->ymcs, 0);

    // Started again at the same price: asked about, still open, nothing sent; killed after it.
    const int killed = RunClient("in-flight");
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    EXPECT_EQ(fake.request_count(OrderEndpoint(exchange.exchange)), 1u);
    stored = Read();
    EXPECT_EQ(stored.pending.size(), 1u);
    EXPECT_EQ(stored.task->ymcs, 0);

    // And again: it filled meanwhile.
    const int third = RunClient("none");
    ASSERT_TRUE(WIFEXITED(third) && WEXITSTATUS(third) == 0) << third;
    EXPECT_EQ(fake.Orders().size(), 1u);
    EXPECT_EQ(fake.request_count(OrderEndpoint(exchange.exchange)), 1u);
    EXPECT_EQ(fake.request_count(OrderStateEndpoint(exchange.exchange)), 2u) << "once per pass";
    stored = Read();
    EXPECT_TRUE(stored.pending.empty());
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_EQ(stored.journal[0].row.status, "完全成交");
    EXPECT_NE(stored.journal[0].row.content.find("（订单号：" + id + "）"), std::string::npos);
    EXPECT_EQ(stored.task->ymcs, 1) << "counted once";
    EXPECT_EQ(stored.task->sccjj, 6500.1234);
}

// Killed inside the feedback wait (the id on record, not yet asked about); the user cancels the limit
// order at the exchange meanwhile. The restart reads the cancel: the task as before the order, its
// buys paused, nothing sent again in that pass.
TEST_P(OrderLifeKillTest, AKillInsideTheFeedbackWaitThenACancelLeavesTheTaskAsBeforeAndPaused) {
    const fakes::BtcUsdtTerms& exchange = std::get<0>(GetParam());
    fakes::FakeExchange& fake = Fake(exchange.exchange);
    ASSERT_TRUE(fake.SetNewOrderLife(fakes::FakeOrderLife::OpenThenFilled(100)));

    const int killed = RunClient("feedback-wait");
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    ASSERT_EQ(fake.Orders().size(), 1u);
    const std::string id = fake.Orders()[0].id;
    Stored stored = Read();
    ASSERT_EQ(stored.pending.size(), 1u);
    EXPECT_EQ(stored.pending[0].orderId, id) << "its id on record at once";
    ASSERT_TRUE(fake.CancelAtExchange(id));

    const int restarted = RunClient("none");
    ASSERT_TRUE(WIFEXITED(restarted) && WEXITSTATUS(restarted) == 0) << restarted;
    EXPECT_EQ(fake.request_count(OrderEndpoint(exchange.exchange)), 1u) << "paused, not sent again";
    stored = Read();
    EXPECT_TRUE(stored.pending.empty());
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_EQ(stored.journal[0].row.status, "未成交");
    EXPECT_NE(stored.journal[0].row.content.find("交易所已结束订单（订单号：" + id + "），未成交任何数量"),
              std::string::npos)
        << stored.journal[0].row.content;
    ASSERT_TRUE(stored.task);
    EXPECT_EQ(stored.task->ymcs, 0) << "as before the order";
    EXPECT_EQ(stored.task->sccjj, 7000);
}

// A fixed-amount market sale read filled; the client dies before its dust decision, which the
// outcome's commit left owed: the restart's step reads the holding (nothing left) and resets the buys.
TEST_P(OrderLifeKillTest, AKillBeforeTheDustDecisionLeavesItOwedAndTheRestartMakesIt) {
    const fakes::BtcUsdtTerms& exchange = std::get<0>(GetParam());
    fakes::FakeExchange& fake = Fake(exchange.exchange);
    // A fixed-amount market sale of 0.1 after a rise from 6000.
    vantorel::TaskRecord sale = vantorel::test_support::PriceFallTask(100001, 0.1);
    sale.sccjj = sale.zgwj = sale.zdwj = 6000;
    sale.mcmc = 0.1;
    sale.ymcs = 2;
    StoreTask(sale);

    const int placed = RunClient("none");  // in flight
    ASSERT_TRUE(WIFEXITED(placed) && WEXITSTATUS(placed) == 0) << placed;
    ASSERT_EQ(fake.Orders().size(), 1u);
    const int killed = RunClient("dust-read");  // read filled, killed at the next holding read
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    Stored stored = Read();
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_EQ(stored.journal[0].row.status, "完全成交") << "the outcome was on record before the read";
    ASSERT_EQ(stored.pending.size(), 1u);
    EXPECT_TRUE(stored.pending[0].DustOwed());
    EXPECT_EQ(stored.task->ymcs, 2);

    fake.SetBalances({{exchange.coin, "0"}, {exchange.quote, "10000"}});
    const int restarted = RunClient("none");
    ASSERT_TRUE(WIFEXITED(restarted) && WEXITSTATUS(restarted) == 0) << restarted;
    EXPECT_EQ(fake.Orders().size(), 1u);
    stored = Read();
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_EQ(stored.journal[0].row.status, "完全成交");
    EXPECT_EQ(stored.journal[0].row.attribute, "市价卖出");
    EXPECT_TRUE(stored.pending.empty());
    ASSERT_TRUE(stored.task);
    EXPECT_EQ(stored.task->sccjj, 6500.1234);
    EXPECT_EQ(stored.task->sccjl, 0.1);
    EXPECT_EQ(stored.task->ymcs, 0) << "the dust reset the buys";
}

TEST_P(OrderLifeKillTest, ACrashBeforeThePassEndsNeverLosesACrossedFlag) {
    const fakes::BtcUsdtTerms& exchange = std::get<0>(GetParam());
    fakes::FakeExchange& fake = Fake(exchange.exchange);
    // Above its range before (flag up); now back inside at 6500.1234; set to clear its holding.
    vantorel::TaskRecord task = vantorel::test_support::PriceFallTask(100001, 0.1);
    task.qjsx = {7000, 1};
    task.sccjj = task.zgwj = task.zdwj = 6500;
    task.cxcz = 1;
    StoreTask(task);

    const int killed = RunClient("pass-end");
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    EXPECT_TRUE(fake.Orders().empty());
    ASSERT_TRUE(Read().task);
    EXPECT_EQ(Read().task->qjsx.crossed, 0) << "the cleared flag was written with its step";

    // Restarted above the bound: the holding is cleared.
    fake.SetTicker(exchange.symbol, fakes::FakeTicker{.last = "7100"});
    const int restarted = RunClient("none");
    ASSERT_TRUE(WIFEXITED(restarted) && WEXITSTATUS(restarted) == 0) << restarted;
    const auto orders = fake.Orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].amount, "0.5");
    const Stored stored = Read();
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_EQ(stored.journal[0].row.attribute, "区间超限");
    EXPECT_EQ(stored.task->qjsx.crossed, 1);
}

INSTANTIATE_TEST_SUITE_P(Restarts, OrderLifeKillTest,
                         ::testing::Combine(::testing::ValuesIn(fakes::kBtcUsdtTerms),
                                            ::testing::Values(kKills[6])),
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

// --- The pause after a refusal or an unfilled ending, and the record of it ---------------------

// Where the client dies: inside the commit of the rows of a refusal or of an ending with nothing
// filled (journal, task, in-flight record), or inside the commit of the pause it starts; each also
// with a power cut after it (the disk keeps only what was synced). As the client was written before,
// these were two commits in one order for a refusal (rows, then pause) and in the other for an
// ending (pause, then rows); they are one now.
struct PauseKill {
    const char* name;
    const char* kill;
    bool powerCut;
};
void PrintTo(const PauseKill& c, std::ostream* os) { *os << c.name; }

const PauseKill kPauseKills[] = {
    {"NotKilled", "none", false},
    {"InsideTheRowsCommit", "outcome-commit", false},
    {"InsideThePausesCommit", "pause-commit", false},
    {"PowerCutAtTheRowsCommit", "outcome-commit", true},
    {"PowerCutAtThePausesCommit", "pause-commit", true},
};

using PauseCase = std::tuple<fakes::BtcUsdtTerms, PauseKill>;

class PauseKillTest : public ::testing::TestWithParam<PauseCase>, public fakes::FourFakeExchanges {
protected:
    void SetUp() override {
        fakes::ServeBtcUsdtAfterAFall(fake(), terms());
        MakeDataFolder(folder);
    }
    const fakes::BtcUsdtTerms& terms() const { return std::get<0>(GetParam()); }
    const PauseKill& point() const { return std::get<1>(GetParam()); }
    fakes::FakeExchange& fake() { return Fake(terms().exchange); }
    size_t OrdersSent() { return fake().request_count(OrderEndpoint(terms().exchange)); }

    // A run of the client, killed at the case's point (with its power cut) unless `plain`.
    void Run(bool plain) {
        const bool killed = !plain && std::string(point().kill) != "none";
        const int status = RunKillDriver(folder.path(), terms().exchange, plain ? "none" : point().kill, {},
                                         killed && point().powerCut);
        if (!killed) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            return;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the client was not killed: " << status;
        if (point().powerCut) vantorel::test_support::SimulatePowerCut(folder.path());
    }

    struct Stored {
        std::vector<vantorel::JournalEntry> journal;
        std::vector<vantorel::PendingOrder> pending;
        std::vector<vantorel::OrderPauseRow> pauses;
        std::optional<vantorel::TaskRecord> task;
    };
    Stored Read() {
        vantorel::Database db;
        EXPECT_TRUE(db.Open(folder.file("data.db")));
        return {vantorel::SelectJournalRows(db).rows, vantorel::PendingOrders(db),
                vantorel::ReadOrderPauses(db).value_or(std::vector<vantorel::OrderPauseRow>{}),
                vantorel::test_support::StoredTask(db, 100001)};
    }

    vantorel::test_support::TempFolder folder{"vantorel-pause-kill"};
};

// The buy is refused for want of money, and the client dies at the point; it is started again twice
// at the same price. A refusal on record has its pause on record: the buy is not sent again within
// it. One killed before both is an order whose outcome nobody learnt: counted, never sent again.
TEST_P(PauseKillTest, ARefusalIsNeverOnRecordWithoutItsPause) {
    fake().SetBalances({{terms().coin, "0.5"}, {terms().quote, "0"}});
    fake().SetCheckFunds(true);
    Run(false);
    ASSERT_EQ(OrdersSent(), 1u);
    for (int restart = 0; restart < 2; ++restart) Run(true);

    EXPECT_EQ(OrdersSent(), 1u) << "not sent again within its pause";
    const Stored stored = Read();
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_TRUE(stored.pending.empty());
    ASSERT_TRUE(stored.task);
    if (stored.journal[0].row.status == "未知") {
        EXPECT_NE(stored.journal[0].row.content.find("程序在得到结果前中断"), std::string::npos)
            << stored.journal[0].row.content;
        EXPECT_TRUE(stored.pauses.empty()) << "no pause without its refusal";
        EXPECT_EQ(stored.task->ymcs, 1);
    } else {
        ASSERT_EQ(stored.pauses.size(), 1u) << "the refusal's pause with it";
        EXPECT_EQ(stored.pauses[0].side, "buy");
        EXPECT_EQ(stored.pauses[0].refusals, 1);
        EXPECT_EQ(stored.task->ymcs, 0);
    }
}

// The buy is accepted and goes in flight; the next start reads it cancelled with nothing filled and
// dies at the point; the client is started again twice. The ending, read again where it was not on
// record, is counted once and pauses the buys once: 1 minute, as its row says.
TEST_P(PauseKillTest, AnEndingReadAgainAfterARestartPausesOnce) {
    ASSERT_TRUE(fake().SetNewOrderLife(fakes::FakeOrderLife::OpenThenCancelled(0)));
    Run(true);  // in flight
    ASSERT_EQ(OrdersSent(), 1u);
    ASSERT_EQ(Read().pending.size(), 1u);
    Run(false);  // read cancelled
    for (int restart = 0; restart < 2; ++restart) Run(true);

    EXPECT_EQ(OrdersSent(), 1u) << "not sent again within the pause";
    const Stored stored = Read();
    EXPECT_TRUE(stored.pending.empty());
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_EQ(stored.journal[0].row.status, "未成交");
    const std::string& content = stored.journal[0].row.content;
    EXPECT_EQ(content.substr(content.size() - std::string("买入暂停1分钟").size()), "买入暂停1分钟")
        << content;
    ASSERT_EQ(stored.pauses.size(), 1u);
    EXPECT_EQ(stored.pauses[0].side, "buy");
    EXPECT_EQ(stored.pauses[0].refusals, 1) << "paused once";
    ASSERT_TRUE(stored.task);
    EXPECT_EQ(stored.task->ymcs, 0) << "as before the order";
}

std::string PauseCaseName(const ::testing::TestParamInfo<PauseCase>& info) {
    static const char* kNames[] = {"Huobi", "Binance", "Fcoin", "Okex"};
    size_t index = 0;
    while (fakes::kBtcUsdtTerms[index].exchange != std::get<0>(info.param).exchange) ++index;
    return std::string(kNames[index]) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(PausePoints, PauseKillTest,
                         ::testing::Combine(::testing::ValuesIn(fakes::kBtcUsdtTerms),
                                            ::testing::ValuesIn(kPauseKills)),
                         PauseCaseName);

}  // namespace
