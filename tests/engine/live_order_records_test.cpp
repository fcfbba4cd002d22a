// The records of orders on a real data.db: an order on record before it leaves, in flight with its
// id, and its outcome in its place; a start that settles what a previous run left on its way and
// keeps what it left in flight for the engine to ask about (also on a data.db of an older client);
// and records that cannot be written: nothing sent, rows kept and told once, written later.
#include "client/engine/live_order_records.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/store/journal_store.h"
#include "client/store/order_pause_store.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_store.h"
#include "order_sequences.h"
#include "platform/message_box.h"
#include "step_fixture.h"
#include "tests/support/stored_task.h"
#include "tests/support/task_builder.h"
#include "tests/support/temp_data_folder.h"

namespace {

using vantorel::TaskRecord;
using vantorel::test_support::OpenDatabase;
using vantorel::test_support::SimpleTask;
using vantorel::test_support::TempDataFolder;

// A buy of task 1 on record as it leaves: the task row counts it.
engine::SentOrder Sent(const TaskRecord& task) {
    engine::SentOrder sent;
    sent.row = {.market = "火币网",
                .currency = "btc_usdt",
                .object = "区间交易",
                .attribute = "市价买入",
                .content = "第1次买入，订单已发出，等待交易所应答",
                .status = "未知"};
    sent.order.rwid = task.rwxx.rwid;
    sent.order.market = "火币网";
    sent.order.pair = {"btc", "usdt"};
    sent.order.orderType = "buy-market";
    sent.order.amount = "1";
    sent.order.effect = "buy;1;7.2;0;0";
    sent.order.interruptedContent =
        "第1次买入，订单已发出，程序在得到结果前中断，订单状态未知，请到交易所核实！";
    sent.task = task;
    sent.task->ymcs += 1;
    return sent;
}

// The order of `ticket` in flight as the exchange accepted it with id "81".
vantorel::PendingOrder InFlight(const engine::SentOrder& sent, int64_t ticket) {
    vantorel::PendingOrder order = sent.order;
    order.key = order.journalId = ticket;
    order.orderId = "81";
    order.filledContent = "第1次买入（订单号：81）";
    order.unfilledContent = "第1次买入，交易所已结束订单（订单号：81），未完全成交";
    return order;
}

struct Stored {
    std::vector<vantorel::JournalEntry> journal;
    std::vector<vantorel::PendingOrder> pending;
    std::optional<TaskRecord> task;  // task 1 as its row reads
};

Stored Read(vantorel::Database& db) {
    Stored stored;
    stored.journal = vantorel::SelectJournalRows(db).rows;
    stored.pending = vantorel::PendingOrders(db);
    stored.task = vantorel::test_support::StoredTask(db, 1);
    return stored;
}

class LiveOrderRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vantorel::InsertTaskRow(db(), task));
        data.state().AppendTask(task);
        records.SetFailureHandler([this](const engine::RecordsFailure& failure) { told.push_back(failure); });
    }
    vantorel::Database& db() { return data.state().TaskDatabase(); }

    TempDataFolder data;
    TaskRecord task = SimpleTask(1);
    engine::LiveOrderRecords records{data.state()};
    std::vector<engine::RecordsFailure> told;
};

TEST_F(LiveOrderRecordsTest, AnOrderIsOnRecordBeforeItLeavesAndItsOutcomeTakesItsPlace) {
    const std::optional<int64_t> ticket = records.RecordSent(Sent(task));
    ASSERT_TRUE(ticket);
    Stored stored = Read(db());
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_EQ(stored.journal[0].id, *ticket);
    EXPECT_EQ(stored.journal[0].row.status, "未知");
    EXPECT_EQ(stored.journal[0].row.content, "第1次买入，订单已发出，等待交易所应答");
    ASSERT_EQ(stored.pending.size(), 1u);
    EXPECT_EQ(stored.pending[0].journalId, *ticket);
    EXPECT_EQ(stored.pending[0].rwid, 1);
    EXPECT_EQ(stored.pending[0].orderType, "buy-market");
    ASSERT_TRUE(stored.task);
    EXPECT_EQ(stored.task->ymcs, 1) << "the task row counts the order before it leaves";

    // Accepted and open: the row names the id, the record keeps what its ending writes, and the
    // task row is as before the order.
    const vantorel::PendingOrder flight = InFlight(Sent(task), *ticket);
    ASSERT_TRUE(records.RecordOutcome({*ticket,
                                       "第1次买入，交易所已接受订单（订单号：81），尚未成交，将继续查询",
                                       "未知",
                                       &task,
                                       &flight,
                                       {},
                                       {}}));
    stored = Read(db());
    EXPECT_EQ(stored.journal[0].row.content,
              "第1次买入，交易所已接受订单（订单号：81），尚未成交，将继续查询");
    EXPECT_EQ(stored.journal[0].row.status, "未知");
    ASSERT_EQ(stored.pending.size(), 1u);
    EXPECT_EQ(stored.pending[0].orderId, "81");
    EXPECT_EQ(stored.pending[0].market, "火币网");
    EXPECT_EQ(stored.pending[0].pair, (vantorel::TradingPair{"btc", "usdt"}));
    EXPECT_EQ(stored.pending[0].effect, "buy;1;7.2;0;0");
    EXPECT_EQ(stored.pending[0].filledContent, "第1次买入（订单号：81）");
    EXPECT_TRUE(stored.pending[0].InFlight());
    EXPECT_EQ(stored.task->ymcs, 0);
    EXPECT_EQ(records.OrdersInFlight().size(), 1u);
    EXPECT_EQ(vantorel::OrderWaits(db()),
              (std::map<int32_t, std::vector<vantorel::OrderWait>>{{1, {{"81", ""}}}}));

    // A later read: filled. The row, the task row counting it, and the record gone, together.
    TaskRecord bought = task;
    bought.ymcs = 1;
    ASSERT_TRUE(
        records.RecordOutcome({*ticket, "第1次买入（订单号：81）", "完全成交", &bought, nullptr, {}, {}}));
    stored = Read(db());
    ASSERT_EQ(stored.journal.size(), 1u) << "the row of the order, rewritten";
    EXPECT_EQ(stored.journal[0].row.content, "第1次买入（订单号：81）");
    EXPECT_EQ(stored.journal[0].row.status, "完全成交");
    EXPECT_TRUE(stored.pending.empty());
    EXPECT_EQ(stored.task->ymcs, 1);
    EXPECT_TRUE(records.OrdersInFlight().empty());
    EXPECT_TRUE(told.empty());
}

