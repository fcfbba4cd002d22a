// What the task grid shows for one task: the 16 cell texts and their background colours.
//
// Kept apart from the widget so the rules (number forms, grey for an empty holding, red for
// profit, green for loss, a task waiting for its orders in flight) are plain functions of a task.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/store/pending_order_store.h"
#include "client/store/task_record.h"

namespace vantorel {

inline constexpr int kGridColumnCount = 16;

struct GridColour {
    uint8_t r = 255, g = 255, b = 255;
    bool operator==(const GridColour&) const = default;
};

inline constexpr GridColour kGridWhite{255, 255, 255};
inline constexpr GridColour kGridGrey{128, 128, 128};
inline constexpr GridColour kGridRed{255, 0, 0};
inline constexpr GridColour kGridGreen{0, 255, 0};

struct GridRow {
    std::array<std::string, kGridColumnCount> texts;
    std::array<GridColour, kGridColumnCount> colours;
};

// The titles of the 16 columns.
extern const std::array<const char*, kGridColumnCount> kGridTitles;
// Column widths at start and after a rebuild; 0 keeps the default width.
extern const std::array<int, kGridColumnCount> kGridStartWidths;
extern const std::array<int, kGridColumnCount> kGridRebuildWidths;
inline constexpr int kGridDefaultColumnWidth = 60;
inline constexpr int kGridRowHeight = 24;

// The orders in flight with why each still waits, by task (OrderWaits of pending_order_store.h).
using GridWaits = std::map<int32_t, std::vector<OrderWait>>;

// What the status column ("回落|反弹 状态") shows while a task waits for orders in flight: the
// strategy places nothing else meanwhile, until the exchange says how they ended. Their ids, and
// why the last read did not end them ("，上次查询：" the reason; with several orders, each reason
// after its order's id).
inline constexpr int kGridStatusColumn = 13;
std::string WaitingText(const std::vector<OrderWait>& orders);

// The row of `task` shown as row number `row_number` (1-based); `waits` names the orders each task
// waits for.
GridRow BuildGridRow(const TaskRecord& task, int row_number, const GridWaits& waits = {});

}  // namespace vantorel
