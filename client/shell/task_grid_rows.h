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

// What holds the linked exchange's reads now, as a window shows it (ExchangeLimits::ReadHold: a
// rate-limit pause, a ban, connections that fail); "" when nothing does.
struct GridHolds {
    std::string prices;        // the price reads
    std::string orderQueries;  // the reads of an order's state
};
inline constexpr int kGridPriceColumn = 8;

// The reason an order in flight is told with: one that names a pause's end is told by what holds
// the order reads now (`hold`), or without that end when nothing does, so a time already past is
// never shown as one to come; any other reason as it is.
std::string ShownWaitReason(const std::string& reason, const std::string& hold);

// The row of `task` shown as row number `row_number` (1-based); `waits` names the orders each task
// waits for. While the price reads are held, a running range-trading task's status column says why
// (when it waits for no order) and its price column ("当前价") is empty: the price it holds was read
// before the hold and is not the current one.
GridRow BuildGridRow(const TaskRecord& task, int row_number, const GridWaits& waits = {},
                     const GridHolds& holds = {});

}  // namespace vantorel
