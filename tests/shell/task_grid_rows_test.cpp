/*
 * Tests BuildGridRow, which turns one TaskRecord and its row number into the texts and colours of
 * a grid row, and ShownWaitReason, which picks the text shown for an order's wait reason.
 * FixtureTask gives a task whose shown fields all differ, so a value landing in the wrong column
 * fails a test. The optional third argument, GridWaits, maps a task id to the orders it waits on,
 * and the fourth, GridHolds, says what holds the price reads and the order reads. Both can only
 * change the status and price columns; every other cell comes from the task alone.
 */
#include "client/shell/task_grid_rows.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// Several values carry more digits than a cell shows, so the expected row also checks how numbers
// are cut: cbj 123.456789123 shows as 123.456789, and yk -1.2345678 shows as -1.234567, which is
// cut off rather than rounded.
TaskRecord FixtureTask() {
    TaskRecord t;
    t.bz = {"eth", "usdt"};
    t.rwlx = kRangeTradingType;
    TaskState& s = t.rwxx;
    s.bz_tj = "eth_usdt";
    s.rwid = 1234567;
    // The expected row puts the third member (0.75) in column 2 and the first member (0.5) in
    // column 3; the second member is not shown.
    s.sl = {0.5, 0.25, 0.75};
    s.cbj = 123.456789123;
    s.sz = 92.5;
    s.yk = -1.2345678;
    s.ykbfb = -3.5;
    s.dqj = 0.00001234;
    s.jzj_tj = "基准价:120";
    s.zhiyin = "止盈文本";
    s.zhisun = "止损文本";
    s.ydzs = "移动";
    s.hl_ftzt = "回落0.5%|反弹1%";
    s.beizhu = "等待买入";
    return t;
}

TEST(TaskGridRows, EveryCellOfOneTask) {
    // The row number 3 becomes the text of column 0, and rwid 1234567 becomes the text of the last
    // column, 15.
    const GridRow row = BuildGridRow(FixtureTask(), 3);
    const std::array<std::string, kGridColumnCount> expected = {
        "3", "eth_usdt", "0.75", "0.5", "123.456789", "92.5", "-1.234567", "-3.50%",
        "0.000012", "基准价:120", "止盈文本", "止损文本", "移动", "回落0.5%|反弹1%", "等待买入", "1234567"};
    EXPECT_EQ(row.texts, expected);
}

// One row of the colour table: a coin, a holding and a profit, with the colours expected in the
// columns they drive.
struct ColourCase {
    const char* coin;
    double available;
    double yk;
    double ykbfb;
    GridColour holding;  // columns 1..5
    GridColour profit;   // column 6
    GridColour percent;  // column 7
};

TEST(TaskGridRows, ColourTable) {
    // Read down the table: for eth, holdings of 0.0005 and 0.001 turn grey and 0.0012 white. With
    // nothing held, "btc" is white but "BTC" is grey, so the coin's case counts. A positive yk or
    // ykbfb shows red. Zero, a negative value, or a positive one as small as 0.00000005 shows
    // green.
    const ColourCase cases[] = {
        {"eth", 0.0005, 0, 0, kGridGrey, kGridGreen, kGridGreen},
        {"eth", 0.0012, 0.5, 1, kGridWhite, kGridRed, kGridRed},
        {"eth", 0.001, 0.00000005, -3.5, kGridGrey, kGridGreen, kGridGreen},
        {"btc", 0, 0, 0, kGridWhite, kGridGreen, kGridGreen},
        {"BTC", 0, 0.5, 0.00000005, kGridGrey, kGridRed, kGridGreen},
    };
    for (const auto& c : cases) {
        // The case changes only these four fields of the fixture, so every other colour must stay
        // as the fixture gives it.
        TaskRecord t = FixtureTask();
        t.bz.coin = c.coin;
        t.rwxx.sl.available = c.available;
        t.rwxx.yk = c.yk;
        t.rwxx.ykbfb = c.ykbfb;
        const GridRow row = BuildGridRow(t, 1);
        SCOPED_TRACE(std::string(c.coin) + " " + std::to_string(c.available));
        for (int col = 1; col <= 5; ++col) EXPECT_EQ(row.colours[col], c.holding) << col;
        EXPECT_EQ(row.colours[6], c.profit);
        EXPECT_EQ(row.colours[7], c.percent);
        // Columns 10 and 11 keep fixed colours whatever the task holds, and the listed remaining
        // columns stay white.
        EXPECT_EQ(row.colours[10], kGridGreen);
        EXPECT_EQ(row.colours[11], kGridRed);
        for (int col : {0, 8, 9, 12, 13, 14, 15}) EXPECT_EQ(row.colours[col], kGridWhite) << col;
    }
}

