// TradeJournalWindow "交易日志": the trade journal (Single_record) with its filters.
//
// Lists the journal rows in id order, filters them by exchange, pair text, task type and
// operation, clears the journal and opens the error log Error.txt with the desktop's program for
// text files. It reads and deletes journal rows; it never writes one.
//
// The rows come from the journal store (client/store/journal_store.h); the list is filled in
// batches between events, so a long journal keeps the window responsive. Each query hands its rows
// to this window alone, and a new fill first ends the one still running, so two fills never
// interleave.
#pragma once

#include <QDialog>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "client/store/journal_store.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QStatusBar;
class QTreeWidget;

namespace vantorel {

class ProgramState;

inline constexpr const char* kJournalFilterFailedText = "出现错误，筛选条件不完整，请检查条件是否选择完整！";
// Told when the pair text is longer than the database can match (kJournalPairFilterMaxBytes).
inline constexpr const char* kJournalPairTooLongText =
    "货币对筛选文字太长，最多可输入49998个字节，请缩短后再筛选！";

class TradeJournalWindow final : public QDialog {
    Q_OBJECT
public:
    explicit TradeJournalWindow(ProgramState& state, QWidget* parent = nullptr);
    ~TradeJournalWindow() override;
    TradeJournalWindow(const TradeJournalWindow&) = delete;
    TradeJournalWindow& operator=(const TradeJournalWindow&) = delete;

    // The whole journal (at creation).
    void LoadTradeJournal();
    // The rows of the filters set; a combination without a statement shows kJournalFilterFailedText.
    void FilterTradeJournal();
    // "刷新": the filter again with the current settings.
    void RefreshTradeJournal();
    // "清除所有数据": deletes every journal row without asking, then reloads.
    void ClearTradeJournal();
    // "打开错误日志": Error.txt of the data folder; a missing file opens nothing.
    void OpenErrorLogFile();

    // True while rows of the last query are still being added.
    bool Filling() const { return m_filling; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutTradeJournalWindow();
    JournalFilters CurrentFilters() const;
    // Ends a running fill, empties the list and starts filling it with the rows of `filters`.
    // On a failed query shows `failure_text` (or the refusal of the filters) and leaves the list
    // empty.
    bool FillJournalList(const JournalFilters& filters, const char* failure_text);
    void StopFilling();
    // Adds the next batch of rows; schedules the next batch or ends the fill.
    void AppendPendingRows();

    ProgramState& m_state;
    QComboBox* m_market = nullptr;
    QLineEdit* m_pair = nullptr;
    QComboBox* m_object = nullptr;
    QComboBox* m_attribute = nullptr;
    QGroupBox* m_group = nullptr;
    QTreeWidget* m_list = nullptr;
    QStatusBar* m_status = nullptr;

    std::vector<JournalEntry> m_pending;  // the rows of the running fill
    size_t m_rows_added = 0;              // of m_pending, already in the list
    bool m_filling = false;
    QTimer m_fill_timer;
};

// Opens the window modally over `parent` on the program-wide state.
void OpenTradeJournalWindow(QWidget* parent);

}  // namespace vantorel