// An order sent is on its way until its answer is on record; a close that does not wait for the
// answer names it with what it was (the amount in coins, or a market buy's money).
TEST_F(LiveOrderRecordsTest, AnOrderIsOnItsWayUntilItsAnswerIsRecorded) {
    const std::optional<int64_t> ticket = records.RecordSent(Sent(task));
    ASSERT_TRUE(ticket);
    const std::vector<vantorel::PendingOrder> on_way = records.OrdersOnTheirWay();
    ASSERT_EQ(on_way.size(), 1u);
    EXPECT_EQ(on_way[0].key, *ticket);
    EXPECT_EQ(engine::OrdersUnansweredText("head", on_way), "head\n火币网 btc_usdt 市价买入1usdt");
    EXPECT_EQ(engine::OrdersStillOpenText("head", on_way), "") << "not in flight: it has no id";

    const vantorel::PendingOrder flight = InFlight(Sent(task), *ticket);
    ASSERT_TRUE(records.RecordOutcome({*ticket, "已接受", "未知", &task, &flight, {}}));
    EXPECT_TRUE(records.OrdersOnTheirWay().empty());
    EXPECT_EQ(engine::OrdersUnansweredText("head", records.OrdersInFlight()), "") << "it has its id now";

    const auto order = [](const char* type, const char* amount, const char* price) {
        vantorel::PendingOrder o;
        o.market = "币安网";
        o.pair = {"eth", "btc"};
        o.orderType = type;
        o.amount = amount;
        o.price = price;
        return o;
    };
    EXPECT_EQ(engine::OrdersUnansweredText("head",
                                           {order("sell-market", "0.5", ""), order("sell-limit", "2", "0.07"),
                                            order("buy-limit", "3", "0.06"), order("buy-market", "0.1", "")}),
              "head\n币安网 eth_btc 市价卖出0.5eth\n币安网 eth_btc 限价卖出2eth，价格0.07"
              "\n币安网 eth_btc 限价买入3eth，价格0.06\n币安网 eth_btc 市价买入0.1btc");
    EXPECT_EQ(engine::OrdersUnansweredText("head", {}), "");
}

// The in-flight record has a key of its own. An order in flight; "清空" (which keeps its row); a
// stop record and a new order; then the first order's ending lands on its own row, not on one of
// theirs.
TEST_F(LiveOrderRecordsTest, AfterTheJournalIsClearedAnEndingLandsOnItsOwnRow) {
    const vantorel::JournalRow older{.market = "火币网",
                                     .currency = "btc_usdt",
                                     .object = "区间交易",
                                     .attribute = "市价卖出",
                                     .content = "更早的记录",
                                     .status = "完全成交"};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(vantorel::InsertJournalRow(db(), older));
    const std::optional<int64_t> first = records.RecordSent(Sent(task));
    ASSERT_TRUE(first);
    const vantorel::PendingOrder flight = InFlight(Sent(task), *first);
    ASSERT_TRUE(records.RecordOutcome({*first, "订单A在途", "未知", &task, &flight, {}, {}}));

    ASSERT_TRUE(vantorel::ClearJournal(db()));
    Stored stored = Read(db());
    ASSERT_EQ(stored.journal.size(), 1u) << "the row of the order on record stays";
    EXPECT_EQ(stored.journal[0].row.content, "订单A在途");

    vantorel::JournalRow stop = older;
    stop.attribute = "区间超限";
    stop.content = "达到区间临界值10当前价格：11已停止！";
    stop.status = "未知";
    ASSERT_TRUE(records.RecordWithTask(stop, task));
    const std::optional<int64_t> second = records.RecordSent(Sent(task));
    ASSERT_TRUE(second) << "the new order's record takes no key of another";
    EXPECT_NE(*second, *first);

    TaskRecord bought = task;
    bought.ymcs = 1;
    ASSERT_TRUE(records.RecordOutcome({*first, "订单A完全成交", "完全成交", &bought, nullptr, {}, {}}));
    stored = Read(db());
    ASSERT_EQ(stored.journal.size(), 3u);
    EXPECT_EQ(stored.journal[0].row.content, "订单A完全成交");
    EXPECT_EQ(stored.journal[0].row.status, "完全成交");
    EXPECT_EQ(stored.journal[1].row.content, stop.content) << "the stop record untouched";
    EXPECT_EQ(stored.journal[2].row.content, "第1次买入，订单已发出，等待交易所应答");
    ASSERT_EQ(stored.pending.size(), 1u);
    EXPECT_EQ(stored.pending[0].key, *second);
    EXPECT_EQ(stored.pending[0].journalId, stored.journal[2].id);
    EXPECT_TRUE(told.empty());
}

