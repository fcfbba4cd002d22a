// The life of one order of the engine, on one page. The strategy step (automatic trading and the
// market simulator) and flash sell place, record, confirm and follow every order through RunOrder,
// and follow an order in flight further through FollowOrders; both are defined in order_life.cpp.
//
// Its phases, with what each writes. The journal row and the task row of a phase are written
// together in one commit; the task row of each phase is the one ApplyPhase makes, and nothing else
// says which write of the task row wins.
//
//   phase           when                                    status          task row       record
//   kSent           on record, before it leaves             未知            counted        kept, no id
//   kRefused        the exchange refused it                 未成交/余额不足  as before (1)  gone
//   kUnknown        no definite answer: it may be booked    未知            counted        gone
//   kAccepted       accepted, fills not confirmed           未知            counted        gone
//   kInFlight       accepted, fills confirmed, and a state  未知            as before (2)  kept, id
//                   read says it is open or cannot be read
//   kFilled         a state read: filled completely         完全成交        counted (3)    gone
//   kEndedUnfilled  a state read: cancelled, rejected,      未成交          unchanged (3)  gone
//                   expired, partly filled then cancelled
//   kInterrupted    the program ended in kSent              未知            kSent's        gone (4)
//
//   "counted": the task moves on as after a trade: a buy is one more buy at its price, a sale sets
//   the last trade price (a whole-holding sale also resets the buys), a clearing resets the buys.
//   (1) a clearing marks its bound crossed all the same: one attempt per excursion.
//   (2) a clearing counts as soon as it is accepted: the holding is being sold, whatever the fill.
//   (3) applied to the task as it is when the read comes, which may be passes later.
//   (4) by the next start (RecoverInterruptedOrders): counted once and never sent again.
//
// Commits: one before the order leaves and one for its outcome. With fill confirmation the outcome
// waits OrderFeedbackDelay seconds and one state read, and the order id rides with it; a program
// that ends inside that wait leaves kInterrupted. An order in flight is asked about once per pass
// of the trading worker (and per simulator press), before its task's step; a read that leaves it in
// flight writes nothing, one that ends it commits the ending. Meanwhile its task places no other
// order, except a clearing at a range bound. A start keeps the orders in flight and the passes ask
// about them again. Nothing bounds how long an order stays in flight: the user ends it by cancelling
// it at the exchange, which the next read reports as ended.
//
// After the outcome is written a step reads the holding again; a fixed-amount sale decides on it
// whether its dust resets the buys (a change its caller writes at once). The SMS notice and the
// sound go out once the order is on record, just before it leaves: an order that is not sent makes
// no noise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/engine/order_backoff.h"
#include "client/engine/step_services.h"
#include "client/exchanges/order_state.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_record.h"

