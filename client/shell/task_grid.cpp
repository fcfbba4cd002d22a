#include "client/shell/task_grid.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>

#include "client/exchanges/exchange_limits.h"
#include "client/store/pending_order_store.h"
#include "client/store/program_state.h"
#include "platform/number_text.h"
#include "platform/ui_post.h"

namespace vantorel {
namespace {

// A cell of the grid: a text and, where a colour is written, its background. Held as such rather
// than in QTableWidgetItem's list of role values, which costs an allocation and a search per value
// set: a start-up fills 16,000 cells, and a view asks only the visible ones for their data.
class GridCell final : public QTableWidgetItem {
public:
    static constexpr int kType = UserType;

    GridCell() : QTableWidgetItem(kType) {}

    // Changes the cell without telling the model: the refresh holds the model's signals and
    // repaints the views once after the fill.
    void Fill(const QString& text, const GridColour& colour, bool own_colour) {
        m_text = text;
        m_colour = colour;
        m_own_colour = own_colour;
    }

    QVariant data(int role) const override {
        switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
                return m_text;
            case Qt::BackgroundRole:
                return m_own_colour ? QVariant(QBrush(QColor(m_colour.r, m_colour.g, m_colour.b))) : QVariant();
            case Qt::ToolTipRole:
                // The status cell's text (why an order still waits, the fall-back and rebound) is
                // cut at the column's width: its tooltip shows all of it.
                if (!m_text.isEmpty() && column() == kGridStatusColumn) return m_text;
                return QTableWidgetItem::data(role);
            default:
                return QTableWidgetItem::data(role);
        }
    }

    // What others set goes where data() reads it, and the views hear of it.
    void setData(int role, const QVariant& value) override {
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            m_text = value.toString();
        } else if (role == Qt::BackgroundRole) {
            const QColor colour = value.value<QBrush>().color();
            m_own_colour = value.isValid();
            m_colour = {static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
                        static_cast<uint8_t>(colour.blue())};
        } else {
            QTableWidgetItem::setData(role, value);
            return;
        }
        if (QTableWidget* table = tableWidget()) {
            const QModelIndex index = table->model()->index(row(), column());
            emit table->model()->dataChanged(index, index, {role});
        }
    }

    QTableWidgetItem* clone() const override { return new GridCell(*this); }

private:
    QString m_text;
    GridColour m_colour;
    bool m_own_colour = false;
};

// What holds the linked exchange's reads now, and when the earliest end among the texts passes
// (0: none is named). Nothing without a linked exchange or the program's limits.
struct LinkedHolds {
    GridHolds texts;
    std::chrono::milliseconds changesIn{0};
};
LinkedHolds LinkedExchangeHolds(ProgramState& state) {
    exchanges::ExchangeLimitsSet* limits_set = exchanges::ProgramLimits();
    exchanges::ExchangeLimits* limits = limits_set ? limits_set->Of(state.CurrentExchange()) : nullptr;
    if (!limits) return {};
    const exchanges::ShownHold prices = limits->ReadHold(exchanges::EndpointGroup::kMarketData);
    const exchanges::ShownHold orders = limits->ReadHold(exchanges::EndpointGroup::kOrderQueries);
    LinkedHolds holds{{prices.reason, orders.reason}, {}};
    for (const auto& changes_in : {prices.changesIn, orders.changesIn})
        if (changes_in.count() > 0 && (holds.changesIn.count() == 0 || changes_in < holds.changesIn))
            holds.changesIn = changes_in;
    return holds;
}

}  // namespace

TaskGrid::TaskGrid(ProgramState& state, QWidget* parent)
    : QTableWidget(0, kGridColumnCount, parent), m_state(state) {
    setObjectName("高级表格自动交易_区间交易_任务");
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(kGridRowHeight);
    horizontalHeader()->setDefaultSectionSize(kGridDefaultColumnWidth);
    horizontalHeader()->setHighlightSections(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Columns slide under the fixed column by pixels; by whole columns one would hide beneath it.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A cell's default colours, whatever the desktop's theme: white, with black text. A cell
    // holds a colour of its own only where one is written.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    CreateFrozenColumn();
    m_hold_ends.setSingleShot(true);
    connect(&m_hold_ends, &QTimer::timeout, this, &TaskGrid::RefreshTaskGrid);
}

void TaskGrid::CreateFrozenColumn() {
    m_frozen = new QTableView(this);
    m_frozen->setObjectName(QString::fromUtf8("序号固定列"));
    m_frozen->setModel(model());
    m_frozen->setPalette(palette());
    m_frozen->setFrameShape(QFrame::NoFrame);
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_frozen->setSelectionMode(QAbstractItemView::NoSelection);
    m_frozen->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollMode(verticalScrollMode());
    m_frozen->verticalHeader()->setVisible(false);
    m_frozen->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
    m_frozen->horizontalHeader()->setHighlightSections(false);
    m_frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 1; c < kGridColumnCount; ++c) m_frozen->setColumnHidden(c, true);
    m_frozen->setColumnWidth(0, columnWidth(0));
    viewport()->stackUnder(m_frozen);

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (column != 0) return;
        m_frozen->setColumnWidth(0, size);
        PlaceFrozenColumn();
    });
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int row, int, int size) { m_frozen->setRowHeight(row, size); });
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(),
            &QAbstractSlider::setValue);
    PlaceFrozenColumn();
}