TEST_F(LiveOrderRecordsTest, AStartKeepsOrdersInFlightForTheEngineAndSettlesTheRest) {
    const engine::SentOrder waiting = Sent(task);
    const std::optional<int64_t> in_flight = records.RecordSent(waiting);
    ASSERT_TRUE(in_flight);
    const vantorel::PendingOrder flight = InFlight(waiting, *in_flight);
    ASSERT_TRUE(records.RecordOutcome({*in_flight, "在途", "未知", &task, &flight, {}, {}}));
    ASSERT_TRUE(records.RecordSent(Sent(task)));  // no answer came to this one

    vantorel::ProgramState& restarted = data.Restart(OpenDatabase::kNo);
    ASSERT_TRUE(vantorel::OpenTaskDatabase(restarted));
    const Stored stored = Read(restarted.TaskDatabase());
    ASSERT_EQ(stored.journal.size(), 2u);
    EXPECT_EQ(stored.journal[0].row.content, "在途") << "still in flight";
    EXPECT_EQ(stored.journal[1].row.content,
              "第1次买入，订单已发出，程序在得到结果前中断，订单状态未知，请到交易所核实！");
    ASSERT_EQ(stored.pending.size(), 1u);
    EXPECT_EQ(stored.pending[0].journalId, *in_flight);

    engine::LiveOrderRecords again(restarted);
    const std::vector<vantorel::PendingOrder> followed = again.OrdersInFlight();
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0].orderId, "81");
    EXPECT_EQ(followed[0].unfilledContent, "第1次买入，交易所已结束订单（订单号：81），未完全成交");
}

TEST(LiveOrderRecordsStartTest, AnOrderAnOlderClientLeftWithItsIdIsSettledAsInterrupted) {
    // The record of orders in flight as an older client kept it: no columns for what its ending
    // writes, an id written before the fill was confirmed.
    TempDataFolder data(OpenDatabase::kNo);
    {
        vantorel::Database old;
        ASSERT_TRUE(old.Open(data.file("data.db")));
        for (size_t i = 0; i < 8; ++i) ASSERT_TRUE(old.Execute(vantorel::kSchemaStatements[i]));
        ASSERT_TRUE(old.Execute(
            "CREATE TABLE Pending_order( id INTEGER PRIMARY KEY, rwid TEXT, order_type TEXT, amount TEXT, "
            "price TEXT, order_id TEXT, interrupted TEXT, "
            "CreatedTime TimeStamp NOT NULL DEFAULT (datetime('now','localtime')))"));
        ASSERT_TRUE(vantorel::InsertTaskRow(old, SimpleTask(1)));
        ASSERT_TRUE(vantorel::InsertJournalRow(old, {.market = "火币网",
                                                     .currency = "btc_usdt",
                                                     .object = "区间交易",
                                                     .attribute = "市价买入",
                                                     .content = "等待成交确认",
                                                     .status = "未知"}));
        ASSERT_TRUE(
            old.Execute("INSERT INTO Pending_order (id, rwid, order_type, amount, price, order_id, "
                        "interrupted) VALUES (1, '1', 'buy-market', '1', '', '81', '确认成交前中断')"));
    }
    platform::ClearRecordedMessageBoxes();
    ASSERT_TRUE(vantorel::OpenTaskDatabase(data.state()));
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty()) << "the table got its new columns";
    const Stored stored = Read(data.state().TaskDatabase());
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_EQ(stored.journal[0].row.content, "确认成交前中断");
    EXPECT_TRUE(stored.pending.empty());
    engine::LiveOrderRecords records(data.state());
    EXPECT_TRUE(records.OrdersInFlight().empty());
    EXPECT_TRUE(records.RecordSent(Sent(*data.state().TaskAt(0)))) << "the new columns take an order";
}

