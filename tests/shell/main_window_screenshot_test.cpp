// The main window with three tasks and the three dialogs it opens, rendered as a user sees them:
// Chinese text has a font, no two controls overlap and no caption is cut. Runs on the platform
// of the environment (offscreen under CTest, xcb under xvfb-run). With VANTOREL_SCREENSHOT_DIR
// set, the pictures are kept there as PNG files for a look by eye.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <filesystem>
#include <memory>

#include "client/shell/main_window.h"
#include "client/shell/market_account_dialog.h"
#include "client/shell/program.h"
#include "client/shell/sms_reminder_dialog.h"
#include "client/shell/task_grid.h"
#include "client/shell/trade_journal_window.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/settings.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;

TaskRecord Task(int32_t id, const char* coin, double available, double yk) {
    TaskRecord t;
    t.bz = {coin, "usdt"};
    t.rwlx = kRangeTradingType;
    t.rwxx.rwid = id;
    t.rwxx.bz_tj = std::string(coin) + "_usdt";
    t.rwxx.sl = {available, 0, available};
    t.rwxx.cbj = 6543.21;
    t.rwxx.sz = 1234.5;
    t.rwxx.yk = yk;
    t.rwxx.ykbfb = yk / 10;
    t.rwxx.dqj = 6600.125;
    t.rwxx.jzj_tj = "基准价：6500";
    t.rwxx.zhiyin = "止盈 7000";
    t.rwxx.zhisun = "止损 6000";
    t.rwxx.hl_ftzt = "回落0.5%|反弹1%";
    t.rwxx.beizhu = "等待买入";
    return t;
}

// The visible children of `parent` that are controls of their own (not parts of a composite; an
// overlay that lets every mouse event through, like the grid's fixed column, is such a part).
std::vector<QWidget*> Controls(QWidget* parent) {
    std::vector<QWidget*> controls;
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->isVisible() && !w->objectName().isEmpty() && !w->isWindow() &&
            !w->testAttribute(Qt::WA_TransparentForMouseEvents))
            controls.push_back(w);
    }
    return controls;
}

// Every control lies inside its parent, no two sibling controls share a pixel, and each label or
// button shows its whole caption.
void ExpectTidy(QWidget* parent, const std::string& where) {
    const std::vector<QWidget*> controls = Controls(parent);
    for (size_t i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(parent->rect().contains(controls[i]->geometry()))
            << where << ": " << controls[i]->objectName().toStdString() << " reaches out of its parent";
        for (size_t j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << where << ": " << controls[i]->objectName().toStdString() << " overlaps "
                << controls[j]->objectName().toStdString();
        }
        QWidget* w = controls[i];
        QString text;
        int room = w->width();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            room = label->contentsRect().width();
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            text = button->text();
            room = w->width() - 8;  // the frame and its margin
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            text = check->text();
            room = w->width() - 20;  // the box
        }
        if (!text.isEmpty()) {
            EXPECT_LE(w->fontMetrics().horizontalAdvance(text), room)
                << where << ": caption cut in " << w->objectName().toStdString();
        }
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) continue;
        ExpectTidy(w, where + "/" + w->objectName().toStdString());
    }
}

class ScreenshotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "main_window_screenshot_test";
        static char* argv[] = {name, nullptr};
        if (!qApp) s_app = new QApplication(argc, argv);
    }
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("vantorel-shot-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        platform::MutableSettings().data_dir = m_dir.string();
        const char* keep = std::getenv("VANTOREL_SCREENSHOT_DIR");
        m_out = keep ? fs::path(keep) : m_dir;
        fs::create_directories(m_out);
    }
    void TearDown() override {
        FreeGlobals();
        fs::remove_all(m_dir);
    }
    void Save(QWidget* w, const char* file) {
        const QPixmap picture = w->grab();
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(QString::fromStdString((m_out / file).string()), "PNG"));
    }

    static QApplication* s_app;
    fs::path m_dir;
    fs::path m_out;
};
QApplication* ScreenshotTest::s_app = nullptr;

TEST_F(ScreenshotTest, MainWindowWithThreeTasksAndItsDialogs) {
    ASSERT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        << "no font for Chinese text (fonts-noto-cjk)";
    {
        Database db;
        ASSERT_TRUE(OpenAndPrepare(db, (m_dir / "data.db").string()));
        ASSERT_TRUE(InsertTaskRow(db, Task(100001, "btc", 0.0005, 12.5)));
        ASSERT_TRUE(InsertTaskRow(db, Task(100002, "eth", 2.25, -3.5)));
        ASSERT_TRUE(InsertTaskRow(db, Task(100003, "ltc", 0, 0)));
        ASSERT_TRUE(
            db.Execute("INSERT INTO Single_record (Trading_market, currency, object, attribute, content, "
                       "Transaction_status) VALUES ('币安网', 'eth_usdt', '区间交易', '市价买入', "
                       "'买入 0.5 个，价格 2000', '完全成交')"));
        db.Shutdown();
    }
    InitGlobals();
    MainWindow window;
    window.show();
    window.InitMainWindow();
    for (int i = 0; i < 100 && window.grid()->rowCount() < 3; ++i) QApplication::processEvents();
    ASSERT_EQ(window.grid()->rowCount(), 3);
    window.SetAvailableAssets(QString::fromUtf8("可用资产：1523.75 USDT"));
    for (int i = 0; i < 5; ++i) window.SetStatusPanel(i, QString::fromUtf8("BTC指数：6543.21  +1.25%"));
    QApplication::processEvents();
    Save(&window, "main_window.png");
    ExpectTidy(window.centralWidget(), "MainWindow");
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());

    // Scrolled sideways, "序号" stays at the left edge.
    window.resize(700, 431);
    window.grid()->horizontalScrollBar()->setValue(window.grid()->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    Save(&window, "main_window_scrolled.png");
    window.grid()->horizontalScrollBar()->setValue(0);
    window.resize(1176, 431);
    QApplication::processEvents();

    window.taskMenu()->popup(window.mapToGlobal(QPoint(200, 150)));
    QApplication::processEvents();
    Save(window.taskMenu(), "task_menu.png");
    window.taskMenu()->hide();

    Globals().SetAccount({"OKEX网", "access-key", "secret-key"});
    MarketAccountDialog account(Globals(), &window);
    account.show();
    QApplication::processEvents();
    Save(&account, "market_account_dialog.png");
    auto* tabs = account.findChild<QTabWidget*>(QString::fromUtf8("选择夹1"));
    ASSERT_NE(tabs, nullptr);
    ExpectTidy(tabs->widget(0), "MarketAccountDialog/关联交易市场");
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
    Save(&account, "market_account_dialog_strategy.png");
    ExpectTidy(tabs->widget(1), "MarketAccountDialog/策略设置");

    SmsReminderDialog reminder(Globals(), &window);
    reminder.show();
    QApplication::processEvents();
    Save(&reminder, "sms_reminder_dialog.png");
    ExpectTidy(&reminder, "SmsReminderDialog");

    TradeJournalWindow journal(Globals(), &window);
    journal.show();
    while (journal.Filling()) QApplication::processEvents();
    QApplication::processEvents();
    Save(&journal, "trade_journal_window.png");
    ExpectTidy(&journal, "TradeJournalWindow");
}

}  // namespace
}  // namespace vantorel