void TaskGrid::PlaceFrozenColumn() {
    m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    m_frozen->setGeometry(frameWidth(), frameWidth(), columnWidth(0),
                          viewport()->height() + horizontalHeader()->height());
    m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void TaskGrid::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    PlaceFrozenColumn();
}

void TaskGrid::updateGeometries() {
    QTableWidget::updateGeometries();
    if (m_frozen) PlaceFrozenColumn();
}

void TaskGrid::WriteHeader(const std::array<int, kGridColumnCount>& widths) {
    QStringList titles;
    for (const char* title : kGridTitles) titles << QString::fromUtf8(title);
    setHorizontalHeaderLabels(titles);
    for (int c = 0; c < kGridColumnCount; ++c)
        setColumnWidth(c, widths[c] > 0 ? widths[c] : kGridDefaultColumnWidth);
    // Clicking only moves the current cell; it never marks a range.
    setSelectionMode(QAbstractItemView::NoSelection);
}

void TaskGrid::WriteStartHeader() { WriteHeader(kGridStartWidths); }

void TaskGrid::ResetTaskGrid() {
    clearContents();
    setRowCount(0);
    WriteHeader(kGridRebuildWidths);
}

void TaskGrid::RefreshTaskGrid() {
    m_refresh_pending = false;
    const std::vector<TaskRecord> tasks = m_state.TaskList();
    const GridWaits waits = OrderWaits(m_state.TaskDatabase());
    const LinkedHolds holds = LinkedExchangeHolds(m_state);
    const int filled_rows = rowCount();
    setRowCount(static_cast<int>(tasks.size()));
    // Rows repeat most texts of the row above (pair, zeros, status): such a text is shared.
    std::array<std::pair<std::string, QString>, kGridColumnCount> above;
    // Each cell's change signal would make both views (the grid and its fixed column) find and
    // repaint that cell's rectangle, 16,000 times at a start: the signals are held for the fill
    // and the two viewports repainted once after it. (Rows come and go above, with signals.)
    const QSignalBlocker quiet(model());
    for (size_t i = 0; i < tasks.size(); ++i) {
        const int r = static_cast<int>(i);
        GridRow row = BuildGridRow(tasks[i], r + 1, waits, holds.texts);
        for (int c = 0; c < kGridColumnCount; ++c) {
            auto& [text, shown] = above[c];
            if (i == 0 || row.texts[c] != text) {
                shown = QString::fromStdString(row.texts[c]);
                text = std::move(row.texts[c]);
            }
            // A row added just now has no cells yet. A new cell is filled before it joins the
            // table: one change for the view to handle instead of several. It takes a colour of its
            // own only when that is not the default white.
            QTableWidgetItem* held = r < filled_rows ? item(r, c) : nullptr;
            auto* cell = held && held->type() == GridCell::kType ? static_cast<GridCell*>(held) : nullptr;
            const bool fresh = cell == nullptr;
            if (fresh) cell = new GridCell;
            cell->Fill(shown, row.colours[c], !fresh || row.colours[c] != kGridWhite);
            if (fresh) setItem(r, c, cell);
        }
    }
    viewport()->update();
    m_frozen->viewport()->update();
    if (holds.changesIn.count() > 0)
        m_hold_ends.start(holds.changesIn);
    else
        m_hold_ends.stop();
}

void TaskGrid::RequestRefresh() {
    if (m_refresh_pending.exchange(true)) return;
    QPointer<TaskGrid> self(this);
    platform::PostToUi([self] {
        if (self) self->RefreshTaskGrid();
    });
}

std::optional<int32_t> TaskGrid::TaskIdOfRow(int row) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    const QTableWidgetItem* cell = item(row, kGridColumnCount - 1);
    if (!cell || cell->text().isEmpty()) return std::nullopt;
    return platform::ParseLeadingInt32(cell->text().toStdString());
}

bool TaskGrid::SelectCurrentTask() {
    const std::optional<int32_t> id = TaskIdOfRow(currentRow());
    if (!id) return false;
    // A text that matches no task leaves the previous selection.
    if (auto task = m_state.FindTask(*id)) m_state.SetSelectedTask(std::move(*task));
    return true;
}

void TaskGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The menu acts on the row under the mouse: make it current first. Outside the rows it
        // never acts on a row clicked before.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid()) {
            setCurrentCell(index.row(), index.column());
            ShowTaskMenu(event->globalPosition().toPoint());
        } else if (m_state.AutoTradingStopped.load() == 1 && showTaskMenu) {
            showTaskMenu(event->globalPosition().toPoint(), false);
        }
        return;
    }
    QTableWidget::mousePressEvent(event);
}

void TaskGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) EditTaskByDoubleClick();
}

void TaskGrid::ShowTaskMenu(const QPoint& global_pos) {
    if (m_state.AutoTradingStopped.load() != 1 || currentRow() < 0) return;
    if (!SelectCurrentTask()) return;
    if (showTaskMenu) showTaskMenu(global_pos, true);
}

void TaskGrid::EditTaskByDoubleClick() {
    if (m_state.AutoTradingStopped.load() != 1 || currentRow() < 0) return;
    if (!SelectCurrentTask()) return;
    if (m_state.SelectedTask().rwlx == kRangeTradingType && openEditTaskWindow) openEditTaskWindow();
}

}  // namespace vantorel