// An order in flight on a data.db of the client before the record had a key of its own: its record
// is keyed by its journal row's id and has no journal_id. The new columns are added, it is still
// followed, and its ending lands on its row.
TEST(LiveOrderRecordsStartTest, AnOrderInFlightOfTheLastVersionIsFollowedAndEndsOnItsRow) {
    TempDataFolder data(OpenDatabase::kNo);
    {
        vantorel::Database old;
        ASSERT_TRUE(old.Open(data.file("data.db")));
        for (size_t i = 0; i < 8; ++i) ASSERT_TRUE(old.Execute(vantorel::kSchemaStatements[i]));
        ASSERT_TRUE(old.Execute(
            "CREATE TABLE Pending_order( id INTEGER PRIMARY KEY, rwid TEXT, order_type TEXT, amount TEXT, "
            "price TEXT, order_id TEXT, interrupted TEXT, "
            "CreatedTime TimeStamp NOT NULL DEFAULT (datetime('now','localtime')), "
            "market TEXT, pair TEXT, effect TEXT, filled TEXT, unfilled TEXT)"));
        ASSERT_TRUE(vantorel::InsertTaskRow(old, SimpleTask(1)));
        for (const char* content : {"更早的记录", "第1次买入，交易所已接受订单（订单号：81），尚未成交，将继续查询"})
            ASSERT_TRUE(vantorel::InsertJournalRow(old, {.market = "火币网",
                                                         .currency = "btc_usdt",
                                                         .object = "区间交易",
                                                         .attribute = "市价买入",
                                                         .content = content,
                                                         .status = "未知"}));
        ASSERT_TRUE(old.Execute(
            "INSERT INTO Pending_order (id, rwid, order_type, amount, price, order_id, interrupted, market, pair, "
            "effect, filled, unfilled) VALUES (2, '1', 'buy-market', '1', '', '81', '中断', '火币网', 'btc_usdt', "
            "'buy;1;7.2;0;0', '第1次买入（订单号：81）', '第1次买入，交易所已结束订单（订单号：81），未完全成交')"));
    }
    ASSERT_TRUE(vantorel::OpenTaskDatabase(data.state()));
    engine::LiveOrderRecords records(data.state());
    const std::vector<vantorel::PendingOrder> orders = records.OrdersOf(1);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_TRUE(orders[0].InFlight());
    EXPECT_EQ(orders[0].key, 2);
    EXPECT_EQ(orders[0].journalId, 2);

    ASSERT_TRUE(vantorel::ClearJournal(data.state().TaskDatabase()));
    const std::optional<int64_t> next = records.RecordSent(Sent(*data.state().TaskAt(0)));
    ASSERT_TRUE(next);
    EXPECT_NE(*next, orders[0].key);
    ASSERT_TRUE(records.RecordOutcome(
        {orders[0].key, "第1次买入（订单号：81）", "完全成交", nullptr, nullptr, {}, {}}));
    const Stored stored = Read(data.state().TaskDatabase());
    ASSERT_EQ(stored.journal.size(), 2u);
    EXPECT_EQ(stored.journal[0].id, 2);
    EXPECT_EQ(stored.journal[0].row.content, "第1次买入（订单号：81）");
    EXPECT_EQ(stored.journal[1].row.content, "第1次买入，订单已发出，等待交易所应答");
    ASSERT_EQ(stored.pending.size(), 1u);
    EXPECT_EQ(stored.pending[0].key, *next);
}

TEST(LiveOrderRecordsStartTest, AStartSettlesOrdersLeftInFlightAlsoOnAnOlderDataFile) {
    // A data.db of an older client: the eight tables, no record of orders in flight.
    TempDataFolder data(OpenDatabase::kNo);
    {
        vantorel::Database old;
        ASSERT_TRUE(old.Open(data.file("data.db")));
        for (size_t i = 0; i < 8; ++i) ASSERT_TRUE(old.Execute(vantorel::kSchemaStatements[i]));
        ASSERT_TRUE(vantorel::InsertTaskRow(old, SimpleTask(1)));
        ASSERT_FALSE(old.Execute("SELECT * FROM Pending_order"));
    }
    platform::ClearRecordedMessageBoxes();
    ASSERT_TRUE(vantorel::OpenTaskDatabase(data.state()));
    ASSERT_EQ(data.state().TaskCount(), 1u);
    {
        engine::LiveOrderRecords records(data.state());
        ASSERT_TRUE(records.RecordSent(Sent(*data.state().TaskAt(0))));
    }
    // The program ends before the outcome; the next start finds the order in flight.
    vantorel::ProgramState& restarted = data.Restart(OpenDatabase::kNo);
    ASSERT_TRUE(vantorel::OpenTaskDatabase(restarted));

    const Stored stored = Read(restarted.TaskDatabase());
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_EQ(stored.journal[0].row.content,
              "第1次买入，订单已发出，程序在得到结果前中断，订单状态未知，请到交易所核实！");
    EXPECT_EQ(stored.journal[0].row.status, "未知");
    EXPECT_TRUE(stored.pending.empty());
    EXPECT_EQ(restarted.TaskAt(0)->ymcs, 1) << "the order stays counted: no step sends it again";
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST_F(LiveOrderRecordsTest, AnOrderOfATaskWithoutItsRowIsNotSent) {
    const TaskRecord unknown = SimpleTask(99);
    EXPECT_FALSE(records.RecordSent(Sent(unknown)));
    const Stored stored = Read(db());
    EXPECT_TRUE(stored.journal.empty()) << "nothing of it is written";
    EXPECT_TRUE(stored.pending.empty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].orderNotSent);
    EXPECT_EQ(told[0].why, vantorel::WriteFailure::kMissingRow);
    EXPECT_FALSE(records.HasUnsaved());
}

