// The journal window over a fixture data.db: the whole list, the filter combinations that have a
// statement and those refused, a quote in the pair box, clearing, a fill replaced by a newer one,
// and the error log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "client/shell/trade_journal_window.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "tests/support/message_boxes.h"
#include "tests/support/temp_data_folder.h"

namespace vantorel {
namespace {

// One journal row to insert. The object column always gets the same fixed text, and the content
// embeds the id.
struct JournalRow {
    int id;
    const char* market;
    const char* pair;
    const char* attribute;
};

// Inserted out of id order: the list shows id order.
const JournalRow kRows[] = {
    {1, "火币网", "btc_usdt", "市价买入"}, {2, "币安网", "eth_usdt", "限价买入"},
    {6, "币安网", "bnb_usdt", "闪电卖出"}, {3, "币安网", "ETH_BTC", "市价卖出"},
    {4, "OKEX网", "eth_usdt", "限价卖出"}, {5, "FCoin网", "ft_usdt", "市价买入"},
    {7, "火币网", "eth_usdt", "区间超限"}, {8, "币安网", "eth_usdt", "市价卖出"},
    {9, "火币网", "ht_usdt", "限价卖出"},  {10, "FCoin网", "ft_btc", "市价卖出"},
};

class JournalTest : public ::testing::Test {
protected:
    // Inserts kRows into the fixture's open database. Odd ids get one status and even ids another.
    // Binding with placeholders stores the single quotes in the content unchanged.
    void SetUp() override {
        ASSERT_FALSE(m_data.path().empty());
        m_dir = m_data.path();
        // Clears earlier desktop opens, so the error-log test sees only its own.
        platform::ClearRecordedDesktopOpens();
        m_state = &m_data.state();
        Database& db = m_state->TaskDatabase();
        ASSERT_TRUE(db.IsOpen());
        for (const JournalRow& r : kRows) {
            ASSERT_TRUE(db.Execute(
                "INSERT INTO Single_record (id, Trading_market, currency, object, attribute, content, "
                "Transaction_status) VALUES (?, ?, ?, '区间交易', ?, ?, ?)",
                {std::to_string(r.id), r.market, r.pair, r.attribute,
                 "记录" + std::to_string(r.id) + "：价格 '1.5'", r.id % 2 ? "完全成交" : "未知"}));
        }
    }
    void TearDown() override { m_window.reset(); }

    // Builds the window and waits for its fill, so every test checks a finished list.
    TradeJournalWindow& Open() {
        m_window = std::make_unique<TradeJournalWindow>(*m_state);
        Drain();
        return *m_window;
    }
    // The window adds rows in batches between events. Filling() stays true until the last batch,
    // so the list is final once it drops.
    void Drain() {
        while (m_window->Filling()) QApplication::processEvents();
    }
    template <typename T>
    T* Find(const char* name) {
        T* w = m_window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Select(const char* list, const char* item) {
        auto* box = Find<QComboBox>(list);
        // findText gives -1 for an absent item; the assertion stops before an invalid index is
        // set.
        const int index = box->findText(QString::fromUtf8(item));
        ASSERT_GE(index, 0) << item;
        box->setCurrentIndex(index);
    }
    // Drains after the click, because filter, refresh and clear can each start a new fill.
    void Click(const char* name) {
        Find<QPushButton>(name)->click();
        Drain();
    }
    QTreeWidget* List() { return Find<QTreeWidget>("超级列表框_交易日志"); }
    // The journal ids of the listed rows (read back from their content).
    std::vector<int> ListedIds() {
        std::vector<int> ids;
        QTreeWidget* list = List();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QString content = list->topLevelItem(i)->text(5);
            // The id sits between two leading characters and "："; for "记录10：…" indexOf gives 4,
            // and mid(2, 2) yields "10".
            ids.push_back(content.mid(2, content.indexOf(QString::fromUtf8("：")) - 2).toInt());
            // Column 0 is a running number 1..n independent of ids, so it restarts at 1 after a
            // filter.
            EXPECT_EQ(list->topLevelItem(i)->text(0), QString::number(i + 1)) << "running number";
        }
        return ids;
    }
    static std::vector<std::string> Texts() { return test_support::MessageBoxTexts(); }

