// What the strategy step's orders share besides their life (order_life.h): the tail of the buy and
// sell rows, the amount as an order carries it, and whether an amount survives the exchange's cut.
#pragma once

#include <string>

#include "client/engine/step_services.h"
#include "client/store/task_record.h"

namespace engine {

// The tail of the buy and sell rows: "上次成交价：" + last trade price + ">>>满足条件" + `jzj_tj` +
// "-" + `hl_ftzt`.
std::string RowTail(const vantorel::TaskRecord& task, double last_trade_price);

// The amount as the order carries it ("%.13g"), and whether it is above 0 once the exchange cuts
// it to the pair's decimals for `order_type` (above 0 as it is when the decimals are not known).
std::string AmountText(double amount);
bool AmountSurvivesCut(const StepServices& services, const std::string& order_type, double amount,
                       const vantorel::TradingPair& pair);

}  // namespace engine
