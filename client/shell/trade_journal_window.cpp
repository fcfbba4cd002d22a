#include "client/shell/trade_journal_window.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace vantorel {
namespace {

constexpr const char* kSelectJournal = "select * from Single_record";
constexpr const char* kDeleteJournal = "delete from Single_record";
// Rows added between two turns of the event loop.
constexpr int kRowsPerBatch = 200;

// Filter bits, and the combinations that have a statement.
constexpr unsigned kMarket = 8, kPair = 4, kObject = 2, kAttribute = 1;
constexpr unsigned kSupported[] = {0,
                                   kMarket,
                                   kMarket | kPair,
                                   kMarket | kPair | kObject,
                                   kMarket | kPair | kObject | kAttribute,
                                   kMarket | kObject | kAttribute,
                                   kAttribute,
                                   kPair};

struct Column {
    const char* title;
    int width;
    const char* field;  // nullptr: the running number
};
constexpr Column kColumns[] = {
    {"序号", 50, nullptr},
    {"交易市场", 50, "Trading_market"},
    {"货币", 80, "currency"},
    {"对象", 100, "object"},
    {"属性", 100, "attribute"},
    {"内容", 500, "content"},
    {"成交状态", 50, "Transaction_status"},
    {"执行时间", 150, "CreatedTime"},
};

QComboBox* AddList(QWidget* parent, const char* name, std::initializer_list<const char*> items, QRect place) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    for (const char* item : items) box->addItem(QString::fromUtf8(item));
    box->setCurrentIndex(-1);
    box->setGeometry(place);
    return box;
}

void AddLabel(QWidget* parent, const char* name, const char* text, QRect place) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(place);
    // The designed widths suit a 12-pixel font; a wider font gets the room its caption needs.
    label->resize(std::max(place.width(), label->sizeHint().width()), place.height());
}

QPushButton* AddButton(QWidget* parent, const char* name, const char* text, QRect place) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(place);
    return button;
}

std::optional<std::string> Selected(const QComboBox* box) {
    if (box->currentIndex() < 0) return std::nullopt;
    return box->currentText().toStdString();
}

void ShowFailure(const char* text) {
    platform::ShowMessageBox(text, kRecordsetNotOpenTitle, platform::MessageIcon::Stop);
}

}  // namespace

std::optional<JournalQuery> BuildJournalQuery(const JournalFilters& filters) {
    const unsigned set = (filters.market ? kMarket : 0) | (filters.pair.empty() ? 0 : kPair) |
                         (filters.object ? kObject : 0) | (filters.attribute ? kAttribute : 0);
    if (std::find(std::begin(kSupported), std::end(kSupported), set) == std::end(kSupported))
        return std::nullopt;

    JournalQuery query;
    std::string where;
    auto add = [&](const char* condition, std::string value) {
        where += where.empty() ? " where " : " and ";
        where += condition;
        query.params.push_back(std::move(value));
    };
    if (filters.market) add("Trading_market = ?", *filters.market);
    // The pair text is a bound value: a quote in it is a character like any other. LIKE keeps its
    // rules (part of the text, ASCII letters without regard to case).
    if (!filters.pair.empty()) add("currency like ?", "%" + filters.pair + "%");
    if (filters.object) add("object = ?", *filters.object);
    if (filters.attribute) add("attribute = ?", *filters.attribute);
    query.sql = std::string(kSelectJournal) + where + " ORDER BY id";
    return query;
}