    test_support::RecordedMessageBoxes m_boxes;
    // Opens data.db in a temporary folder; m_state points into it for the fixture's life. m_window
    // is declared last, so it is destroyed first.
    test_support::TempDataFolder m_data{test_support::OpenDatabase::kYes, "vantorel-journal"};
    std::string m_dir;
    ProgramState* m_state = nullptr;
    std::unique_ptr<TradeJournalWindow> m_window;
};

TEST_F(JournalTest, OpeningListsTheWholeJournalInIdOrder) {
    Open();
    // Rows were inserted with 6 before 3, yet the list is in id order.
    EXPECT_EQ(ListedIds(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    QTreeWidget* list = List();
    ASSERT_EQ(list->columnCount(), 8);
    EXPECT_EQ(list->headerItem()->text(5), QString::fromUtf8("内容"));
    EXPECT_EQ(list->columnWidth(5), 500);
    const QTreeWidgetItem* third = list->topLevelItem(2);
    EXPECT_EQ(third->text(1), QString::fromUtf8("币安网"));
    EXPECT_EQ(third->text(2), "ETH_BTC");
    EXPECT_EQ(third->text(3), QString::fromUtf8("区间交易"));
    EXPECT_EQ(third->text(4), QString::fromUtf8("市价卖出"));
    EXPECT_EQ(third->text(5), QString::fromUtf8("记录3：价格 '1.5'"));
    EXPECT_EQ(third->text(6), QString::fromUtf8("完全成交"));
    // Only the length is checked, because the time value differs between runs.
    EXPECT_EQ(third->text(7).size(), 19) << "local date and time, e.g. 2024-01-02 03:04:05";
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(m_window->windowTitle(), QString::fromUtf8("交易日志"));
}

struct FilterCase {
    const char* name;
    // nullptr leaves the combo box untouched; an empty pair leaves the edit box empty.
    const char* market;  // nullptr: not selected
    const char* pair;
    const char* object;
    const char* attribute;
    std::vector<int> ids;  // empty with refused
    bool refused;
};

// The pair text matches a substring regardless of case: "eth" and "ETH" both match ETH_BTC. "%"
// and "_" act as wildcards, so "t%_b" matches ETH_BTC and ft_btc. Refused combinations show
// kJournalFilterFailedText and list nothing.
const FilterCase kFilterCases[] = {
    {"None", nullptr, "", nullptr, nullptr, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
    {"Market", "币安网", "", nullptr, nullptr, {2, 3, 6, 8}, false},
    {"MarketPair", "币安网", "eth", nullptr, nullptr, {2, 3, 8}, false},
    {"MarketPairObject", "币安网", "ETH", "区间交易", nullptr, {2, 3, 8}, false},
    {"MarketPairObjectAttribute", "币安网", "eth", "区间交易", "市价卖出", {3, 8}, false},
    {"MarketObjectAttribute", "火币网", "", "区间交易", "限价卖出", {9}, false},
    {"Attribute", nullptr, "", nullptr, "市价买入", {1, 5}, false},
    {"Pair", nullptr, "usdt", nullptr, nullptr, {1, 2, 4, 5, 6, 7, 8, 9}, false},
    {"FCoinRows", "FCoin网", "", nullptr, nullptr, {5, 10}, false},
    {"QuoteInPairMatchesNothing", nullptr, "eth'", nullptr, nullptr, {}, false},
    {"PercentIsLikeWildcard", nullptr, "t%_b", nullptr, nullptr, {3, 10}, false},
    {"MarketAndObjectRefused", "币安网", "", "区间交易", nullptr, {}, true},
    {"MarketAndAttributeRefused", "币安网", "", nullptr, "市价卖出", {}, true},
    {"ObjectOnlyRefused", nullptr, "", "区间交易", nullptr, {}, true},
    {"PairAndAttributeRefused", nullptr, "eth", nullptr, "市价卖出", {}, true},
};

// gtest prints a parameter through this, so failures show the case name.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class JournalFilterTest : public JournalTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(JournalFilterTest, FilterAndRefreshListTheMatchingRowsOrRefuse) {
    const FilterCase& c = GetParam();
    Open();
    if (c.market) Select("组合框_交易市场", c.market);
    Find<QLineEdit>("编辑框_货币对")->setText(QString::fromUtf8(c.pair));
    if (c.object) Select("组合框_对象", c.object);
    if (c.attribute) Select("组合框_属性", c.attribute);
    // Both buttons must give the same result; recorded boxes are cleared before each so every
    // count is its own.
    for (const char* button : {"按钮_筛选", "按钮_刷新"}) {
        SCOPED_TRACE(button);
        platform::ClearRecordedMessageBoxes();
        Click(button);
        EXPECT_EQ(ListedIds(), c.ids);
        if (c.refused) {
            ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
            const auto box = platform::RecordedMessageBoxes()[0];
            EXPECT_EQ(box.text, kJournalFilterFailedText);
            EXPECT_EQ(box.title, "提示");
            EXPECT_EQ(box.icon, platform::MessageIcon::Stop);
        } else {
            EXPECT_TRUE(Texts().empty());
        }
    }
}

// Instances are named after the case names, which therefore must be valid test names.
INSTANTIATE_TEST_SUITE_P(Combinations, JournalFilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JournalTest, APairTextTooLongForTheDatabaseIsToldSo) {
    Open();
    // The edit box holds at most 32767 characters; in UTF-8 CJK ones pass the database's limit.
    Find<QLineEdit>("编辑框_货币对")->setText(QString(20000, QChar(0x4E2D)));
    Click("按钮_筛选");
    EXPECT_TRUE(ListedIds().empty());
    EXPECT_EQ(Texts(), std::vector<std::string>{kJournalPairTooLongText});
}

TEST_F(JournalTest, ClearEmptiesTableAndListWithoutAsking) {
    Open();
    Click("按钮_清除所有数据");
    EXPECT_TRUE(ListedIds().empty());
    EXPECT_TRUE(Texts().empty());
    // Clearing empties the table itself, not just the list.
    auto rs = QueryTable(m_state->TaskDatabase(), "select * from Single_record");
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->RowCount(), 0);
}

TEST_F(JournalTest, AClosedDatabaseShowsTheRecordsetMessage) {
    // With the database closed, opening and clearing each show kRecordsetNotOpenText once.
    m_state->TaskDatabase().Close();
    Open();
    EXPECT_TRUE(ListedIds().empty());
    EXPECT_EQ(Texts(), std::vector<std::string>{kRecordsetNotOpenText});
    platform::ClearRecordedMessageBoxes();
    Click("按钮_清除所有数据");
    EXPECT_EQ(Texts(), std::vector<std::string>{kRecordsetNotOpenText});
}

TEST_F(JournalTest, ANewFillReplacesOneStillRunning) {
    Database& db = m_state->TaskDatabase();
    // Inserts 1490 rows in one transaction; the lambda returns false at the first failed insert.
    ASSERT_TRUE(db.Transaction([](Database& d) {
        for (int id = 11; id <= 1500; ++id)
            if (!d.Execute(
                    "INSERT INTO Single_record (id, Trading_market, currency, object, attribute, content) "
                    "VALUES (?, '币安网', 'eth_usdt', '区间交易', '市价卖出', ?)",
                    {std::to_string(id), "记录" + std::to_string(id) + "："}))
                return false;
        return true;
    }));
    m_window = std::make_unique<TradeJournalWindow>(*m_state);
    // 1500 rows exceed one batch, so the fill is still running right after construction.
    ASSERT_TRUE(m_window->Filling()) << "a long journal is added between events";
    QApplication::processEvents();  // one batch more

    // The filter runs while the first fill has rows left: only its own rows end in the list.
    Select("组合框_交易市场", "火币网");
    Click("按钮_筛选");
    // The filter replaces the unfinished fill: only the three matching rows remain, with none left
    // over from the first fill.
    EXPECT_EQ(ListedIds(), (std::vector<int>{1, 7, 9}));

    Select("组合框_交易市场", "币安网");
    // Clicked without draining, so the clear comes while this fill is running; it must stop the
    // fill and leave the list empty.
    Find<QPushButton>("按钮_筛选")->click();
    ASSERT_TRUE(m_window->Filling());
    Click("按钮_清除所有数据");
    EXPECT_TRUE(ListedIds().empty());
}

TEST_F(JournalTest, ErrorLogOpensOnlyWhenItExists) {
    Open();
    Click("按钮_打开错误日志");
    EXPECT_TRUE(platform::RecordedDesktopOpens().empty());
    // The open is checked through the recorded desktop opens.
    std::ofstream(m_dir + "/Error.txt") << "火币网----btc_usdt----refused\n";
    Click("按钮_打开错误日志");
    EXPECT_EQ(platform::RecordedDesktopOpens(), std::vector<std::string>{m_dir + "/Error.txt"});
    EXPECT_TRUE(Texts().empty());
}

TEST_F(JournalTest, ResizeFollowsTheWindow) {
    Open();
    m_window->show();
    m_window->resize(800, 500);
    QApplication::processEvents();
    auto* group = Find<QWidget>("分组框1");
    // At 800×500 the group box is 20 narrower and 72 shorter than the window, and the list is 18
    // narrower and 70 shorter than the group box.
    EXPECT_EQ(group->size(), QSize(780, 428));
    EXPECT_EQ(List()->size(), QSize(762, 358));
}

}  // namespace
}  // namespace vantorel