TEST(TaskGridRows, ATaskWaitingForItsOrdersShowsTheirIdsAndWhyTheyStillWait) {
    // The entry keyed 7 belongs to no task shown here. With no reason on either order, the status
    // lists the order ids joined by 、 and adds no query part.
    const GridWaits waits = {{1234567, {{"59378", ""}, {"59401", ""}}}, {7, {{"1", ""}}}};
    const GridRow row = BuildGridRow(FixtureTask(), 1, waits);
    EXPECT_EQ(row.texts[kGridStatusColumn], "等待订单结束（订单号：59378、59401）");
    EXPECT_EQ(row.texts[14], "等待买入") << "the remark stays the user's";
    TaskRecord other = FixtureTask();
    other.rwxx.rwid = 8;
    // A task whose rwid has no entry in the waits shows its own hl_ftzt text.
    EXPECT_EQ(BuildGridRow(other, 2, waits).texts[kGridStatusColumn], "回落0.5%|反弹1%");

    struct Case {
        std::vector<OrderWait> orders;
        const char* shown;
    };
    // With a single order, its reason follows without the order id. With several orders, each
    // reason is prefixed with its id and the reasons are joined by ；. An order whose reason is
    // empty is left out of that part but stays in the id list.
    const Case cases[] = {
        {{{"59378", "交易所返回的订单号不符"}},
         "等待订单结束（订单号：59378），上次查询：交易所返回的订单号不符"},
        {{{"59378", "交易所称没有此订单（第2次）"}, {"59401", ""}},
         "等待订单结束（订单号：59378、59401），上次查询：59378 交易所称没有此订单（第2次）"},
        {{{"59378", "交易所无应答"}, {"59401", "交易所返回HTTP 502"}},
         "等待订单结束（订单号：59378、59401），上次查询：59378 交易所无应答；59401 交易所返回HTTP 502"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildGridRow(FixtureTask(), 1, {{1234567, c.orders}}).texts[kGridStatusColumn], c.shown);
}

// While the linked exchange's price reads are held (a ban, a rate-limit pause, connections that
// fail), a running range-trading task says why in its status column and shows no price: the one it
// holds was read before. Stopped tasks and other kinds show what they hold.
TEST(TaskGridRows, ARunningTaskTellsWhatHoldsItsPricesAndShowsNoOlderPriceAsCurrent) {
    // The first member of GridHolds holds the price reads and the second holds the order reads, as
    // the case that fills only the second shows.
    const GridHolds ban{"交易所已封禁本机IP至12月18日13:53:58", "交易所已封禁本机IP至12月18日13:53:58"};
    const GridHolds unreachable{"无法连接到交易所（代理服务器拒绝连接）", ""};
    TaskRecord running = FixtureTask();
    running.rwxx.rwzt = true;
    TaskRecord stopped = FixtureTask();
    stopped.rwxx.rwzt = false;
    TaskRecord other_kind = running;
    other_kind.rwlx = "高抛低吸";
    // The cases hold references to the three tasks above, which outlive the array.
    const struct {
        const char* name;
        const TaskRecord& task;
        GridHolds holds;
        const char* price;
        const char* status;
    } cases[] = {
        {"a ban", running, ban, "", "交易所已封禁本机IP至12月18日13:53:58"},
        {"a failed connection", running, unreachable, "", "无法连接到交易所（代理服务器拒绝连接）"},
        {"nothing holds", running, {}, "0.000012", "回落0.5%|反弹1%"},
        {"only the order reads held",
         running,
         {"", "交易所限制请求频率，暂停至10:00:00"},
         "0.000012",
         "回落0.5%|反弹1%"},
        {"a stopped task", stopped, ban, "0.000012", "回落0.5%|反弹1%"},
        {"another kind of task", other_kind, ban, "0.000012", "回落0.5%|反弹1%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No waits are passed, so only the holds can change the status and price columns.
        const GridRow row = BuildGridRow(c.task, 1, {}, c.holds);
        EXPECT_EQ(row.texts[kGridPriceColumn], c.price);
        EXPECT_EQ(row.texts[kGridStatusColumn], c.status);
        // The remark and the id columns never change, whatever holds.
        EXPECT_EQ(row.texts[14], "等待买入");
        EXPECT_EQ(row.texts[15], "1234567");
    }
}

// An order's wait reason that names a pause's end is told by what holds the order reads now, or
// without that end once nothing does: a time already past is never shown as one to come.
TEST(TaskGridRows, AWaitReasonNeverShowsAPausesEndThatHasPassed) {
    // Only the first order's reason names the end of a pause, so only that reason can be rewritten
    // by what holds the order reads now.
    TaskRecord running = FixtureTask();
    running.rwxx.rwzt = true;
    const GridWaits waits = {{1234567,
                              {{"59378", "无法连接到交易所（连接被拒绝），暂停至10:00:00"},
                               {"59401", "交易所称没有此订单（第2次）"}}}};
    const struct {
        GridHolds holds;
        const char* shown;
    } cases[] = {
        {{"", "无法连接到交易所（连接被拒绝），暂停至10:01:04"},
         "等待订单结束（订单号：59378、59401），上次查询：59378 "
         "无法连接到交易所（连接被拒绝），暂停至10:01:04；"
         "59401 交易所称没有此订单（第2次）"},
        {{},
         "等待订单结束（订单号：59378、59401），上次查询：59378 无法连接到交易所（连接被拒绝）；59401 "
         "交易所称没有此订单（第2次）"},
        // Orders in flight are told before what holds the prices.
        {{"交易所已封禁本机IP至12月18日13:53:58", "交易所已封禁本机IP至12月18日13:53:58"},
         "等待订单结束（订单号：59378、59401），上次查询：59378 交易所已封禁本机IP至12月18日13:53:58；59401 "
         "交易所称没有此订单（第2次）"},
    };
    // Each case rewrites only the first order's reason: it takes the current order-read hold text,
    // or drops its "，暂停至…" tail when nothing holds. The second order's reason passes through each
    // case untouched.
    for (const auto& c : cases)
        EXPECT_EQ(BuildGridRow(running, 1, waits, c.holds).texts[kGridStatusColumn], c.shown);
    // With no order-read hold, a reason that names an end time loses that time part. A reason
    // naming no pause stays as it is, even while a pause holds.
    EXPECT_EQ(ShownWaitReason("交易所已封禁本机IP至12月18日13:53:58", ""), "交易所已封禁本机IP");
    EXPECT_EQ(ShownWaitReason("交易所返回HTTP 502", "交易所限制请求频率，暂停至10:00:00"),
              "交易所返回HTTP 502");
}

TEST(TaskGridRows, AmountsNeverShowExponents) {
    TaskRecord t = FixtureTask();
    // At six decimals 1e-9 shows as 0.000000. The price 123456789.123456789 shows only four
    // decimals, as 123456789.1235.
    t.rwxx.cbj = 1e-9;
    t.rwxx.dqj = 123456789.123456789;
    const GridRow row = BuildGridRow(t, 1);
    EXPECT_EQ(row.texts[4], "0.000000");
    EXPECT_EQ(row.texts[8], "123456789.1235");
}

}  // namespace
}  // namespace vantorel
