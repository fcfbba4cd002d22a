// The two floors of the start-up, built with Qt Widgets alone: what any program must do to show a
// table of 1,000 rows in a window of the main window's size.
//
// - Digits: 1,000 x 12 cells of numbers.
// - Same content: the client's grid without the client: its 16 titles and start-up widths, its row
//   height and default width, its white cells with black text, and the 1,000 x 16 texts and the
//   9,000 cell colours the client shows for the tasks of task_folder.h (the probe's content check,
//   shown_probe.h, proves the texts and colours are the same, cell by cell), the tasks read from
//   the same data.db the client loads (ReadTasks): what any program showing them must read.
#pragma once

#include <sqlite3.h>

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QPalette>
#include <QStringList>
#include <QTableWidget>
#include <string>
#include <vector>

#include "bench/startup/probe_clock.h"

namespace startup_floor {

inline void PlaceLikeTheMainWindow(QTableWidget& table) { table.setGeometry(50, 50, 1176, 431); }

inline void FillDigits(QTableWidget& table) {
    constexpr int kColumns = 12;
    table.setRowCount(startup_probe::kShownRows);
    table.setColumnCount(kColumns);
    for (int r = 0; r < startup_probe::kShownRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            table.setItem(r, c, new QTableWidgetItem(QString::number(r * kColumns + c)));
}

// The texts of a task row the grid shows as they are stored.
struct StoredTask {
    QString pair;    // bz_tj
    QString remark;  // beizhu
    QString id;      // rwid
};

// Every row of the Task table of the data.db at `path`, every column's text read (the least a
// program showing the tasks reads of the file: one statement, each row stepped, each text taken
// once), the shown ones kept. Empty when the file cannot be read.
inline std::vector<StoredTask> ReadTasks(const std::string& path) {
    std::vector<StoredTask> tasks;
    sqlite3* db = nullptr;
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT * FROM Task", -1, &rows, nullptr) == SQLITE_OK) {
        int pair = -1, remark = -1, id = -1;
        const int columns = sqlite3_column_count(rows);
        for (int c = 0; c < columns; ++c) {
            const std::string name = sqlite3_column_name(rows, c);
            if (name == "bz_tj") pair = c;
            if (name == "beizhu") remark = c;
            if (name == "rwid") id = c;
        }
        const auto text = [&](int c) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(rows, c)),
                                     sqlite3_column_bytes(rows, c));
        };
        while (pair >= 0 && remark >= 0 && id >= 0 && sqlite3_step(rows) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) sqlite3_column_text(rows, c);
            tasks.push_back({text(pair), text(remark), text(id)});
        }
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return tasks;
}

inline void FillSameContent(QTableWidget& table, const std::vector<StoredTask>& tasks) {
    constexpr int kColumns = 16;
    table.setColumnCount(kColumns);
    table.verticalHeader()->setVisible(false);
    table.verticalHeader()->setDefaultSectionSize(24);
    table.horizontalHeader()->setDefaultSectionSize(60);
    table.setHorizontalHeaderLabels({"序号", "币种/条件", "数量", "可卖数量", "成本价", "市值", "盈亏",
                                     "盈亏%", "当前价", "基准价/条件", "止盈", "止损", "移动止损",
                                     "回落|反弹 状态", "备注", "任务ID"});
    for (const int c : {9, 10, 11}) table.setColumnWidth(c, 200);
    table.setColumnWidth(13, 300);
    table.setRowCount(static_cast<int>(tasks.size()));
    QPalette colours = table.palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    table.setPalette(colours);
    // A task of task_folder.h holds nothing and has made no trade: zeros, its pair, its remark;
    // grey holding columns, green where nothing is gained and for the take-profit, red for the
    // stop-loss. The other cells keep the white of the palette.
    const QBrush grey(QColor(128, 128, 128));
    const QBrush green(QColor(0, 255, 0));
    const QBrush red(QColor(255, 0, 0));
    const QBrush* const backgrounds[kColumns] = {nullptr, &grey,   &grey,   &grey,   &grey,  &grey,
                                                 &green,  &green,  nullptr, nullptr, &green, &red,
                                                 nullptr, nullptr, nullptr, nullptr};
    const QString zero = QStringLiteral("0");
    const QString percent = QStringLiteral("0.00%");
    for (int r = 0; r < static_cast<int>(tasks.size()); ++r) {
        const StoredTask& task = tasks[static_cast<size_t>(r)];
        const QString texts[kColumns] = {QString::number(r + 1),
                                         task.pair,
                                         zero,
                                         zero,
                                         zero,
                                         zero,
                                         zero,
                                         percent,
                                         zero,
                                         {},
                                         {},
                                         {},
                                         {},
                                         {},
                                         task.remark,
                                         task.id};
        for (int c = 0; c < kColumns; ++c) {
            auto* cell = new QTableWidgetItem(texts[c]);
            if (backgrounds[c]) cell->setBackground(*backgrounds[c]);
            table.setItem(r, c, cell);
        }
    }
}

}  // namespace startup_floor
