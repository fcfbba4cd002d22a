#include "client/shell/task_grid_rows.h"

#include "client/exchanges/exchange_limits.h"
#include "client/store/number_texts.h"
#include "platform/number_text.h"

namespace vantorel {

const std::array<const char*, kGridColumnCount> kGridTitles = {
    "序号",   "币种/条件",   "数量", "可卖数量", "成本价",   "市值",           "盈亏", "盈亏%",
    "当前价", "基准价/条件", "止盈", "止损",     "移动止损", "回落|反弹 状态", "备注", "任务ID"};

const std::array<int, kGridColumnCount> kGridStartWidths = {0, 0,   0,   0,   0, 0,   0, 0,
                                                            0, 200, 200, 200, 0, 300, 0, 0};
const std::array<int, kGridColumnCount> kGridRebuildWidths = {0, 0,   0, 0, 0, 0,   0, 0,
                                                              0, 160, 0, 0, 0, 200, 0, 0};

std::string WaitingText(const std::vector<OrderWait>& orders) {
    std::string ids;
    std::string reasons;
    for (const OrderWait& order : orders) {
        ids += (ids.empty() ? "" : "、") + order.orderId;
        if (order.reason.empty()) continue;
        reasons += reasons.empty() ? "，上次查询：" : "；";
        reasons += orders.size() == 1 ? order.reason : order.orderId + " " + order.reason;
    }
    return "等待订单结束（订单号：" + ids + "）" + reasons;
}

std::string ShownWaitReason(const std::string& reason, const std::string& hold) {
    std::optional<std::string> without_end = exchanges::PauseReasonWithoutEnd(reason);
    if (!without_end) return reason;
    return hold.empty() ? std::move(*without_end) : hold;
}

GridRow BuildGridRow(const TaskRecord& task, int row_number, const GridWaits& waits, const GridHolds& holds) {
    const TaskState& s = task.rwxx;
    GridRow row;
    row.texts = {std::to_string(row_number),
                 s.bz_tj,
                 platform::FormatDouble(s.sl.total),
                 platform::FormatDouble(s.sl.available),
                 FormatTruncated(s.cbj, 6),
                 platform::FormatDouble(s.sz),
                 FormatTruncated(s.yk, 6),
                 FormatTwoDecimals(s.ykbfb) + "%",
                 FormatTruncated(s.dqj, 6),
                 s.jzj_tj,
                 s.zhiyin,
                 s.zhisun,
                 s.ydzs,
                 s.hl_ftzt,
                 s.beizhu,
                 std::to_string(s.rwid)};
    const bool held = !holds.prices.empty() && task.rwlx == kRangeTradingType && s.rwzt;
    if (held) {
        row.texts[kGridPriceColumn].clear();
        row.texts[kGridStatusColumn] = holds.prices;
    }
    const auto waiting = waits.find(s.rwid);
    if (waiting != waits.end() && !waiting->second.empty()) {
        std::vector<OrderWait> shown = waiting->second;
        for (OrderWait& order : shown) order.reason = ShownWaitReason(order.reason, holds.orderQueries);
        row.texts[kGridStatusColumn] = WaitingText(shown);
    }
    row.colours.fill(kGridWhite);
    // Nothing (about) left to sell greys the holding columns; small "btc" holdings stay white.
    const bool empty_holding = s.sl.available - 0.001 <= 1e-7 && task.bz.coin != "btc";
    for (int c = 1; c <= 6; ++c) row.colours[c] = empty_holding ? kGridGrey : kGridWhite;
    row.colours[6] = s.yk > 1e-7 ? kGridRed : kGridGreen;
    row.colours[7] = s.ykbfb > 1e-7 ? kGridRed : kGridGreen;
    row.colours[11] = kGridRed;
    row.colours[10] = kGridGreen;
    return row;
}

}  // namespace vantorel