TEST_F(LiveOrderRecordsTest, RowsThatCannotBeWrittenAreKeptToldOnceAndWrittenWhenTheyCanBe) {
    const std::optional<int64_t> ticket = records.RecordSent(Sent(task));
    ASSERT_TRUE(ticket);
    db().Close();  // from here on nothing can be written

    TaskRecord bought = task;
    bought.ymcs = 1;
    bought.sccjj = 7.2;
    EXPECT_FALSE(
        records.RecordOutcome({*ticket, "第1次买入，买入量为1", "完全成交", &bought, nullptr, {}, {}}));
    bought.rwxx.sl = {1, 0, 1};  // the holding read after the order, in the worker's row write
    EXPECT_FALSE(records.StoreTask(bought, true));
    ASSERT_EQ(told.size(), 1u) << "told once";
    EXPECT_FALSE(told[0].orderNotSent);
    EXPECT_EQ(told[0].why, vantorel::WriteFailure::kNotOpen);
    EXPECT_EQ(told[0].unsaved, (std::vector<std::string>{"下单记录：火币网 btc_usdt 市价买入（完全成交）",
                                                         "任务记录：任务1（btc_usdt）"}));
    EXPECT_EQ(engine::RecordsFailureText(told[0]),
              "以下记录未能写入data.db（data.db未打开）：\n下单记录：火币网 btc_usdt 市价买入（完全成交）\n"
              "任务记录：任务1（btc_usdt）\n这些记录暂存在内存中，能写入时会自动补写；补写之前不能下单。");
    EXPECT_TRUE(records.HasUnsaved());
    EXPECT_FALSE(records.RecordSent(Sent(bought))) << "no order while rows wait";
    EXPECT_EQ(told.size(), 1u);
    EXPECT_FALSE(records.WriteUnsaved());

    ASSERT_TRUE(db().Open(data.state().TaskDatabasePath()));
    ASSERT_TRUE(records.WriteUnsaved());
    EXPECT_FALSE(records.HasUnsaved());
    const Stored stored = Read(db());
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_EQ(stored.journal[0].row.content, "第1次买入，买入量为1");
    EXPECT_EQ(stored.journal[0].row.status, "完全成交");
    EXPECT_TRUE(stored.pending.empty());
    ASSERT_TRUE(stored.task);
    EXPECT_EQ(stored.task->ymcs, 1);
    EXPECT_EQ(stored.task->rwxx.sl.available, 1) << "the task row as TaskList holds it, the holding included";
    EXPECT_TRUE(records.RecordSent(Sent(bought))) << "orders again once the rows are written";
}

// A nearly full disk takes the worker's small row write after refusing the outcome's larger one:
// the task row still waits for its outcome, is named until both are written, and is written with it.
TEST_F(LiveOrderRecordsTest, ATaskRowKeptWithAnOutcomeIsNeverWrittenWithoutIt) {
    const std::optional<int64_t> ticket = records.RecordSent(Sent(task));
    ASSERT_TRUE(ticket);
    db().Close();
    TaskRecord bought = task;
    bought.ymcs = 1;
    bought.sccjj = 7.2;
    EXPECT_FALSE(
        records.RecordOutcome({*ticket, "第1次买入，买入量为1", "完全成交", &bought, nullptr, {}, {}}));
    ASSERT_TRUE(db().Open(data.state().TaskDatabasePath()));  // room again, for a moment

    bought.rwxx.sl = {1, 0, 1};
    EXPECT_FALSE(records.StoreTask(bought, true));
    EXPECT_FALSE(records.WriteTaskRows({1}));
    EXPECT_FALSE(records.RecordWithTask(Sent(bought).row, bought));
    const std::vector<std::string> both{"下单记录：火币网 btc_usdt 市价买入（完全成交）", "任务记录：任务1（btc_usdt）"};
    EXPECT_EQ(records.Unsaved(), both) << "what a close would name";
    Stored stored = Read(db());
    ASSERT_TRUE(stored.task);
    EXPECT_NE(stored.task->sccjj, 7.2) << "the row does not run ahead of its order's record";
    EXPECT_EQ(stored.journal[0].row.status, "未知");
    EXPECT_EQ(data.state().FindTask(1)->rwxx.sl.available, 1) << "TaskList holds the step's result";

    ASSERT_TRUE(records.WriteUnsaved());
    stored = Read(db());
    EXPECT_EQ(stored.journal[0].row.status, "完全成交");
    EXPECT_EQ(stored.task->sccjj, 7.2);
    EXPECT_EQ(stored.task->rwxx.sl.available, 1);
    EXPECT_TRUE(records.Unsaved().empty());
}

