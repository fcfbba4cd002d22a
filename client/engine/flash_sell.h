// Flash sell ("闪电卖出"): selling a task's holding at market price at once, on the user's demand.
//
// A sale reads the coin's available quantity from the exchange just before the order (a stored
// quantity may be stale), cuts it to the pair's amount decimals and places one market sell for it
// on the one path of the engine's orders (RunOrder, order_life.h): on record before it leaves
// (its journal row "闪电卖出" with status "未知"; it changes no task row), the order in flight with
// its id as soon as it is accepted. Once every sale of the command has left, the order feedback
// delay is waited once for them all and each is asked about once. A sale that has not ended then
// stays in flight: the
// trading worker's passes ask about it further, and its task places no order of its own until it
// ends. An order whose outcome is unknown is never sent again; a sale that cannot be put on record
// is not sent. The content says "已清空！" only for a confirmed fill.
//
// A stop of the sales' thread (the client closes on a signal) ends the command at its next safe
// point: a balance read is cut, no further sale is placed, the feedback delay is cut short and no
// further state is read. A sale once begun (its record, its order, the record of its answer) and a
// state read once begun (with the record of what it found) run to their end under the stop shield;
// a sale whose state was not read stays in flight on record, and the next start follows it.
//
// The sales run on the engine thread (the shell runs them as a job of TradingController), so the
// windows stay alive while an exchange answers slowly; nothing here shows a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/engine/order_life.h"
#include "client/engine/step_services.h"
#include "client/store/task_record.h"

namespace engine {

inline constexpr const char* kFlashSellAllDoneText = "已全部按市价卖出，记录请查看下单记录！";
// Told when no task had anything to sell: nothing was sold.
inline constexpr const char* kFlashSellNothingText = "没有可卖出的数量，未卖出任何币。";
// Heads the names of the flash sales of earlier commands still waiting at the exchange.
inline constexpr const char* kFlashSellEarlierText =
    "以下之前的闪电卖出订单仍在交易所等待成交（其币被冻结，本次无法卖出），将继续查询：";

// What became of one sale.
enum class FlashSellOutcome {
    kNothingToSell,      // the available quantity cuts to 0: no order, no row
    kBalanceUnreadable,  // the available quantity could not be read: no order, no row
    kPaused,             // the balance read or the orders are paused (a limit answer): no order, no row
    kFilled,             // accepted and, by a state read, filled completely
    kPartlyFilled,       // accepted and ended after a partial fill: the amount filled was sold
    kNotFilled,          // accepted and ended with nothing filled (cancelled, expired, ...)
    kInFlight,           // accepted, not ended when its state was read (or unreadable): followed on
    kRefused,            // refused by the exchange: nothing was sold
    kUnknown,            // the order's answer was lost: it may have been booked
    kNotRecorded,        // the sale could not be put on record: no order, no row
    kStopped,            // the command stopped (the client closes) before it: no order, no row
};

// One sale's outcome, with what the user is told of it.
struct FlashSale {
    FlashSellOutcome outcome = FlashSellOutcome::kNotRecorded;
    // kPartlyFilled: the amount sold, as the exchange wrote it; kBalanceUnreadable and kPaused:
    // why ("" when the exchange did not say); "" otherwise.
    std::string detail{};
    bool operator==(const FlashSale&) const = default;
};

// What a sale works with: the exchange account it sells on, the stop with its waits, the records
// of its order, and the order feedback delay in seconds. `progress`, when set, hears what the sale
// waits for now ("闪电卖出：正在读取btc_usdt的可用数量…"), and "" once the command is done; it is
// called on the sale's thread and must not block.
struct FlashSellServices {
    StepExchange& exchange;
    StopControl& stop;
    OrderRecords& records;
    int32_t orderFeedbackDelay = 5;
    std::function<void(const std::string&)> progress{};
};

// The journal content of a sale of `quantity` at `price` (both texts) for a report of its life.
std::string FlashSellContent(const OrderReport& report, const std::string& quantity,
                             const std::string& price);

// Sells the holding of `task` (a copy; it is not changed) and journals the sale.
FlashSale SellTaskHolding(const vantorel::TaskRecord& task, const FlashSellServices& services);

// Sells every task of `tasks` in order, whatever its type, running flag or quantity; one outcome
// per task. After a sale that could not be put on record the records take no more orders: the
// tasks after it are not tried and count as kNotRecorded too. After a stop the tasks not yet sold
// count as kStopped. A read (a quantity, an order's state)
// that got no answer within the request time-out is not tried again: a silent exchange costs one
// time-out per read, and the next task's read goes on.
std::vector<FlashSale> SellAllHoldings(const std::vector<vantorel::TaskRecord>& tasks,
                                       const FlashSellServices& services);

// The flash sales of earlier commands still in flight, by name (exchange, pair, order id), for
// the text below; asked before the command sells.
std::vector<std::string> FlashSalesInFlight(OrderRecords& records);

// What "闪电卖出" of one task tells when nothing was offered for a reason of the exchange's: the
// quantity could not be read ("无法读取可用数量（交易所无应答），未执行闪电卖出，请稍后再试！", without
// the brackets when the exchange did not say why) or the exchange asked for a pause; "" otherwise.
std::string FlashSellOneText(const FlashSale& sale);

// What "全部闪电卖出" tells at its end: kFlashSellAllDoneText when every sale that had something to
// sell was filled and one was, kFlashSellNothingText when none had anything to sell (or there is
// no task); otherwise how many sales the exchange accepted
// (and of them, on lines of their own, how many are still in flight, how many ended after a
// partial fill with the amounts sold, and how many ended with nothing filled, when there are
// such), refused and left unknown, how many tasks had nothing to sell or could not read it (with
// why), how many were not offered because the exchange was paused (with why), how many were not
// tried because their records could not be written and how many because the client closed (only
// when there were such). The journal is
// named only when a sale has a row there. Then the `earlier` sales still in flight, under
// kFlashSellEarlierText.
std::string FlashSellAllText(const std::vector<FlashSale>& sales,
                             const std::vector<std::string>& earlier = {});

}  // namespace engine
