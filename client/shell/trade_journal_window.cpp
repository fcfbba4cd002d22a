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
#include <array>
#include <filesystem>
#include <system_error>

#include "client/store/journal_store.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace vantorel {
namespace {

// Rows added between two turns of the event loop.
constexpr int kRowsPerBatch = 200;

struct Column {
    const char* title;
    int width;
};
constexpr Column kColumns[] = {
    {"序号", 50},  {"交易市场", 50}, {"货币", 80},     {"对象", 100},
    {"属性", 100}, {"内容", 500},    {"成交状态", 50}, {"执行时间", 150},
};

// The texts of columns 1 to 7 of a row.
std::array<const std::string*, 7> RowTexts(const JournalEntry& e) {
    return {&e.row.market,  &e.row.currency, &e.row.object,  &e.row.attribute,
            &e.row.content, &e.row.status,   &e.created_time};
}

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

void TradeJournalWindow::LoadTradeJournal() { FillJournalList({}, kRecordsetNotOpenText); }

void TradeJournalWindow::FilterTradeJournal() { FillJournalList(CurrentFilters(), kJournalFilterFailedText); }

void TradeJournalWindow::RefreshTradeJournal() { FilterTradeJournal(); }

void TradeJournalWindow::ClearTradeJournal() {
    StopFilling();
    // A failed delete is not told: the reload shows the rows that are still there.
    ClearJournal(m_state.TaskDatabase());
    LoadTradeJournal();
}

void TradeJournalWindow::OpenErrorLogFile() {
    const std::string path = m_state.DataFolder() + "/Error.txt";
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) platform::OpenWithDesktop(path);
}

bool TradeJournalWindow::FillJournalList(const JournalFilters& filters, const char* failure_text) {
    StopFilling();
    m_list->clear();
    JournalSelection selection = SelectJournalRows(m_state.TaskDatabase(), filters);
    switch (selection.error) {
        case JournalSelectError::kNone:
            break;
        case JournalSelectError::kPairTooLong:
            ShowFailure(kJournalPairTooLongText);
            return false;
        case JournalSelectError::kUnsupportedFilters:
        case JournalSelectError::kQueryFailed:
            ShowFailure(failure_text);
            return false;
    }
    m_pending = std::move(selection.rows);
    m_rows_added = 0;
    m_filling = true;
    AppendPendingRows();
    return true;
}

void TradeJournalWindow::StopFilling() {
    m_fill_timer.stop();
    m_pending.clear();
    m_rows_added = 0;
    m_filling = false;
}

void TradeJournalWindow::AppendPendingRows() {
    if (!m_filling) return;
    QList<QTreeWidgetItem*> batch;
    for (int n = 0; n < kRowsPerBatch && m_rows_added < m_pending.size(); ++n) {
        const JournalEntry& entry = m_pending[m_rows_added++];
        auto* item = new QTreeWidgetItem;
        item->setText(0, QString::number(m_rows_added));
        int column = 1;
        for (const std::string* text : RowTexts(entry))
            item->setText(column++, QString::fromStdString(*text));
        batch.append(item);
    }
    m_list->addTopLevelItems(batch);
    if (m_rows_added < m_pending.size()) {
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