TEST_F(LiveOrderRecordsTest, EachOrderThatCannotBeRecordedIsToldAndLeavesNothingToWrite) {
    db().Close();
    EXPECT_FALSE(records.RecordSent(Sent(task)));
    EXPECT_FALSE(records.RecordSent(Sent(task)));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(engine::RecordsFailureText(told[0]), "订单未能先记入data.db（data.db未打开），订单没有发出。");
    EXPECT_FALSE(records.HasUnsaved());
}

}  // namespace

namespace {

TEST_F(LiveOrderRecordsTest, AnInFlightRecordThatWaitsIsFollowedAndAnEndingSupersedesIt) {
    const engine::SentOrder sent = Sent(task);
    const std::optional<int64_t> ticket = records.RecordSent(sent);
    ASSERT_TRUE(ticket);
    db().Close();
    const vantorel::PendingOrder flight = InFlight(sent, *ticket);
    EXPECT_FALSE(records.RecordOutcome({*ticket, "在途", "未知", &task, &flight, {}, {}}));
    ASSERT_EQ(records.OrdersInFlight().size(), 1u) << "followed although its record waits";
    ASSERT_EQ(told.size(), 1u);

    // A later read ends it before the record could be written: the ending alone is written.
    TaskRecord bought = task;
    bought.ymcs = 1;
    bought.sccjj = 7.2;
    data.state().ReplaceTask(bought);
    EXPECT_FALSE(
        records.RecordOutcome({*ticket, "第1次买入（订单号：81）", "完全成交", &bought, nullptr, {}, {}}));
    EXPECT_TRUE(records.OrdersInFlight().empty());
    ASSERT_TRUE(db().Open(data.state().TaskDatabasePath()));
    ASSERT_TRUE(records.WriteUnsaved());
    const Stored stored = Read(db());
    ASSERT_EQ(stored.journal.size(), 1u);
    EXPECT_EQ(stored.journal[0].row.content, "第1次买入（订单号：81）");
    EXPECT_EQ(stored.journal[0].row.status, "完全成交");
    EXPECT_TRUE(stored.pending.empty());
    EXPECT_EQ(stored.task->ymcs, 1);
}

TEST_F(LiveOrderRecordsTest, AnInFlightRecordThatWaitsIsWrittenLaterWithItsId) {
    const engine::SentOrder sent = Sent(task);
    const std::optional<int64_t> ticket = records.RecordSent(sent);
    ASSERT_TRUE(ticket);
    db().Close();
    const vantorel::PendingOrder flight = InFlight(sent, *ticket);
    EXPECT_FALSE(records.RecordOutcome({*ticket, "在途", "未知", &task, &flight, {}, {}}));
    ASSERT_TRUE(db().Open(data.state().TaskDatabasePath()));
    ASSERT_TRUE(records.WriteUnsaved());
    const Stored stored = Read(db());
    ASSERT_EQ(stored.pending.size(), 1u);
    EXPECT_EQ(stored.pending[0].orderId, "81");
    EXPECT_TRUE(stored.pending[0].InFlight());
    EXPECT_EQ(stored.journal[0].row.content, "在途");
}

}  // namespace

// --- What an outcome changes beside its own rows ------------------------------------------------