namespace engine {

enum class OrderPhase {
    kSent,
    kRefused,
    kUnknown,
    kAccepted,
    kInFlight,
    kFilled,
    kEndedUnfilled,
    kInterrupted
};

// What an order does to its task. Plain data, kept with an order in flight across a restart.
struct OrderEffect {
    enum class Kind { kNone, kBuy, kSellAll, kSellPart, kClearing };
    Kind kind = Kind::kNone;  // kNone: a flash sale, which changes no task
    double amount = 0;        // kBuy: the amount bought; kSellPart: the amount sold (the last quantity)
    double price = 0;         // kBuy, kSellAll, kSellPart: the price decided on (the last trade price)
    bool market = false;      // kSellPart: a market order (its dust resets the buys whatever became of it)
    bool upper = false;       // kClearing: at the upper bound (otherwise the lower one)
    bool operator==(const OrderEffect&) const = default;
};

// The effect as the order's record keeps it, and read back ("" and unknown texts read as kNone).
std::string EffectText(const OrderEffect& effect);
OrderEffect ReadEffect(std::string_view text);

// The task row of `phase` (the table above): `task` is the task as before the order for the
// phases up to kInFlight, and as it is when the read comes for kFilled and kEndedUnfilled.
void ApplyPhase(vantorel::TaskRecord& task, const OrderEffect& effect, OrderPhase phase);

// True for the phases in which the task moved on as after a trade.
bool Counted(OrderPhase phase);

// What a journal row says of a phase: the text the order's content function adds (`note`), and for
// a refusal the exchange's text.
struct OrderReport {
    OrderPhase phase = OrderPhase::kSent;
    std::string note;
    std::string refusal;  // kRefused: the exchange's text (never empty)
};

// `row` followed by the report's note: "，" + note, or for a fill the order id in brackets.
std::string WithNote(std::string row, const OrderReport& report);

// The notes, in the words of the journal.
inline constexpr const char* kSentNote = "订单已发出，等待交易所应答";
inline constexpr const char* kInterruptedNote =
    "订单已发出，程序在得到结果前中断，订单状态未知，请到交易所核实！";
inline constexpr const char* kStateUnknownNote = "订单状态未知，请到交易所核实！";
inline constexpr const char* kRefusedWithoutReason = "交易所拒绝下单";
// kUnknown: the reason followed by the note to check the state at the exchange (the reason alone
// when it says so already).
std::string UnknownStateText(const std::string& reason);
// kAccepted: the exchange took it; its fill is not confirmed.
std::string AcceptedNote(const std::string& order_id);
// kInFlight: still open, or its state could not be read (with why, when known).
std::string WaitingNote(const std::string& order_id);
std::string StateUnreadNote(const std::string& order_id, const std::string& reason);
// kFilled and kEndedUnfilled; the amount filled before the end is added after the note.
std::string FilledNote(const std::string& order_id);
std::string EndedNote(const std::string& order_id);
std::string FilledAmountText(const std::string& amount);

// What one order works with. A step takes them from its StepServices (OrderServicesOf), a flash
// sell from its own.
struct OrderServices {
    StepExchange& exchange;
    StopControl& stop;
    OrderRecords& records;
    int32_t feedbackDelaySeconds = 5;
    OrderBackoff* backoff = nullptr;  // none: no pauses (a flash sell)
    TickSource* ticks = nullptr;      // with `backoff`
    SoundSink* sound = nullptr;       // none: silent
    SmsSender* sms = nullptr;         // none: no SMS (reminders off, a flash sell)
    std::string smsPhone;
};
OrderServices OrderServicesOf(const StepServices& services);

// One order: what it sends, what it does to its task, and how its journal row reads.
struct OrderPlan {
    std::string orderType;  // "buy-market", "buy-limit", "sell-market", "sell-limit"
    std::string amount;
    std::string price;  // "" for a market order
    OrderSide side = OrderSide::Sell;
    const char* attribute = "";  // the journal's word ("市价买入", ..., "闪电卖出")
    OrderEffect effect;
    bool confirm = true;  // the fill is confirmed by the state reads (the task's jccjzt)
    // The journal row's content for a report, from the task as before the order.
    std::function<std::string(const OrderReport&)> content;
    std::string smsText;  // sent just before the order leaves; "" none
    std::string sound;    // played just before it leaves ("1.mp3", "2.mp3"); "" none
};

// Where an order placed by RunOrder stands when it returns.
struct OrderRun {
    OrderPhase phase =
        OrderPhase::kSent;  // kRefused, kUnknown, kAccepted, kInFlight, kFilled or kEndedUnfilled
    exchanges::OrderOutcome answer;
    bool recorded = false;  // its outcome was written; false: the records keep it
    // The task row written with the outcome; none when the order has no task row.
    std::optional<vantorel::TaskRecord> taskRow;
};

// Places `plan` for `task` on its one path: on record (kSent), the SMS and the sound, the order,
// the outcome with fill confirmation's first state read, the outcome written, the pauses kept,
// and (with `task_row`) the holding read after it with a fixed-amount sale's dust. With
// `task_row` the task changes as its phase says and goes with every record; without it (a flash
// sale) the task only names the pair, the task type and the task the order is of. nullopt: the
// records refused it and nothing was sent. Sends exactly one order. Call inside the stop shield.
std::optional<OrderRun> RunOrder(const OrderServices& services, const OrderPlan& plan,
                                 vantorel::TaskRecord& task, bool task_row);

// What a state read makes of an order in flight: kFilled or kEndedUnfilled with the journal row's
// content and status, or kInFlight (nothing to write).
struct Ending {
    OrderPhase phase = OrderPhase::kInFlight;
    std::string content;
    std::string status;
};
Ending EndingOf(const vantorel::PendingOrder& order, const exchanges::OrderState& state);

// What FollowOrders did.
struct FollowResult {
    int32_t ended = 0;                            // orders whose ending was written or kept
    bool recordsFailed = false;                   // an ending could not be written (the records keep it)
    std::optional<vantorel::TaskRecord> taskRow;  // the last task row written with an ending
};

// Asks the state of every order in flight of task `rwid` placed on this exchange, once each, and
// writes the endings: the journal row and, when `task` is given, the task row as ApplyPhase leaves
// it (then the holding, for a fixed-amount sale's dust). Asks nothing once a stop was asked.
FollowResult FollowOrders(const OrderServices& services, int32_t rwid, vantorel::TaskRecord* task);

// A journal row of the task on `market`: its pair coin "_" quote, its type as the object.
vantorel::JournalRow TaskJournalRow(const std::string& market, const vantorel::TaskRecord& task,
                                    const std::string& attribute, const std::string& content,
                                    const std::string& status);

// True while task `rwid` has an order in flight.
bool HasOrderInFlight(OrderRecords& records, int32_t rwid);

}  // namespace engine
