// The task grid "高级表格自动交易_区间交易_任务": one row per task of TaskList.
//
// Only the UI thread touches the widget. RequestRefresh may be called from any thread: it posts
// one refresh to the UI thread (several requests before it runs make one refresh), which works
// from a copy of the tasks taken under the task list's lock, so a worker never waits for the UI.
//
// Column 0 ("序号") stays in place when the grid scrolls sideways: a view of that column alone lies
// over the grid's left edge (same model, same row heights, scrolled up and down with the grid).
// It lets every mouse event through to the grid beneath, so clicks act on the row under them.
//
// What holds the linked exchange's reads (a rate-limit pause, a ban, connections that fail) is
// taken at each refresh; when the text shown names an end, the grid refreshes itself once that
// end has passed, so it never shows a pause as lasting after it is over.
#pragma once

#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <atomic>
#include <functional>
#include <optional>

#include "client/shell/task_grid_rows.h"

namespace vantorel {

class ProgramState;

class TaskGrid final : public QTableWidget {
    Q_OBJECT
public:
    explicit TaskGrid(ProgramState& state, QWidget* parent = nullptr);

    // Titles with the start-up widths, cell selection off (at window creation).
    void WriteStartHeader();
    // Clears every cell, back to default widths, titles with the rebuild widths.
    void ResetTaskGrid();
    // Writes one row per task from a copy of TaskList. UI thread only.
    void RefreshTaskGrid();
    // Asks the UI thread for a refresh; any thread, never blocks.
    void RequestRefresh();

    // The view that keeps column 0 in place ("序号固定列").
    QTableView* frozenColumn() const { return m_frozen; }

    // The task id in column 15 of `row`, nullopt when the cell is empty or the row is absent.
    std::optional<int32_t> TaskIdOfRow(int row) const;
    // Copies the task of the current row into SelectedTask. False when column 15 is empty.
    bool SelectCurrentTask();

    // Handlers bound by the main window: the popup menu at a global position (`for_task`: on a
    // task's row, SelectedTask is that task; otherwise outside the rows, only the entries that
    // need no task), and the settings dialog in modify mode.
    std::function<void(const QPoint& global_pos, bool for_task)> showTaskMenu;
    std::function<void()> openEditTaskWindow;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void WriteHeader(const std::array<int, kGridColumnCount>& widths);
    void ShowTaskMenu(const QPoint& global_pos);
    void EditTaskByDoubleClick();
    void CreateFrozenColumn();
    void PlaceFrozenColumn();

    ProgramState& m_state;
    QTableView* m_frozen = nullptr;
    std::atomic<bool> m_refresh_pending{false};
    QTimer m_hold_ends;  // a refresh once the end of the hold shown has passed
};

}  // namespace vantorel