namespace {

// A clearing of task 1 in flight, its record keeping the counts before it (2 buys, 0.5).
vantorel::PendingOrder ClearingInFlight(engine::LiveOrderRecords& records, const TaskRecord& task) {
    engine::SentOrder sent = Sent(task);
    sent.order.orderType = "sell-market";
    sent.order.effect = "clearing;0;0;0;1";
    sent.order.cleared = vantorel::ClearedCounts{2, 0.5};
    const std::optional<int64_t> ticket = records.RecordSent(sent);
    EXPECT_TRUE(ticket);
    vantorel::PendingOrder flight = InFlight(sent, ticket.value_or(0));
    flight.orderId = "83";
    EXPECT_TRUE(records.RecordOutcome({flight.key, "清仓在途", "未知", &task, &flight, {}, {}}));
    return flight;
}

std::vector<vantorel::OrderPauseRow> PauseRows(vantorel::Database& db) {
    return vantorel::ReadOrderPauses(db).value_or(std::vector<vantorel::OrderPauseRow>{});
}

// The ending of a buy while a clearing of its task is in flight: its row, its task row, its record's
// removal, the clearing's kept counts and the buys' pause in one commit; when that cannot be written
// all of it waits in memory (the counts followed meanwhile) and is written together later, the
// latest pauses of the task winning over those an earlier kept outcome carried.
TEST_F(LiveOrderRecordsTest, AnEndingWritesTheClearingsCountsAndItsPauseWithItsRows) {
    vantorel::PendingOrder clearing = ClearingInFlight(records, task);
    const std::optional<int64_t> buy = records.RecordSent(Sent(task));
    ASSERT_TRUE(buy);
    const vantorel::PendingOrder buy_flight = InFlight(Sent(task), *buy);
    ASSERT_TRUE(records.RecordOutcome({*buy, "在途", "未知", &task, &buy_flight, {}, {}}));

    clearing.countedSince = "b0.3";
    vantorel::AlsoWritten also;
    also.clearings = {clearing};
    also.pauses = vantorel::TaskPauseRows{1, {{1, "buy", 1, 60'000}}};
    TaskRecord bought = task;
    bought.ymcs = 1;
    ASSERT_TRUE(
        records.RecordOutcome({*buy, "第1次买入（订单号：81）", "完全成交", &bought, nullptr, {}, also}));
    Stored stored = Read(db());
    ASSERT_EQ(stored.pending.size(), 1u);
    EXPECT_EQ(stored.pending[0].key, clearing.key);
    EXPECT_EQ(stored.pending[0].countedSince, "b0.3");
    EXPECT_EQ(stored.pending[0].cleared, (vantorel::ClearedCounts{2, 0.5}));
    EXPECT_EQ(PauseRows(db()), also.pauses->rows);
    EXPECT_EQ(records.OrdersOf(1).at(0).countedSince, "b0.3") << "followed as written";

    // Nothing can be written: what the next ending changes is followed, and waits.
    db().Close();
    const std::optional<int64_t> ticket = [&] {
        EXPECT_TRUE(db().Open(data.state().TaskDatabasePath()));
        const std::optional<int64_t> next = records.RecordSent(Sent(bought));
        const vantorel::PendingOrder flight = InFlight(Sent(bought), next.value_or(0));
        EXPECT_TRUE(records.RecordOutcome({flight.key, "在途", "未知", &bought, &flight, {}, {}}));
        db().Close();
        return next;
    }();
    ASSERT_TRUE(ticket);
    clearing.countedSince = "b0.3 b0.4";
    also.clearings = {clearing};
    also.pauses = vantorel::TaskPauseRows{1, {{1, "buy", 2, 180'000}}};
    TaskRecord twice = bought;
    twice.ymcs = 2;
    EXPECT_FALSE(records.RecordOutcome({*ticket, "第2次买入", "完全成交", &twice, nullptr, {}, also}));
    EXPECT_EQ(records.OrdersOf(1).at(0).countedSince, "b0.3 b0.4");
    // A clearing's count taken later in memory is what gets written.
    clearing.countedSince = "b0.3 b0.4 r";
    also.clearings = {clearing};
    also.pauses = vantorel::TaskPauseRows{1, {}};
    EXPECT_FALSE(records.RecordOutcome({clearing.key, "清仓完全成交", "完全成交", &twice, nullptr, {}, {}}));
    ASSERT_TRUE(db().Open(data.state().TaskDatabasePath()));
    ASSERT_TRUE(records.WriteUnsaved());
    stored = Read(db());
    EXPECT_TRUE(stored.pending.empty()) << "the clearing's ending took its record";
    EXPECT_EQ(PauseRows(db()), (std::vector<vantorel::OrderPauseRow>{{1, "buy", 2, 180'000}}));
    ASSERT_EQ(stored.journal.size(), 3u);
    EXPECT_EQ(stored.journal[2].row.content, "第2次买入");
}

// A clearing in flight on a data.db of the last version, whose records kept no counts since: the
// column is added, and the clearing's unsold ending gives back the counts before it.
TEST(LiveOrderRecordsStartTest, AClearingOfTheLastVersionKeepsItsCountsAcrossTheNewColumn) {
    TempDataFolder data(OpenDatabase::kNo);
    {
        vantorel::Database old;
        ASSERT_TRUE(old.Open(data.file("data.db")));
        for (size_t i = 0; i < 8; ++i) ASSERT_TRUE(old.Execute(vantorel::kSchemaStatements[i]));
        ASSERT_TRUE(old.Execute(
            "CREATE TABLE Pending_order( id INTEGER PRIMARY KEY, rwid TEXT, order_type TEXT, amount TEXT, "
            "price TEXT, order_id TEXT, interrupted TEXT, "
            "CreatedTime TimeStamp NOT NULL DEFAULT (datetime('now','localtime')), "
            "market TEXT, pair TEXT, effect TEXT, filled TEXT, unfilled TEXT, journal_id TEXT, "
            "unknown_reads TEXT, unknown_since TEXT, dust TEXT, cleared_ymcs TEXT, cleared_sccjl TEXT, "
            "wait_reason TEXT)"));
        TaskRecord task = SimpleTask(1);
        task.qjsx = {10, 1};
        ASSERT_TRUE(vantorel::InsertTaskRow(old, task));
        ASSERT_TRUE(vantorel::InsertJournalRow(old, {.market = "火币网",
                                                     .currency = "btc_usdt",
                                                     .object = "区间交易",
                                                     .attribute = "区间超限",
                                                     .content = "清仓在途",
                                                     .status = "未知"}));
        ASSERT_TRUE(old.Execute(
            "INSERT INTO Pending_order (id, rwid, order_type, amount, price, order_id, interrupted, market, "
            "pair, "
            "effect, filled, unfilled, journal_id, cleared_ymcs, cleared_sccjl) VALUES (1, '1', "
            "'sell-market', "
            "'3', '', '83', '中断', '火币网', 'btc_usdt', 'clearing;0;0;0;1', '清仓（订单号：83）', "
            "'交易所已结束订单（订单号：83）', '1', '2', '0.5')"));
    }
    ASSERT_TRUE(vantorel::OpenTaskDatabase(data.state()));
    engine::LiveOrderRecords records(data.state());
    enginetest::StepBench bench;
    engine::OrderServices services = engine::OrderServicesOf(bench.Services());
    const engine::OrderServices live{.exchange = services.exchange,
                                     .stop = services.stop,
                                     .records = records,
                                     .feedbackDelaySeconds = 5,
                                     .backoff = services.backoff,
                                     .ticks = services.ticks,
                                     .sound = nullptr,
                                     .sms = nullptr,
                                     .smsPhone = {}};
    const std::vector<vantorel::PendingOrder> orders = records.OrdersOf(1);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].countedSince, "");
    TaskRecord task = *data.state().TaskAt(0);
    bench.exchange.states = {enginetest::EndedState()};
    EXPECT_EQ(engine::FollowOrder(live, orders[0], &task), engine::OrderPhase::kEndedUnfilled);
    const Stored stored = Read(data.state().TaskDatabase());
    ASSERT_TRUE(stored.task);
    EXPECT_EQ(stored.task->ymcs, 2);
    EXPECT_EQ(stored.task->sccjl, 0.5);
    EXPECT_EQ(stored.task->qjsx.crossed, 0) << "due again";
    EXPECT_TRUE(stored.pending.empty());
}

// A clearing and another order of its task in every interleaving, with the program started again
// before every acceptance and every read (its records of orders in flight, and the task as its row
// reads, made afresh from data.db): the same task as the rule says, as without the restarts.
TEST(ClearingCountsOnRecordTest, EverySequenceOfAClearingAndAnotherOrderComesOutAsTheRuleSaysAcrossRestarts) {
    TempDataFolder data;
    vantorel::Database& db = data.state().TaskDatabase();
    // What the records keep is asked here, not when it reaches the disk: no sync (the kill and
    // power-cut tests have those), so a hundred sequences cost no hundreds of syncs.
    ASSERT_TRUE(db.Execute("PRAGMA synchronous=OFF"));
    ASSERT_TRUE(vantorel::InsertTaskRow(db, enginetest::SequenceTask()));
    for (const std::vector<enginetest::SequenceOrder>& orders : enginetest::SequenceSets(1)) {
        for (const std::vector<size_t>& events : enginetest::Interleavings(orders.size())) {
            SCOPED_TRACE(enginetest::SequenceName(orders, events));
            TaskRecord task = enginetest::SequenceTask();
            ASSERT_TRUE(vantorel::UpdateTaskRow(db, task));
            ASSERT_TRUE(db.Execute("DELETE FROM Pending_order"));
            ASSERT_TRUE(db.Execute("DELETE FROM Single_record"));
            enginetest::StepBench bench;
            std::unique_ptr<engine::LiveOrderRecords> records;
            const auto services = [&] {
                const engine::OrderServices step = engine::OrderServicesOf(bench.Services());
                return engine::OrderServices{.exchange = step.exchange,
                                             .stop = step.stop,
                                             .records = *records,
                                             .feedbackDelaySeconds = step.feedbackDelaySeconds,
                                             .backoff = step.backoff,
                                             .ticks = step.ticks,
                                             .sound = nullptr,
                                             .sms = nullptr,
                                             .smsPhone = {}};
            };
            const auto restart = [&](TaskRecord& now) {
                records = std::make_unique<engine::LiveOrderRecords>(data.state());
                const std::optional<TaskRecord> stored =
                    vantorel::test_support::StoredTask(db, now.rwxx.rwid);
                ASSERT_TRUE(stored);
                now = *stored;
            };
            ASSERT_TRUE(enginetest::RunSequence(services, bench.exchange, orders, events, task, restart));
            const TaskRecord expected = enginetest::ExpectedTask(orders, events);
            EXPECT_EQ(task.ymcs, expected.ymcs);
            EXPECT_EQ(task.sccjl, expected.sccjl);
            EXPECT_EQ(task.sccjj, expected.sccjj);
            EXPECT_EQ(task.qjsx.crossed, expected.qjsx.crossed);
            EXPECT_EQ(task.qjxx.crossed, expected.qjxx.crossed);
            for (const vantorel::PendingOrder& order : vantorel::PendingOrders(db))
                EXPECT_FALSE(order.InFlight()) << "nothing left in flight";
            records.reset();
        }
    }
}

}  // namespace