TradeJournalWindow::TradeJournalWindow(ProgramState& state, QWidget* parent)
    : QDialog(parent), m_state(state) {
    setObjectName("TradeJournalWindow");
    setWindowTitle(QString::fromUtf8("交易日志"));
    setGeometry(50, 50, 1001, 468);

    AddLabel(this, "标签1", "交易市场：", {12, 21, 56, 15});
    m_market = AddList(this, "组合框_交易市场", {"火币网", "币安网", "OKEX网", "FCoin网"}, {77, 18, 96, 15});
    AddLabel(this, "标签2", "货币对：", {182, 21, 56, 15});
    m_pair = new QLineEdit(this);
    m_pair->setObjectName(QString::fromUtf8("编辑框_货币对"));
    m_pair->setGeometry(247, 18, 66, 19);
    AddLabel(this, "标签3", "对象：", {322, 21, 36, 15});
    m_object = AddList(this, "组合框_对象", {"区间交易"}, {367, 18, 96, 15});
    AddLabel(this, "标签4", "属性：", {472, 21, 36, 15});
    m_attribute =
        AddList(this, "组合框_属性", {"市价买入", "市价卖出", "限价卖出", "限价买入"}, {521, 18, 96, 15});
    // The lists are a little taller than designed so their text is not cut on this platform.
    for (QComboBox* box : {m_market, m_object, m_attribute}) box->setFixedHeight(20);
    m_pair->setFixedHeight(20);

    QPushButton* filter = AddButton(this, "按钮_筛选", "筛选", {626, 16, 81, 24});
    QPushButton* clear = AddButton(this, "按钮_清除所有数据", "清除所有数据", {716, 16, 81, 24});
    QPushButton* error_log = AddButton(this, "按钮_打开错误日志", "打开错误日志", {806, 16, 81, 24});
    QPushButton* refresh = AddButton(this, "按钮_刷新", "刷新", {898, 16, 81, 24});

    m_group = new QGroupBox(QString::fromUtf8("交易日志"), this);
    m_group->setObjectName(QString::fromUtf8("分组框1"));
    m_group->setGeometry(1, 49, 991, 364);
    m_list = new QTreeWidget(m_group);
    m_list->setObjectName(QString::fromUtf8("超级列表框_交易日志"));
    m_list->setGeometry(7, 23, 976, 336);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setColumnCount(static_cast<int>(std::size(kColumns)));
    QStringList titles;
    for (const Column& c : kColumns) titles << QString::fromUtf8(c.title);
    m_list->setHeaderLabels(titles);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        m_list->setColumnWidth(i, kColumns[i].width);

    m_status = new QStatusBar(this);
    m_status->setObjectName(QString::fromUtf8("状态条1"));
    m_status->setSizeGripEnabled(false);
    m_status->setGeometry(0, 375, 901, 20);

    m_fill_timer.setSingleShot(true);
    m_fill_timer.setInterval(0);
    connect(&m_fill_timer, &QTimer::timeout, this, &TradeJournalWindow::AppendPendingRows);
    connect(filter, &QPushButton::clicked, this, &TradeJournalWindow::FilterTradeJournal);
    connect(refresh, &QPushButton::clicked, this, &TradeJournalWindow::RefreshTradeJournal);
    connect(clear, &QPushButton::clicked, this, &TradeJournalWindow::ClearTradeJournal);
    connect(error_log, &QPushButton::clicked, this, &TradeJournalWindow::OpenErrorLogFile);

    LoadTradeJournal();
}

TradeJournalWindow::~TradeJournalWindow() { StopFilling(); }

JournalFilters TradeJournalWindow::CurrentFilters() const {
    return {Selected(m_market), m_pair->text().toStdString(), Selected(m_object), Selected(m_attribute)};
}

void TradeJournalWindow::LoadTradeJournal() {
    FillJournalList({std::string(kSelectJournal) + " ORDER BY id", {}}, kRecordsetNotOpenText);
}

void TradeJournalWindow::FilterTradeJournal() {
    const std::optional<JournalQuery> query = BuildJournalQuery(CurrentFilters());
    if (!query) {
        StopFilling();
        m_list->clear();
        ShowFailure(kJournalFilterFailedText);
        return;
    }
    FillJournalList(*query, kJournalFilterFailedText);
}

void TradeJournalWindow::RefreshTradeJournal() { FilterTradeJournal(); }

void TradeJournalWindow::ClearTradeJournal() {
    StopFilling();
    // A failed delete is not told: the reload shows the rows that are still there.
    m_state.TaskDatabase().Execute(kDeleteJournal);
    LoadTradeJournal();
}

void TradeJournalWindow::OpenErrorLogFile() {
    const std::string path = m_state.DataFolder() + "/Error.txt";
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) platform::OpenWithDesktop(path);
}

bool TradeJournalWindow::FillJournalList(const JournalQuery& query, const char* failure_text) {
    StopFilling();
    m_list->clear();
    std::optional<Recordset> rows = QueryTable(m_state.TaskDatabase(), query.sql, query.params);
    if (!rows) {
        ShowFailure(failure_text);
        return false;
    }
    m_pending = std::move(rows);
    m_rows_added = 0;
    m_pending->NextRow();
    AppendPendingRows();
    return true;
}

void TradeJournalWindow::StopFilling() {
    m_fill_timer.stop();
    if (m_pending) m_pending->Close();
    m_pending.reset();
}

void TradeJournalWindow::AppendPendingRows() {
    if (!m_pending) return;
    QList<QTreeWidgetItem*> batch;
    for (int n = 0; n < kRowsPerBatch && !m_pending->End(); ++n, m_pending->NextRow()) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, QString::number(++m_rows_added));
        for (int c = 1; c < static_cast<int>(std::size(kColumns)); ++c)
            item->setText(c, QString::fromStdString(m_pending->FieldText(kColumns[c].field)));
        batch.append(item);
    }
    m_list->addTopLevelItems(batch);
    if (!m_pending->End()) {
        m_fill_timer.start();  // the rest after the events that wait
        return;
    }
    StopFilling();
    m_list->scrollToBottom();  // the newest rows in view
}

void TradeJournalWindow::LayoutTradeJournalWindow() {
    m_group->resize(width() - 20, height() - 72);
    m_list->resize(m_group->width() - 18, m_group->height() - 70);
    // The status bar sits at the bottom edge, below the group box whatever the size.
    m_status->setGeometry(0, height() - 20, width(), 20);
}

void TradeJournalWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutTradeJournalWindow();
}

void OpenTradeJournalWindow(QWidget* parent) {
    TradeJournalWindow window(Globals(), parent);
    window.exec();
}

}  // namespace vantorel
