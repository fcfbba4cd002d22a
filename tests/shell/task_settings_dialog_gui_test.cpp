/*
 * GUI tests of TaskSettingsDialog, run against a ProgramState built in a temporary folder with its
 * Task table created. SetUp replaces the exchange reads in Services() with fakes that log their
 * calls and stop at a Gate, so a test can hold a read on its worker thread. Each read's result
 * comes back through the UI poster as a queued call on qApp. The sleep hook logs each OK-button
 * pause and lets a test act inside it. Tests find controls by object name, then check texts, the
 * staged SettingsDraft, the stored Task rows and the recorded message boxes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>

#include "client/shell/services.h"
#include "client/shell/task_settings_dialog.h"
#include "client/shell/task_settings_save.h"
#include "client/shell/task_settings_values.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/background_work.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/ui_post.h"
#include "tests/shell/live_ui.h"
#include "tests/support/message_boxes.h"
#include "tests/support/temp_data_folder.h"

namespace vantorel {

// gtest calls this overload to print a TaskRecord in failure messages, as column=value pairs in
// the order of kTaskColumns.
inline void PrintTo(const TaskRecord& t, std::ostream* os) {
    const auto row = TaskRowValues(t);
    for (size_t i = 0; i < kTaskColumnCount; ++i) *os << kTaskColumns[i] << "=" << row[i] << " ";
}

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Holds the reads that pass it until it is opened (the reads run on their own threads).
class Gate {
public:
    // Calls to Pass made after this block until Open is called or their 10 s run out.
    void Close() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void Open() {
        {
            std::lock_guard lock(m_mutex);
            // The flag is set under the lock and the waiters are woken after it is released. A
            // Pass waiting in wait_for rechecks m_open under the lock and so cannot miss the
            // change.
            m_open = true;
        }
        m_cv.notify_all();
    }
    // Counts the read as arrived, then waits (at most 10 s, so a failing test ends).
    void Pass() {
        std::unique_lock lock(m_mutex);
        // The count rises before the wait, so a test polling arrived() knows a read has reached
        // the gate while it is still blocked there.
        ++m_arrived;
        // wait_for with a predicate returns once m_open is true, or after the timeout. In both
        // cases the read goes on to produce its answer.
        m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
    }
    int arrived() const {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }

private:
    // mutable lets the const arrived() lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    // A gate starts open, so reads run straight through unless a test closes it first.
    bool m_open = true;
    int m_arrived = 0;
};

// A task in which every field the dialog shows holds a value of its own.
TaskRecord DistinctTask() {
    // DistinctTask has the fields below.
    TaskRecord t;
    t.bz = {"eth", "btc"};
    t.rwlx = kRangeTradingType;
    t.ssjg = 40.5;
    t.zgwj = 41.5;
    t.zdwj = 39.5;
    t.gwhl = 1.5;
    t.dwft = 2.5;
    t.sfxzqztj = 1;
    t.zfz = 3.25;
    t.sfajg = 0;
    t.qjsx = {50.5, 1};
    t.cxcz = 0;
    t.qjxx = {20.25, 1};
    t.mcmr = 6.5;
    t.mcmc = 7.75;
    t.mrcs = 8;
    t.ymcs = 9;
    t.sccjj = 10.125;
    t.sccjl = 11.5;
    t.cjszmc = 12.5;
    t.cjxdmr = 13.5;
    t.zdjsjz = "上次成交价";
    t.mrfs = 0;
    t.zdgdftmr = 14.5;
    t.sfascmrgsd = 1;
    t.ascmrslmr = 15;
    t.mrxdjglx = "限价";
    t.mrycqrsj = 16;
    t.zdcc = 17;
    t.sfkqjhcbsm = 0;
    t.mcfs = 1;
    // In the control texts, 3.5e-06 is the only value that forces exponent form.
    t.zggdhlmc = 3.5e-06;  // shown in exponent form
    t.mcxdjglx = "市价";
    t.mcycqrsj = 18;
    t.sfkqjhcbm = 1;
    t.sfdcmrhycmc = 0;
    t.blcd = 19;
    t.jccjzt = 1;
    t.zs = "BCH指数";
    t.qzzftj = "大于";
    t.rwxx.bz_tj = "eth_btc";
    t.rwxx.rwid = 2345678;
    t.rwxx.rwzt = 1;
    // These rwxx fields are filled as well.
    t.rwxx.sl = {3, 1, 4};
    t.rwxx.cbj = 9.75;
    t.rwxx.beizhu = "it's 已买入";
    t.rwxx.jzj_tj = "区间交易 跌13.5%买 涨12.5%卖";
    t.cjxx = {1, 2};
    return t;
}

// The staged values a reading of the controls of `t` gives.
SettingsDraftValues DraftOf(const TaskRecord& t) {
    // Only the fields the controls stage are copied. The rwxx fields, ssjg, zgwj, zdwj, gwhl, dwft
    // and cjxx have no control.
    SettingsDraftValues d;
    d.bz = t.bz;
    d.sfxzqztj = t.sfxzqztj;
    d.zs = t.zs;
    d.qzzftj = t.qzzftj;
    d.zfz = t.zfz;
    d.sfajg = t.sfajg;
    // The second member of qjsx and qjxx is not staged from the controls, so the draft always
    // holds 0 there. The modify test below shows that a stored crossed flag survives this.
    d.qjsx = {t.qjsx.price, 0};
    d.cxcz = t.cxcz;
    d.qjxx = {t.qjxx.price, 0};
    d.mcmr = t.mcmr;
    d.mcmc = t.mcmc;
    d.mrcs = t.mrcs;
    d.ymcs = t.ymcs;
    d.sccjj = t.sccjj;
    d.sccjl = t.sccjl;
    d.cjszmc = t.cjszmc;
    d.cjxdmr = t.cjxdmr;
    d.zdjsjz = t.zdjsjz;
    d.mrfs = t.mrfs;
    d.zdgdftmr = t.zdgdftmr;
    d.sfascmrgsd = t.sfascmrgsd;
    d.ascmrslmr = t.ascmrslmr;
    d.mrxdjglx = t.mrxdjglx;
    d.mrycqrsj = t.mrycqrsj;
    d.zdcc = t.zdcc;
    d.sfkqjhcbsm = t.sfkqjhcbsm;
    d.mcfs = t.mcfs;
    d.zggdhlmc = t.zggdhlmc;
    d.mcxdjglx = t.mcxdjglx;
    d.mcycqrsj = t.mcycqrsj;
    d.sfkqjhcbm = t.sfkqjhcbm;
    d.sfdcmrhycmc = t.sfdcmrhycmc;
    d.blcd = t.blcd;
    d.jccjzt = t.jccjzt;
    return d;
}

class TaskSettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary folder must exist, or every later step would work on an empty path.
        ASSERT_FALSE(m_temp.path().empty());
        m_folder = m_temp.path();
        m_state = std::make_unique<ProgramState>(m_folder);
        // SetGlobals makes this state the one the dialog code reaches; TearDown clears it before
        // the state is destroyed.
        SetGlobals(m_state.get());
        // OpenAndPrepare opens the task database and prepares the Task table that the save and
        // StoredRows use.
        ASSERT_TRUE(OpenAndPrepare(m_state->TaskDatabase(), m_state->TaskDatabasePath()));
        m_state->SetRefreshGridHook([this] { ++m_refreshes; });
        // By default the tests run with a kHuobiName account and keys "K" and "S". Tests that need
        // another exchange, or no account, set it again.
        m_state->SetAccount({kHuobiName, "K", "S"});
        platform::ClearRecordedMessageBoxes();
        // The draft is shared state; clearing it keeps a previous test's staged values from
        // satisfying this test.
        SettingsDraft() = {};
        // The pause of the OK button runs here; tests act inside it through m_on_pause.
        platform::SetSleepHook([this](int64_t ms, std::stop_token) {
            m_pauses.push_back(ms);
            if (m_on_pause) m_on_pause();
        });
        // The reads run on threads of their own and come back through the UI post.
        platform::SetUiPoster([](std::function<void()> work) {
            QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
        });
        // The worker thread runs this fake price read. It logs the pair under the lock, waits at
        // the gate, and only then chooses its answer. A per-pair price in m_prices comes before
        // m_price, and a set failure text comes before both.
        Services().QueryTickerPrice = [this](const TradingPair& pair) {
            {
                std::lock_guard lock(m_calls_mutex);
                m_price_pairs.push_back(pair);
            }
            m_price_gate.Pass();
            // 0: the exchange answers that it lists no such pair.
            const double price =
                m_prices.count(TradingPairText(pair)) ? m_prices.at(TradingPairText(pair)) : m_price;
            if (!m_price_failure.empty())
                return exchanges::PriceRead{exchanges::AccountRead<double>::Unreadable(m_price_failure)};
            if (price == 0)
                return exchanges::PriceRead{exchanges::AccountRead<double>::Unreadable("invalid symbol"),
                                            true};
            return exchanges::PriceRead{exchanges::AccountRead<double>::Read(price)};
        };
        // The fake position read logs the coin of the task it is asked for and returns m_balance
        // once the gate lets it through.
        Services().QueryCoinBalance = [this](const TaskRecord& task) {
            {
                std::lock_guard lock(m_calls_mutex);
                m_balance_coins.push_back(task.bz.coin);
            }
            m_balance_gate.Pass();
            return m_balance;
        };
    }
    void TearDown() override {
        // The gates open first so that blocked reads can finish. JoinCancelledWork then waits for
        // them before the services and the fixture they capture go away; a late read would
        // otherwise call an emptied function or touch a destroyed test.
        m_price_gate.Open();
        m_balance_gate.Open();
        platform::JoinCancelledWork();
        Services().QueryTickerPrice = nullptr;
        Services().QueryCoinBalance = nullptr;
        platform::SetUiPoster(nullptr);
        platform::SetSleepHook(nullptr);
        SetGlobals(nullptr);
        m_state.reset();
    }

    // A dialog opened in `mode`, shown (not modal) so its handlers can be driven.
    std::unique_ptr<TaskSettingsDialog> Open(const char* mode) {
        auto dialog = std::make_unique<TaskSettingsDialog>(mode);
        // The task id source returns m_next_id, so a created task gets rwid 1234567, as the stored
        // row shows.
        dialog->SetTaskIdSource([this] { return m_next_id; });
        // The controls are built and filled before show, so each test sees the opening state.
        dialog->InitTaskSettingsWindow();
        dialog->show();
        return dialog;
    }
    template <typename T>
    static T* Find(QWidget& dialog, const char* name) {
        // A missing widget is reported by its name and null is returned. The loops that check for
        // null skip it and go on with the rest.
        T* widget = dialog.findChild<T*>(Q(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static QLineEdit* Edit(QWidget& d, const char* name) { return Find<QLineEdit>(d, name); }
    static std::string Text(QWidget& d, const char* name) { return Edit(d, name)->text().toStdString(); }
    static void SetText(QWidget& d, const char* name, const char* text) { Edit(d, name)->setText(Q(text)); }
    static void Choose(QWidget& d, const char* box_name, const char* item) {
        QComboBox* box = Find<QComboBox>(d, box_name);
        const int index = box->findText(Q(item));
        ASSERT_GE(index, 0) << item;
        box->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice.
        // Emitting it runs the handlers tied to a choice, such as the unit captions.
        emit box->activated(index);
    }
    // Leaves the pair box; the read it starts is still under way.
    static void LeavePairBox(QWidget& d, Qt::FocusReason reason = Qt::TabFocusReason) {
        QFocusEvent out(QEvent::FocusOut, reason);
        // The focus-out event goes straight to the pair box. Its reason matters: an
        // ActiveWindowFocusReason starts no read, as the test below shows.
        QApplication::sendEvent(Edit(d, kPairBoxName), &out);
        QApplication::processEvents();
    }
    // Until the dialog's reads have come back.
    static void Settle(TaskSettingsDialog& d) {
        // ProcessUntil pumps events until the dialog reports no read under way; the assertion
        // fails if that never happens.
        ASSERT_TRUE(test_support::ProcessUntil([&] { return !d.Reading(); }));
    }
    static void Click(QWidget& d, const char* button) { Find<QPushButton>(d, button)->click(); }
    // "确定", and the position read it may start.
    static void Save(TaskSettingsDialog& d) {
        // This clicks OK, then waits for whatever read the click started.
        Click(d, kOkButtonName);
        Settle(d);
    }
    static std::string ReadStatus(QWidget& d) {
        return Find<QLabel>(d, kReadStatusLabelName)->text().toStdString();
    }
    std::vector<TradingPair> PricePairs() {
        // The list is copied under the lock because read threads append to it.
        std::lock_guard lock(m_calls_mutex);
        return m_price_pairs;
    }
    std::vector<std::string> BalanceCoins() {
        std::lock_guard lock(m_calls_mutex);
        return m_balance_coins;
    }
    static std::vector<std::string> Messages() { return test_support::MessageBoxTexts(); }
    // The task goes both into the Task table and into the state's list, so the database and the
    // list start out in agreement.
    void SeedTask(const TaskRecord& t) {
        ASSERT_TRUE(InsertTaskRow(m_state->TaskDatabase(), t));
        m_state->AppendTask(t);
    }
    std::vector<TaskRecord> Reload() {
        // A fresh ProgramState on the same folder loads the tasks from the database the way a new
        // start does. Comparing that result with the live list shows what was really stored.
        ProgramState next(m_folder);
        EXPECT_TRUE(OpenAndPrepare(next.TaskDatabase(), next.TaskDatabasePath()));
        EXPECT_TRUE(LoadTasks(next));
        return next.TaskList();
    }
    size_t StoredRows() {
        // The count comes from the Task table itself, not from the in-memory list.
        Recordset rs = m_state->TaskDatabase().Query("select * from Task");
        EXPECT_TRUE(rs.RewindAndCount());
        return static_cast<size_t>(rs.RowCount());
    }

    test_support::TempFolder m_temp{"vantorel-dialog"};
    std::string m_folder;
    std::unique_ptr<ProgramState> m_state;
    int m_refreshes = 0;
    // The length, in ms, of each pause the sleep hook saw.
    std::vector<int64_t> m_pauses;
    std::function<void()> m_on_pause;
    // What the fake exchange answers; set before a read starts.
    double m_price = 0;
    std::map<std::string, double> m_prices;  // by pair text, before m_price
    std::string m_price_failure;             // not empty: the read fails with this reason
    // The default position {1.5, 0.25, 1.75} is stored as sl "1.75_1.5_0.25" by the create test.
    exchanges::BalanceRead m_balance = exchanges::BalanceRead::Read({1.5, 0.25, 1.75});
    Gate m_price_gate;
    Gate m_balance_gate;
    std::mutex m_calls_mutex;
    std::vector<TradingPair> m_price_pairs;
    std::vector<std::string> m_balance_coins;
    int32_t m_next_id = 1234567;
};

TEST_F(TaskSettingsDialogTest, ControlsCarryTheirNamesAndStartValues) {
    // With no account set, the unit captions keep their design text, ending in a full-width colon,
    // as checked below.
    m_state->SetAccount({});
    auto d = Open("");  // no mode: the start values as designed
    EXPECT_EQ(d->windowTitle(), Q("设置"));
    EXPECT_EQ(d->size(), QSize(618, 429));

    const std::pair<const char*, const char*> edits[] = {
        {kPairBoxName, "btc_usdt"},  {kChangeValueBoxName, "2"},      {kUpperBoundBoxName, "10"},
        {kLowerBoundBoxName, "2"},   {kBuyAmountBoxName, "1"},        {kSellAmountBoxName, "1"},
        {kBuyCountBoxName, "5"},     {kBoughtCountBoxName, "0"},      {kLastPriceBoxName, "8.5"},
        {kLastQuantityBoxName, "1"}, {kRiseSellBoxName, "10"},        {kFallBuyBoxName, "3"},
        {kReboundBuyBoxName, "0"},   {kMultipleBuyCountBoxName, "1"}, {kBuyDelayBoxName, "0"},
        {kMaxHoldingBoxName, "999"}, {kFallbackSellBoxName, "0"},     {kSellDelayBoxName, "0"},
        {kBaseHoldingBoxName, "2"},
    };
    for (const auto& [name, start] : edits) EXPECT_EQ(Text(*d, name), start) << name;

    const std::pair<const char*, bool> checks[] = {
        {kPreconditionBoxName, false}, {kByPriceBoxName, false},   {kMultipleBuyBoxName, false},
        {kCrossBuyBoxName, false},     {kCrossSellBoxName, false}, {kSellAllBoxName, true},
        {kCheckFillBoxName, false},
    };
    // A missing checkbox has already failed in Find, so it is skipped rather than dereferenced.
    for (const auto& [name, ticked] : checks) {
        if (auto* box = Find<QCheckBox>(*d, name)) {
            EXPECT_EQ(box->isChecked(), ticked) << name;
        }
    }

    struct Combo {
        const char* name;
        QStringList items;
        const char* start;
    };
    const Combo combos[] = {
        {kIndexBoxName, {Q("BTC指数"), Q("ETH指数"), Q("LTC指数"), Q("BCH指数"), Q("ETC指数")}, "ETH指数"},
        {kPreconditionCompareBoxName, {Q("大于"), Q("小于")}, "小于"},
        {kChangeBaseBoxName, {Q("上次成交价")}, "上次成交价"},
        {kBuyPriceTypeBoxName, {Q("限价"), Q("市价")}, "市价"},
        {kSellPriceTypeBoxName, {Q("限价"), Q("市价")}, "市价"},
    };
    for (const auto& c : combos) {
        QComboBox* box = Find<QComboBox>(*d, c.name);
        if (!box) continue;
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        EXPECT_EQ(items, c.items) << c.name;
        EXPECT_EQ(box->currentText(), Q(c.start)) << c.name;
    }

    const std::pair<const char*, const char*> buttons[] = {
        {kOutOfRangeButtonName, "清"}, {kBuyModeButtonName, "空"}, {kSellModeButtonName, "空"},
        {kCancelButtonName, "取消"},   {kOkButtonName, "确定"},
    };
    for (const auto& [name, caption] : buttons) {
        if (auto* button = Find<QPushButton>(*d, name)) {
            EXPECT_EQ(button->text(), Q(caption)) << name;
        }
    }
    EXPECT_EQ(Find<QLabel>(*d, kBuyUnitLabelName)->text(), Q("每次买入（元）："));
    EXPECT_EQ(Find<QLabel>(*d, kSellUnitLabelName)->text(), Q("每次卖出（元）："));

    // Each control sits in its group.
    auto group_of = [&](const char* name) {
        QWidget* w = d->findChild<QWidget*>(Q(name));
        auto* group = w ? qobject_cast<QGroupBox*>(w->parentWidget()) : nullptr;
        return group ? group->title().toStdString() : std::string("top");
    };
    EXPECT_EQ(group_of(kPairBoxName), "top");
    EXPECT_EQ(group_of(kByPriceBoxName), "top");
    EXPECT_EQ(group_of(kUpperBoundBoxName), "策略参数");
    EXPECT_EQ(group_of(kOutOfRangeButtonName), "策略参数");
    EXPECT_EQ(group_of(kChangeBaseBoxName), "策略参数");
    EXPECT_EQ(group_of(kBuyModeButtonName), "买入选项");
    EXPECT_EQ(group_of(kCrossBuyBoxName), "买入选项");
    EXPECT_EQ(group_of(kSellModeButtonName), "卖出选项");
    EXPECT_EQ(group_of(kBaseHoldingBoxName), "卖出选项");
    EXPECT_EQ(group_of(kCheckFillBoxName), "top");
}

TEST_F(TaskSettingsDialogTest, FillThenReadGivesBackEveryValue) {
    auto d = Open("");
    const TaskRecord task = DistinctTask();
    d->FillTaskSettingsControls(task);
    // Filling the controls also makes the task the state's working record.
    EXPECT_EQ(m_state->SettingsWorkTask(), task);
    EXPECT_EQ(Text(*d, kFallbackSellBoxName), "3.5e-06");
    // Reading back must give exactly what DraftOf predicts for this task.
    d->ReadTaskSettingsControls();
    EXPECT_EQ(SettingsDraft(), DraftOf(task));

    // Each flag and caption alone: a crossed pair of flags shows as the wrong one set.
    int32_t TaskRecord::*flags[] = {&TaskRecord::sfxzqztj, &TaskRecord::sfajg,      &TaskRecord::cxcz,
                                    &TaskRecord::mrfs,     &TaskRecord::sfascmrgsd, &TaskRecord::sfkqjhcbsm,
                                    &TaskRecord::mcfs,     &TaskRecord::sfkqjhcbm,  &TaskRecord::sfdcmrhycmc,
                                    &TaskRecord::jccjzt};
    for (auto flag : flags) {
        TaskRecord one = task;
        // Every flag is cleared before one is set, so only one flag differs from 0 on each pass.
        for (auto f : flags) one.*f = 0;
        one.*flag = 1;
        d->FillTaskSettingsControls(one);
        d->ReadTaskSettingsControls();
        EXPECT_EQ(SettingsDraft(), DraftOf(one));
    }
}

TEST_F(TaskSettingsDialogTest, BoxTextsBecomeStagedValues) {
    auto d = Open(kCreateTaskMode);
    struct Case {
        const char* text;
        double number;
        int32_t whole;
    };
    // Texts that are not numbers, or only a space, read as 0. Full-width digits read like ASCII
    // ones. Whole-number fields drop the fraction toward zero (2.9 to 2, -1.5 to -1). Numbers
    // beyond int32 clamp, so 99999999999 reads 2147483647 in the whole fields.
    const Case cases[] = {
        {"0.5", 0.5, 0},
        {"2.9", 2.9, 2},
        {"-1.5", -1.5, -1},
        {"abc", 0, 0},
        {" ", 0, 0},
        {"８．５", 8.5, 8},
        {"3.5e-06", 3.5e-06, 0},
        {"99999999999", 99999999999.0, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The first four boxes stage doubles and the last three stage int32 values.
        for (const char* box :
             {kLastPriceBoxName, kLastQuantityBoxName, kBaseHoldingBoxName, kMaxHoldingBoxName,
              kBuyCountBoxName, kMultipleBuyCountBoxName, kSellDelayBoxName})
            SetText(*d, box, c.text);
        d->ReadTaskSettingsControls();
        const SettingsDraftValues& s = SettingsDraft();
        EXPECT_DOUBLE_EQ(s.sccjj, c.number);
        EXPECT_DOUBLE_EQ(s.sccjl, c.number) << "a quantity is a number";
        EXPECT_DOUBLE_EQ(s.blcd, c.number);
        EXPECT_DOUBLE_EQ(s.zdcc, c.number);
        EXPECT_EQ(s.mrcs, c.whole);
        EXPECT_EQ(s.ascmrslmr, c.whole);
        EXPECT_EQ(s.mcycqrsj, c.whole);
    }

    // The staged pair changes only with a text of exactly two parts.
    SetText(*d, kPairBoxName, "eth_usdt");
    d->ReadTaskSettingsControls();
    // "btcusdt" has no separator, so the read leaves the staged eth_usdt in place.
    SetText(*d, kPairBoxName, "btcusdt");
    d->ReadTaskSettingsControls();
    EXPECT_EQ(SettingsDraft().bz, (TradingPair{"eth", "usdt"}));
}

TEST_F(TaskSettingsDialogTest, UnitCaptionsFollowExchangeAndPriceTypes) {
    auto buy_label = [](QWidget& d) { return Find<QLabel>(d, kBuyUnitLabelName)->text().toStdString(); };
    auto sell_label = [](QWidget& d) { return Find<QLabel>(d, kSellUnitLabelName)->text().toStdString(); };
    {
        m_state->SetAccount({kHuobiName, "K", "S"});
        auto d = Open(kCreateTaskMode);
        // With a kHuobiName account, both captions open on the amount form (元).
        EXPECT_EQ(buy_label(*d), "每次买入（元）");
        EXPECT_EQ(sell_label(*d), "每次卖出（元）");
        // The captions are recomputed on each choice. Choosing market for the sell side, which is
        // already the start item, turns the sell caption to the count form (数), though it opened
        // on the amount form.
        Choose(*d, kSellPriceTypeBoxName, "市价");
        EXPECT_EQ(sell_label(*d), "每次卖出（数）");
        Choose(*d, kBuyPriceTypeBoxName, "限价");
        EXPECT_EQ(buy_label(*d), "每次买入（数）");
        EXPECT_EQ(sell_label(*d), "每次卖出（数）");
    }
    {
        // With kBinanceName the sell caption starts in the count form. Only the buy caption
        // follows its price type, limit giving the count form and market the amount form.
        m_state->SetAccount({kBinanceName, "K", "S"});
        auto d = Open(kCreateTaskMode);
        EXPECT_EQ(buy_label(*d), "每次买入（元）");
        EXPECT_EQ(sell_label(*d), "每次卖出（数）");
        Choose(*d, kBuyPriceTypeBoxName, "限价");
        EXPECT_EQ(buy_label(*d), "每次买入（数）");
        Choose(*d, kBuyPriceTypeBoxName, "市价");
        EXPECT_EQ(buy_label(*d), "每次买入（元）");
    }
    {
        // A Huobi task with limit orders opens in modify mode with the count captions.
        m_state->SetAccount({kHuobiName, "K", "S"});
        TaskRecord t = DistinctTask();
        t.mrxdjglx = "限价";
        t.mcxdjglx = "限价";
        m_state->SetSelectedTask(t);
        // A task stored with limit orders on both sides shows the count captions as soon as the
        // dialog opens.
        auto d = Open(kModifyTaskMode);
        EXPECT_EQ(buy_label(*d), "每次买入（数）");
        EXPECT_EQ(sell_label(*d), "每次卖出（数）");
    }
    {
        m_state->SetAccount({});
        // Without an account, choosing price types leaves the design captions untouched.
        auto d = Open(kCreateTaskMode);
        Choose(*d, kBuyPriceTypeBoxName, "限价");
        Choose(*d, kSellPriceTypeBoxName, "限价");
        EXPECT_EQ(buy_label(*d), "每次买入（元）：");
        EXPECT_EQ(sell_label(*d), "每次卖出（元）：");
    }
}

TEST_F(TaskSettingsDialogTest, LeavingThePairBoxSuggestsARange) {
    auto d = Open(kCreateTaskMode);
    struct Case {
        const char* pair;
        double price;
        const char* failure;  // the read fails with this reason ("" : it does not)
        bool queried;
        const char* last;
        const char* lower;
        const char* upper;
        std::string told;
    };
    // The suggested range is the read price, half of it as the lower bound and 1.2 times it as the
    // upper bound: 8.5 gives 4.25 and 10.2. 0.1f widened to double shows how many digits appear,
    // 13 significant ones as in 0.1000000014901. A pair the exchange does not list, or a text that
    // names no valid market, sets all three boxes to 0.
    const Case cases[] = {
        {"btc_usdt", static_cast<double>(0.1f), "", true, "0.1000000014901", "0.05000000074506",
         "0.1200000017881", ""},
        {"eth_usdt", static_cast<double>(8.5f), "", true, "8.5", "4.25", "10.2", ""},
        // The exchange says it lists no such pair: the spelling is what to check.
        {"xyz_usdt", 0, "", true, "0", "0", "0", kPriceErrorText},
        {"btcusdt", 5, "", false, "0", "0", "0", kPriceErrorText},  // no market named: no request, price 0
        {"btc_us'dt", 5, "", false, "0", "0", "0", kPriceErrorText},
        // Any other failure says why, and the typed range stays.
        {"btc_usdt", 5, "交易所无应答", true, "77", "66", "88", PriceUnreadableMessage("交易所无应答")},
        {"btc_usdt", 5, "交易所返回HTTP 502", true, "77", "66", "88",
         PriceUnreadableMessage("交易所返回HTTP 502")},
        {"btc_usdt", 5, "api-signature-not-valid：Signature not valid", true, "77", "66", "88",
         "无法读取该交易对的价格，区间未更改！\r\n原因：api-signature-not-valid：Signature not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pair) + " " + c.failure);
        // Each case starts with no messages recorded and no pairs logged, so the checks see only
        // its own read.
        platform::ClearRecordedMessageBoxes();
        {
            std::lock_guard lock(m_calls_mutex);
            m_price_pairs.clear();
        }
        // A typed range is seeded so each case shows whether the boxes were replaced or left
        // alone.
        SetText(*d, kLastPriceBoxName, "77");
        SetText(*d, kLowerBoundBoxName, "66");
        SetText(*d, kUpperBoundBoxName, "88");
        SetText(*d, kPairBoxName, c.pair);
        m_price = c.price;
        m_price_failure = c.failure;
        LeavePairBox(*d);
        Settle(*d);
        const std::vector<TradingPair> asked = PricePairs();
        // A text without the separator, or with a quote, never reaches the exchange.
        EXPECT_EQ(asked.size(), c.queried ? 1u : 0u);
        if (c.queried && !asked.empty()) {
            EXPECT_EQ(TradingPairText(asked[0]), c.pair);
        }
        EXPECT_EQ(Text(*d, kLastPriceBoxName), c.last);
        EXPECT_EQ(Text(*d, kLowerBoundBoxName), c.lower);
        EXPECT_EQ(Text(*d, kUpperBoundBoxName), c.upper);
        EXPECT_EQ(Messages(), c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
        // When a read is over, the read-status label is empty again, whether it succeeded or
        // failed.
        EXPECT_EQ(ReadStatus(*d), "");
    }
    EXPECT_EQ(std::string(kPriceErrorText),
              "获取价格有误请检查货币名称是否正确！\r\n格式:币种_类型 如：btc_usdt");
    m_price_failure.clear();

    // The window losing activation (a message box) is no move out of the box.
    {
        std::lock_guard lock(m_calls_mutex);
        m_price_pairs.clear();
    }
    SetText(*d, kPairBoxName, "btc_usdt");
    // No read starts, and the check needs no Settle because nothing is under way.
    LeavePairBox(*d, Qt::ActiveWindowFocusReason);
    EXPECT_FALSE(d->Reading());
    EXPECT_TRUE(PricePairs().empty());
}

// While the price is read the dialog works and says so; whatever happens meanwhile, a result that
// no longer fits is dropped.
TEST_F(TaskSettingsDialogTest, APriceReadRunsBesideTheDialog) {
    auto d = Open(kCreateTaskMode);
    m_price = 3.0;
    // The gate is closed so the read hangs at the gate until the test opens it below.
    m_price_gate.Close();
    LeavePairBox(*d);
    // Once the read is known to be waiting at the gate, the dialog must report a read under way.
    ASSERT_TRUE(test_support::ProcessUntil([&] { return m_price_gate.arrived() == 1; }));
    EXPECT_TRUE(d->Reading());
    EXPECT_EQ(ReadStatus(*d), "正在读取…");
    // The dialog's controls work meanwhile.
    Click(*d, kOutOfRangeButtonName);
    EXPECT_EQ(Find<QPushButton>(*d, kOutOfRangeButtonName)->text(), Q("停"));

    // "确定" now would store the typed range that the price is about to replace: nothing is stored.
    Click(*d, kOkButtonName);
    EXPECT_EQ(Messages(), std::vector<std::string>{kPriceStillReadingText});
    EXPECT_FALSE(d->closed());
    // The refused OK leaves the button enabled and starts no position read.
    EXPECT_TRUE(Find<QPushButton>(*d, kOkButtonName)->isEnabled());
    EXPECT_TRUE(BalanceCoins().empty());
    EXPECT_EQ(m_state->TaskCount(), 0u);

    m_price_gate.Open();
    Settle(*d);
    // The held read's price 3.0 fills the last-price box once it is let through.
    EXPECT_EQ(Text(*d, kLastPriceBoxName), "3");
    EXPECT_EQ(ReadStatus(*d), "");
}

// A box the user types into while the price is read keeps the typed text when the price comes;
// the boxes left alone take the suggestion.
TEST_F(TaskSettingsDialogTest, ABoxTypedWhileThePriceIsReadKeepsWhatTheUserTyped) {
    // The expected texts come from SuggestRange itself, so this test checks which boxes take them,
    // not the arithmetic.
    const SuggestedRange range = SuggestRange(3.0);
    const std::vector<std::pair<const char*, std::string>> suggested = {
        {kLastPriceBoxName, range.last_price},
        {kLowerBoundBoxName, range.lower_bound},
        {kUpperBoundBoxName, range.upper_bound}};
    // A new dialog is used for each box. The gate's count keeps rising across dialogs, hence the
    // before value.
    for (const auto& [typed_box, ignored] : suggested) {
        SCOPED_TRACE(typed_box);
        auto d = Open(kCreateTaskMode);
        m_price = 3.0;
        m_price_gate.Close();
        const int before = m_price_gate.arrived();
        LeavePairBox(*d);
        ASSERT_TRUE(test_support::ProcessUntil([&] { return m_price_gate.arrived() == before + 1; }));
        SetText(*d, typed_box, "2.75");
        m_price_gate.Open();
        Settle(*d);
        for (const auto& [box, text] : suggested)
            EXPECT_EQ(Text(*d, box), box == typed_box ? std::string("2.75") : text) << box;
        // Cancel closes this dialog before the next pass opens another.
        Click(*d, kCancelButtonName);
    }
}

TEST_F(TaskSettingsDialogTest, APriceForAPairNoLongerInTheBoxIsDropped) {
    auto d = Open(kCreateTaskMode);
    // Each pair answers its own price, so a misplaced answer shows as the wrong number.
    m_prices = {{"btc_usdt", 5.0}, {"eth_usdt", 7.0}};
    // The first read hangs; the user types another pair meanwhile.
    m_price_gate.Close();
    SetText(*d, kPairBoxName, "btc_usdt");
    LeavePairBox(*d);
    ASSERT_TRUE(test_support::ProcessUntil([&] { return m_price_gate.arrived() == 1; }));
    SetText(*d, kPairBoxName, "eth_usdt");
    // Its answer comes before the user leaves the box: it is no price of eth_usdt.
    m_price_gate.Open();
    Settle(*d);
    // The btc answer was dropped because the box no longer held btc_usdt, so the start value 8.5
    // stays.
    EXPECT_EQ(Text(*d, kLastPriceBoxName), "8.5");
    // Left again: eth's read replaces a btc read still under way, whose late answer is dropped.
    m_price_gate.Close();
    SetText(*d, kPairBoxName, "btc_usdt");
    LeavePairBox(*d);
    ASSERT_TRUE(test_support::ProcessUntil([&] { return m_price_gate.arrived() == 2; }));
    SetText(*d, kPairBoxName, "eth_usdt");
    LeavePairBox(*d);
    // Both reads now wait at the gate: the btc one that was replaced, and the eth one.
    ASSERT_TRUE(test_support::ProcessUntil([&] { return m_price_gate.arrived() == 3; }));
    m_price_gate.Open();
    Settle(*d);
    // One more pass of the event loop lets any late btc answer arrive before the boxes are
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(Text(*d, kLastPriceBoxName), "7");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TaskSettingsDialogTest, PriceArrivingAfterCloseIsDropped) {
    for (bool by_cancel : {true, false}) {
        SCOPED_TRACE(by_cancel ? "cancel" : "close box");
        auto d = Open(kCreateTaskMode);
        m_price = 3.0;
        m_price_gate.Close();
        const int before = m_price_gate.arrived();
        LeavePairBox(*d);
        ASSERT_TRUE(test_support::ProcessUntil([&] { return m_price_gate.arrived() == before + 1; }));
        if (by_cancel)
            Click(*d, kCancelButtonName);
        else
            d->close();
        // Closing ends the read at once: the dialog reports no read under way while the worker
        // still waits at the gate.
        EXPECT_TRUE(d->closed());
        EXPECT_FALSE(d->Reading());
        m_price_gate.Open();
        // Once the cancelled read has finished and its post has been processed, the boxes still
        // hold the start values 8.5, 2 and 10.
        platform::JoinCancelledWork();
        QApplication::processEvents();
        EXPECT_EQ(Text(*d, kLastPriceBoxName), "8.5");
        EXPECT_EQ(Text(*d, kLowerBoundBoxName), "2");
        EXPECT_EQ(Text(*d, kUpperBoundBoxName), "10");
        EXPECT_TRUE(Messages().empty());
        // After closing, leaving the box asks for nothing.
        LeavePairBox(*d);
        EXPECT_FALSE(d->Reading());
        // The gate count is unchanged, so no new read was started.
        EXPECT_EQ(m_price_gate.arrived(), before + 1);
    }
    // The dialog goes while its read still hangs: the read's answer finds nothing to fill.
    {
        auto d = Open(kCreateTaskMode);
        m_price_gate.Close();
        const int before = m_price_gate.arrived();
        LeavePairBox(*d);
        ASSERT_TRUE(test_support::ProcessUntil([&] { return m_price_gate.arrived() == before + 1; }));
        // Destroying the dialog while its read is blocked must leave the later posted answer
        // nothing to fill and nothing to report.
        d.reset();
        m_price_gate.Open();
        platform::JoinCancelledWork();
        QApplication::processEvents();
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(TaskSettingsDialogTest, TogglesAndPreconditionControls) {
    auto d = Open(kCreateTaskMode);
    auto caption = [&](const char* name) { return Find<QPushButton>(*d, name)->text().toStdString(); };
    // The out-of-range button flips between two captions on each click. The buy and sell mode
    // buttons flip independently of each other.
    Click(*d, kOutOfRangeButtonName);
    EXPECT_EQ(caption(kOutOfRangeButtonName), "停");
    Click(*d, kOutOfRangeButtonName);
    EXPECT_EQ(caption(kOutOfRangeButtonName), "清");
    Click(*d, kBuyModeButtonName);
    EXPECT_EQ(caption(kBuyModeButtonName), "实");
    EXPECT_EQ(caption(kSellModeButtonName), "空");
    Click(*d, kSellModeButtonName);
    EXPECT_EQ(caption(kSellModeButtonName), "实");
    Click(*d, kBuyModeButtonName);
    EXPECT_EQ(caption(kBuyModeButtonName), "空");

    const char* controls[] = {kIndexBoxName, kPreconditionCompareBoxName, kChangeValueBoxName};
    for (const char* name : controls) EXPECT_FALSE(d->findChild<QWidget*>(Q(name))->isEnabled()) << name;
    // The precondition checkbox enables the index box, the compare box and the change value box,
    // and disables them again.
    Find<QCheckBox>(*d, kPreconditionBoxName)->click();
    for (const char* name : controls) EXPECT_TRUE(d->findChild<QWidget*>(Q(name))->isEnabled()) << name;
    Find<QCheckBox>(*d, kPreconditionBoxName)->click();
    for (const char* name : controls) EXPECT_FALSE(d->findChild<QWidget*>(Q(name))->isEnabled()) << name;
}

TEST_F(TaskSettingsDialogTest, ModifyOpensWithThePairAndPreconditionDisabled) {
    TaskRecord t = DistinctTask();  // precondition on
    // A qzzftj matching no item leaves the compare box on its start item, "小于".
    t.qzzftj = "";                  // matches no item: the start item stays
    m_state->SetSelectedTask(t);
    auto d = Open(kModifyTaskMode);
    // In modify mode the pair cannot be edited, and the three precondition controls open disabled
    // even though the checkbox is ticked. Only toggling it re-enables them.
    EXPECT_FALSE(Edit(*d, kPairBoxName)->isEnabled());
    EXPECT_EQ(Text(*d, kPairBoxName), "eth_btc");
    const char* controls[] = {kIndexBoxName, kPreconditionCompareBoxName, kChangeValueBoxName};
    for (const char* name : controls) EXPECT_FALSE(d->findChild<QWidget*>(Q(name))->isEnabled()) << name;
    EXPECT_TRUE(Find<QCheckBox>(*d, kPreconditionBoxName)->isChecked());
    EXPECT_EQ(Find<QComboBox>(*d, kPreconditionCompareBoxName)->currentText(), Q("小于"));

    Find<QCheckBox>(*d, kPreconditionBoxName)->click();  // off
    Find<QCheckBox>(*d, kPreconditionBoxName)->click();  // on again
    for (const char* name : controls) EXPECT_TRUE(d->findChild<QWidget*>(Q(name))->isEnabled()) << name;
}

TEST_F(TaskSettingsDialogTest, EveryEditBoxMustHoldText) {
    auto d = Open(kCreateTaskMode);
    // Each required box is emptied in turn and its text put back, so only one box is empty at a
    // time. SaveTaskSettings is called directly, not through the button.
    for (const char* name : kRequiredEditBoxes) {
        SCOPED_TRACE(name);
        platform::ClearRecordedMessageBoxes();
        const QString kept = Edit(*d, name)->text();
        Edit(*d, name)->clear();
        d->SaveTaskSettings();
        EXPECT_EQ(Messages(), std::vector<std::string>{"请检查设置是否为空！"});
        EXPECT_FALSE(d->closed());
        EXPECT_TRUE(Find<QPushButton>(*d, kOkButtonName)->isEnabled());
        Edit(*d, name)->setText(kept);
    }
    // The change value box counts even while disabled.
    EXPECT_FALSE(Edit(*d, kChangeValueBoxName)->isEnabled());
    EXPECT_EQ(m_state->TaskCount(), 0u);
    EXPECT_EQ(StoredRows(), 0u);
    EXPECT_TRUE(BalanceCoins().empty());
    // Each save attempt pauses once for 300 ms before it refuses, whichever box was empty.
    EXPECT_EQ(m_pauses, std::vector<int64_t>(19, 300));
}

TEST_F(TaskSettingsDialogTest, CreateWithStartValuesStoresTheRow) {
    auto d = Open(kCreateTaskMode);
    // With the start values, a create reads the position for btc, stores one row, closes as
    // Accepted and refreshes the grid once.
    Save(*d);
    EXPECT_TRUE(d->closed());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(m_refreshes, 1);
    EXPECT_EQ(BalanceCoins(), std::vector<std::string>{"btc"});
    EXPECT_TRUE(Messages().empty());

    // The row as stored, column by column.
    Recordset rs = m_state->TaskDatabase().Query("select * from Task");
    ASSERT_TRUE(rs.RewindAndCount());
    ASSERT_EQ(rs.RowCount(), 1);
    rs.NextRow();
    // Flags are stored as the texts 真 and 假. ssjg, zgwj and zdwj all take the last price 8.5.
    // jzj_tj is built from the fall-buy value 3 and the rise-sell value 10. qjsx and qjxx store
    // the price and the crossed flag joined by "_".
    const std::pair<const char*, const char*> expected[] = {
        {"bz_tj", "btc_usdt"},
        {"rwid", "1234567"},
        {"rwzt", "真"},
        {"sl", "1.75_1.5_0.25"},
        {"cbj", "8.5"},
        {"sz", "0"},
        {"yk", "0"},
        {"ykbfb", "0"},
        {"dqj", "0"},
        {"jzj_tj", "区间交易 跌3%买 涨10%卖"},
        {"zhiyin", ""},
        {"zhisun", ""},
        {"ydzs", ""},
        {"hl_ftzt", ""},
        {"beizhu", "等待买入"},
        {"bz", "btc_usdt"},
        {"rwlx", "区间交易"},
        {"ssjg", "8.5"},
        {"zgwj", "8.5"},
        {"zdwj", "8.5"},
        {"gwhl", "0"},
        {"dwft", "0"},
        {"sfxzqztj", "假"},
        {"zfz", "2"},
        {"sfajg", "假"},
        {"qjsx", "10_假"},
        {"qjxx", "2_假"},
        {"cxcz", "1"},
        {"mcmr", "1"},
        {"mcmc", "1"},
        {"mrcs", "5"},
        {"ymcs", "0"},
        {"sccjj", "8.5"},
        {"sccjl", "1"},
        {"cjszmc", "10"},
        {"cjxdmr", "3"},
        {"zdgdftmr", "0"},
        {"sfascmrgsd", "假"},
        {"ascmrslmr", "1"},
        {"mrycqrsj", "0"},
        {"zdcc", "999"},
        {"sfkqjhcbsm", "假"},
        {"zggdhlmc", "0"},
        {"mcycqrsj", "0"},
        {"sfkqjhcbm", "假"},
        {"sfdcmrhycmc", "真"},
        {"blcd", "2"},
        {"jccjzt", "假"},
        {"zs", "ETH指数"},
        {"qzzftj", "小于"},
        {"mrxdjglx", "市价"},
        {"mcxdjglx", "市价"},
        {"zdjsjz", "上次成交价"},
        {"mrfs", "1"},
        {"mcfs", "1"},
        {"cjxx", "0_0"},
    };
    // The expected list must name every column once, so a new column cannot go unchecked.
    ASSERT_EQ(std::size(expected), kTaskColumnCount);
    for (const auto& [column, text] : expected) EXPECT_EQ(rs.FieldText(column), text) << column;

    // The loader at the next start reads back the task the list holds.
    const auto list = m_state->TaskList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Reload(), list);
    // After the save, the working record is the task that was added.
    EXPECT_EQ(m_state->SettingsWorkTask(), list[0]);
}

TEST_F(TaskSettingsDialogTest, CreateAfterModifyStartsFromZero) {
    // Opening a task in modify mode leaves it as the working record; a new task takes nothing of it.
    SeedTask(DistinctTask());
    m_state->SetSelectedTask(DistinctTask());
    {
        // The modify dialog is cancelled, but opening it left DistinctTask as the working record.
        auto modify = Open(kModifyTaskMode);
        Click(*modify, kCancelButtonName);
    }
    auto d = Open(kCreateTaskMode);
    Find<QCheckBox>(*d, kCrossSellBoxName)->click();  // only "跨区间后成倍数卖"
    SetText(*d, kLastQuantityBoxName, "0.5");
    Save(*d);
    ASSERT_TRUE(d->closed());
    const auto list = m_state->TaskList();
    ASSERT_EQ(list.size(), 2u);
    const TaskRecord& t = list[1];
    // Fields with no control start from 0 in a new task rather than taking DistinctTask's values,
    // such as gwhl 1.5 or cjxx {1, 2}.
    EXPECT_EQ(t.gwhl, 0);
    EXPECT_EQ(t.dwft, 0);
    EXPECT_EQ(t.cjxx, TradeInfo{});
    EXPECT_EQ(t.gdsj, 0);
    EXPECT_EQ(t.cfsj, 0);
    // Only the clicked cross-sell flag is set.
    EXPECT_EQ(t.sfkqjhcbm, 1);
    EXPECT_EQ(t.sfkqjhcbsm, 0);
    EXPECT_EQ(t.sccjl, 0.5) << "a quantity keeps its fraction";
    EXPECT_EQ(Reload(), list);
}

TEST_F(TaskSettingsDialogTest, DuplicatePairKeepsTheDialogAndItsEntries) {
    TaskRecord existing = DistinctTask();
    existing.bz = {"btc", "usdt"};
    SeedTask(existing);
    auto d = Open(kCreateTaskMode);
    // The duplicate check ignores case, so "BTC_usdt" clashes with the stored btc_usdt.
    SetText(*d, kPairBoxName, "BTC_usdt");
    SetText(*d, kFallBuyBoxName, "4.5");
    Save(*d);
    EXPECT_EQ(Messages(), std::vector<std::string>{"任务有重复，无法添加！"});
    EXPECT_FALSE(d->closed());
    EXPECT_EQ(Text(*d, kPairBoxName), "BTC_usdt");
    EXPECT_EQ(Text(*d, kFallBuyBoxName), "4.5");
    EXPECT_TRUE(Find<QPushButton>(*d, kOkButtonName)->isEnabled());
    EXPECT_EQ(m_state->TaskCount(), 1u);
    EXPECT_EQ(StoredRows(), 1u);

    // Another pair goes through.
    SetText(*d, kPairBoxName, "eth_usdt");
    Save(*d);
    EXPECT_TRUE(d->closed());
    ASSERT_EQ(m_state->TaskCount(), 2u);
    // The task goes through under the other pair, and its jzj_tj text carries the fall-buy value
    // typed before the refusal.
    EXPECT_EQ(m_state->TaskAt(1)->rwxx.jzj_tj, "区间交易 跌4.5%买 涨10%卖");
}

// A position that cannot be read is no position of 0: the dialog says so, keeps its entries and
// stores nothing; the next try that reads it saves the task.
TEST_F(TaskSettingsDialogTest, UnreadablePositionKeepsTheDialogAndStoresNothing) {
    auto d = Open(kCreateTaskMode);
    SetText(*d, kFallBuyBoxName, "4.5");
    // A failed position read reports the reason the exchange gave and stores nothing, so the user
    // can try again.
    m_balance = exchanges::BalanceRead::Unreadable("-1003：Too many requests.");
    Save(*d);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{
                  "无法读取该币种的持仓数量，任务未添加，请稍后再试！\r\n原因：-1003：Too many requests."});
    EXPECT_FALSE(d->closed());
    EXPECT_EQ(Text(*d, kFallBuyBoxName), "4.5");
    EXPECT_TRUE(Find<QPushButton>(*d, kOkButtonName)->isEnabled());
    EXPECT_EQ(m_state->TaskCount(), 0u);
    EXPECT_EQ(StoredRows(), 0u);
    EXPECT_EQ(m_refreshes, 0);

    platform::ClearRecordedMessageBoxes();
    m_balance = exchanges::BalanceRead::Read({0, 0, 0});  // nothing held: a position of its own
    Save(*d);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(d->closed());
    ASSERT_EQ(m_state->TaskCount(), 1u);
    // A read of all zeros counts as a real position and is stored as such.
    EXPECT_EQ(m_state->TaskAt(0)->rwxx.sl, PositionQuantity{});
}

TEST_F(TaskSettingsDialogTest, MalformedPairIsRefused) {
    auto d = Open(kCreateTaskMode);
    // Refused forms: no separator, three parts, an empty part, a quote and a space. Each is
    // refused before any position read, and the box keeps the typed text.
    for (const char* pair : {"btcusdt", "btc_usdt_x", "_usdt", "btc_", "bt'c_usdt", "btc_us dt"}) {
        SCOPED_TRACE(pair);
        platform::ClearRecordedMessageBoxes();
        SetText(*d, kPairBoxName, pair);
        Save(*d);
        EXPECT_EQ(Messages(), std::vector<std::string>{kPairFormatText});
        EXPECT_FALSE(d->closed());
        EXPECT_EQ(Text(*d, kPairBoxName), pair);
    }
    EXPECT_TRUE(BalanceCoins().empty());
    EXPECT_EQ(m_state->TaskCount(), 0u);
    EXPECT_EQ(StoredRows(), 0u);
}

TEST_F(TaskSettingsDialogTest, CancelOrCloseWhileSavingStoresNothing) {
    struct Case {
        const char* name;
        bool during_pause;  // else while the position is read
        bool by_cancel;     // else by the window's close box
    };
    const Case cases[] = {
        {"cancel in pause", true, true},
        {"close in pause", true, false},
        {"cancel in balance query", false, true},
        {"close in balance query", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_refreshes = 0;
        {
            std::lock_guard lock(m_calls_mutex);
            m_balance_coins.clear();
        }
        auto d = Open(kCreateTaskMode);
        // The lambda holds the raw dialog pointer, because d itself is still needed after the
        // action.
        auto act = [&, dialog = d.get()] {
            if (c.by_cancel)
                Click(*dialog, kCancelButtonName);
            else
                dialog->close();
        };
        // When set, the action runs inside the OK button's pause, before any position read starts.
        // The hook is set again on each pass, so an earlier case's action does not carry over.
        m_on_pause = c.during_pause ? std::function<void()>(act) : nullptr;
        // The gate's count rises across cases, so progress is measured from before.
        const int before = m_balance_gate.arrived();
        m_balance_gate.Close();
        Click(*d, kOkButtonName);
        if (!c.during_pause) {
            // The position is being read: "确定" waits, the rest of the dialog works.
            ASSERT_TRUE(test_support::ProcessUntil([&] { return m_balance_gate.arrived() == before + 1; }));
            EXPECT_TRUE(d->Reading());
            EXPECT_EQ(ReadStatus(*d), "正在读取…");
            // While the position is read, OK is disabled, so the second press is ignored.
            EXPECT_FALSE(Find<QPushButton>(*d, kOkButtonName)->isEnabled());
            Click(*d, kOkButtonName);  // a second press does nothing
            act();
        }
        // Opening the gate lets the cancelled read end. JoinCancelledWork waits for it, and
        // processEvents delivers its post, which must store nothing.
        m_balance_gate.Open();
        platform::JoinCancelledWork();
        QApplication::processEvents();
        EXPECT_TRUE(d->closed());
        EXPECT_EQ(d->result(), QDialog::Rejected);
        // A close during the pause prevents the position read; a close during the read lets that
        // one read happen.
        EXPECT_EQ(BalanceCoins().size(), c.during_pause ? 0u : 1u);
        EXPECT_EQ(m_refreshes, c.by_cancel ? 1 : 0) << "only Cancel refreshes the grid";
        EXPECT_EQ(m_state->TaskCount(), 0u);
        EXPECT_EQ(StoredRows(), 0u);
        EXPECT_TRUE(Messages().empty());
    }
}

// The pair was changed while its position was read: that position is no position of the new
// pair, and nothing is stored until "确定" is pressed again.
TEST_F(TaskSettingsDialogTest, APositionForAPairNoLongerInTheBoxStoresNothing) {
    auto d = Open(kCreateTaskMode);
    m_balance_gate.Close();
    Click(*d, kOkButtonName);
    ASSERT_TRUE(test_support::ProcessUntil([&] { return m_balance_gate.arrived() == 1; }));
    // The box is changed while the btc position is still held at the gate.
    SetText(*d, kPairBoxName, "eth_usdt");
    m_balance_gate.Open();
    Settle(*d);
    EXPECT_FALSE(d->closed());
    EXPECT_EQ(m_state->TaskCount(), 0u);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(Find<QPushButton>(*d, kOkButtonName)->isEnabled());
    Save(*d);
    EXPECT_TRUE(d->closed());
    ASSERT_EQ(m_state->TaskCount(), 1u);
    EXPECT_EQ(m_state->TaskAt(0)->bz, (TradingPair{"eth", "usdt"}));
    // The second save reads the position again, this time for eth.
    EXPECT_EQ(BalanceCoins(), (std::vector<std::string>{"btc", "eth"}));
}

// The pair box was left while the position was read: the range on its way is not stored over.
TEST_F(TaskSettingsDialogTest, APositionThatComesWhileThePriceIsReadStoresNothing) {
    auto d = Open(kCreateTaskMode);
    m_price = 4.0;
    m_balance_gate.Close();
    Click(*d, kOkButtonName);
    ASSERT_TRUE(test_support::ProcessUntil([&] { return m_balance_gate.arrived() == 1; }));
    m_price_gate.Close();
    LeavePairBox(*d);
    // Now a position read and a price read are both under way. Releasing the position first must
    // meet the price read still running.
    ASSERT_TRUE(test_support::ProcessUntil([&] { return m_price_gate.arrived() == 1; }));
    m_balance_gate.Open();
    ASSERT_TRUE(test_support::ProcessUntil([&] { return !Messages().empty(); }));
    EXPECT_EQ(Messages(), std::vector<std::string>{kPriceStillReadingText});
    EXPECT_EQ(m_state->TaskCount(), 0u);
    EXPECT_TRUE(Find<QPushButton>(*d, kOkButtonName)->isEnabled());

    m_price_gate.Open();
    Settle(*d);
    platform::ClearRecordedMessageBoxes();
    Save(*d);
    ASSERT_EQ(m_state->TaskCount(), 1u);
    // The task stored after the price arrived has the price 4.0 as its sccjj.
    EXPECT_EQ(m_state->TaskAt(0)->sccjj, 4.0);
}

TEST_F(TaskSettingsDialogTest, CancelRefreshesAndCloseBoxDoesNothingElse) {
    auto d = Open(kCreateTaskMode);
    SetText(*d, kLastPriceBoxName, "9");
    Click(*d, kCancelButtonName);
    EXPECT_TRUE(d->closed());
    EXPECT_EQ(m_refreshes, 1);
    // Cancel reads no controls, so the typed 9 never reaches the draft.
    EXPECT_EQ(SettingsDraft(), SettingsDraftValues{}) << "nothing was read";

    auto e = Open(kCreateTaskMode);
    e->close();
    EXPECT_TRUE(e->closed());
    // The close box adds no refresh to the one from Cancel.
    EXPECT_EQ(m_refreshes, 1);
    EXPECT_EQ(m_state->TaskCount(), 0u);
}

TEST_F(TaskSettingsDialogTest, ModifyResetsAndKeepsTheListedFields) {
    const TaskRecord before = DistinctTask();
    SeedTask(before);
    m_state->SetSelectedTask(before);
    auto d = Open(kModifyTaskMode);
    SetText(*d, kLastPriceBoxName, "9.5");
    SetText(*d, kFallBuyBoxName, "4");
    SetText(*d, kRiseSellBoxName, "11");
    SetText(*d, kUpperBoundBoxName, "60");
    SetText(*d, kBaseHoldingBoxName, "21");
    Save(*d);
    ASSERT_TRUE(d->closed());
    EXPECT_TRUE(BalanceCoins().empty()) << "a modified task keeps its position";

    TaskRecord expected = before;
    // A new last price sets ssjg, zgwj, zdwj and sccjj together, and jzj_tj is rebuilt from the
    // new fall-buy and rise-sell values. Everything else in the task is kept.
    expected.ssjg = expected.zgwj = expected.zdwj = 9.5;
    expected.sccjj = 9.5;
    expected.cjxdmr = 4;
    expected.cjszmc = 11;
    expected.qjsx.price = 60;  // crossed stays 1
    expected.blcd = 21;
    expected.rwxx.jzj_tj = "区间交易 跌4%买 涨11%卖";
    const auto list = m_state->TaskList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], expected);
    EXPECT_EQ(Reload(), list);
    EXPECT_EQ(m_refreshes, 1);
}

TEST_F(TaskSettingsDialogTest, ModifyOfAVanishedTaskClosesWithoutWriting) {
    // The selected task is in neither the list nor the table, so saving it closes the dialog with
    // no write and no message.
    m_state->SetSelectedTask(DistinctTask());  // not in TaskList
    auto d = Open(kModifyTaskMode);
    Save(*d);
    EXPECT_TRUE(d->closed());
    EXPECT_EQ(m_state->TaskCount(), 0u);
    EXPECT_EQ(StoredRows(), 0u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TaskSettingsDialogTest, FailedWritesAreReportedAndChangeNothing) {
    const TaskRecord before = DistinctTask();
    SeedTask(before);
    // Dropping the table makes the next insert and the next update fail.
    ASSERT_TRUE(m_state->TaskDatabase().Execute("DROP TABLE Task"));
    {
        auto d = Open(kCreateTaskMode);
        Save(*d);
        EXPECT_EQ(Messages(), std::vector<std::string>{kInsertFailedText});
        EXPECT_FALSE(d->closed());
        // A failed insert leaves the dialog open and the list as it was.
        EXPECT_EQ(m_state->TaskList(), std::vector<TaskRecord>{before});
    }
    platform::ClearRecordedMessageBoxes();
    {
        m_state->SetSelectedTask(before);
        auto d = Open(kModifyTaskMode);
        SetText(*d, kLastPriceBoxName, "1");
        Save(*d);
        EXPECT_EQ(Messages(), std::vector<std::string>{kUpdateFailedText});
        EXPECT_FALSE(d->closed());
        EXPECT_EQ(m_state->TaskList(), std::vector<TaskRecord>{before});
    }
}

TEST_F(TaskSettingsDialogTest, OpenerRunsTheDialogModally) {
    std::string seen_mode;
    bool seen_disabled_pair = false;
    TaskRecord t = DistinctTask();
    m_state->SetSelectedTask(t);
    // OpenTaskSettingsWindow blocks in the dialog's modal loop. A zero-delay timer fires inside
    // that loop, finds the visible dialog among the top-level widgets, checks it and cancels it,
    // which lets the call return.
    QTimer::singleShot(0, [&] {
        TaskSettingsDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<TaskSettingsDialog*>(w); candidate && candidate->isVisible())
                dialog = candidate;
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isModal());
        seen_mode = dialog->mode();
        seen_disabled_pair = !Edit(*dialog, kPairBoxName)->isEnabled();
        Click(*dialog, kCancelButtonName);
    });
    OpenTaskSettingsWindow(nullptr, kModifyTaskMode);
    EXPECT_EQ(seen_mode, kModifyTaskMode);
    EXPECT_TRUE(seen_disabled_pair);
    // The one refresh comes from the Cancel click inside the timer.
    EXPECT_EQ(m_refreshes, 1);
}

}  // namespace
}  // namespace vantorel
