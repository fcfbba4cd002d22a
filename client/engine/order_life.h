// The life of one order of the engine, on one page. The strategy step (automatic trading and the
// market simulator) and flash sell place, record, confirm and follow every order through RunOrder,
// and follow an order in flight further through FollowOrders; both are defined in order_life.cpp.
//
// Its phases, with what each writes. The journal row, the task row and the record of a phase are
// written together in one commit, with the pause it starts or ends (order_backoff.h) and the
// counts kept by the task's clearings in flight (clearing_counts.h); the task row of each phase is
// the one ApplyPhase makes, one row of this table each, and nothing else says which write of the
// task row wins.
//
//   phase           when                                    status          task row       record
//   kSent           on record, before it leaves             未知            counted        kept, no id
//   kRefused        the exchange refused it                 未成交/余额不足  as before (1)  gone (6)
//   kUnknown        no definite answer: it may be booked    未知            counted        gone (6)
//   kAccepted       accepted, fills not confirmed           未知            counted        gone (6)
//   kInFlight       accepted, fills confirmed: followed     未知            as before (2)  kept, id
//   kFilled         a state read: filled completely         完全成交        counted (3)    gone (6)
//   kPartlyFilled   a state read: ended after a partial     未成交          counted as the gone (6)
//                   fill (the row names the amount)                         amount filled (3)(5)
//   kEndedUnfilled  a state read: cancelled, rejected or    未成交          unchanged (3)(5) gone (6)
//                   expired with nothing filled (the row
//                   says so and that its side pauses)
//   kNotAtExchange  "no such order" on 3 reads or more in   未知            counted (3)    gone (6)
//                   a row, spanning 5 minutes or more
//   kInterrupted    the program ended in kSent              未知            kSent's        gone (4)
//   kDustLeft       the holding read after a fixed-amount   (none)          buys reset (7) gone
//                   sale that ended is dust
//
//   "counted": the task moves on as after a trade: a buy is one more buy at its price, a sale sets
//   the last trade price (a whole-holding sale also resets the buys), a clearing resets the buys.
//   (1) a clearing marks its bound crossed all the same: one attempt per excursion.
//   (2) a clearing counts as soon as it is accepted: the holding is being sold. Its record keeps
//       the task's buys and last quantity before it, and every count taken on the task after it
//       (clearing_counts.h).
//   (3) applied to the task as it is when the read comes, passes later: after kInFlight's row and
//       every count taken on the task meanwhile, in whichever order the orders of the task end. A
//       clearing that ended with nothing sold gives the task the counts it would have had had the
//       clearing never counted (those before it, with every count taken since applied in turn,
//       another clearing's acceptance included) and leaves its bound due again; one partly sold
//       leaves the counts as the counts since made them (its reset stands) and its bound due
//       again; one filled or not at the exchange stays as it counted.
//   (4) by the next start (RecoverInterruptedOrders): counted once and never sent again.
//   (5) the part filled of a buy is one more buy with it as the last quantity (a market buy's in
//       money, as its whole amount is); of a sale, a fixed-amount sale of it. A clearing that
//       ended with coins unsold leaves its bound due again (after the clearing pause). An order
//       that ended with nothing filled starts the pause of its side as a refusal does
//       (order_backoff.h); one that counted ends the task's pauses.
//   (6) a fixed-amount sale that counted, or a market one whatever became of it, leaves its dust
//       decision owed on its record (kNotAtExchange's too): the task's next step (also after a
//       restart) reads the holding and applies kDustLeft when it is dust, then the record goes.
//       Until then the task places no order but a clearing, as while an order is in flight.
//   (7) and a sale that did not count forgets its last quantity.
//
// Commits: one before the order leaves, one when its answer comes (with fill confirmation the
// accepted order goes in flight then, its id on record at once; a refusal with its pause), and one
// when a state read ends it (with the pause it starts or ends); a read that leaves it in flight
// rewrites its row only when the kind of its reason changed (WaitReasonOf: the journal row and the
// grid say why it still waits; a read that says "open" after one that did not clears it; "no
// such order" answers in a row are one kind, written with the count of the first), and nothing
// while the reads keep saying "open". The count of "no such order" answers goes on record in a
// commit that does not wait for the disk. No
// one waits in the pass: the orders in flight of a task are asked about before its step, the
// first time in the first pass at least OrderFeedbackDelay seconds after the acceptance, then every
// pass for the first minute, every 30 s up to 10 minutes and every 2 minutes after (an order of a
// previous run is paced from the first time this run asks). Meanwhile its task places no other
// order (nor while a dust decision is owed), except a clearing at a range bound. A start keeps the
// orders in flight and the passes ask about them again. An order ends when the exchange says it
// ended (the user may cancel it there), or when it says for 5 minutes that it has no such order.
//
// The SMS notice and the sound go out once the order is on record, just before it leaves: an
// order that is not sent makes no noise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/engine/clearing_counts.h"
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
    kPartlyFilled,
    kEndedUnfilled,
    kNotAtExchange,
    kInterrupted,
    kDustLeft
};

// What an order does to its task. Plain data, kept with an order in flight across a restart.
struct OrderEffect {
    // kSellFixed: a sale of the task's fixed amount (mcmc), not of the whole holding.
    enum class Kind { kNone, kBuy, kSellAll, kSellFixed, kClearing };
    Kind kind = Kind::kNone;  // kNone: a flash sale, which changes no task
    double amount = 0;        // kBuy: the amount bought; kSellFixed: the amount sold (the last quantity)
    double price = 0;         // kBuy, kSellAll, kSellFixed: the price decided on (the last trade price)
    bool market = false;      // kSellFixed: a market order (its dust resets the buys whatever became of it)
    bool upper = false;       // kClearing: at the upper bound (otherwise the lower one)
    bool operator==(const OrderEffect&) const = default;
};

// The effect as the order's record keeps it (its numbers exactly), and read back ("" and unknown
// texts read as kNone).
std::string EffectText(const OrderEffect& effect);
OrderEffect ReadEffect(std::string_view text);

// What a phase knows beyond its name.
struct PhaseDetail {
    // kPartlyFilled: the part filled, in the unit of the effect's amount (a market buy's money).
    double filled = 0;
    // kDustLeft: the sale whose dust it is counted.
    bool saleCounted = false;
    // kEndedUnfilled of a clearing: the counts the task gets back, those it would have had had the
    // clearing never counted (ClearingChain::End; none: kept by an older client, nothing to give
    // back).
    const vantorel::ClearedCounts* cleared = nullptr;
};

// The count `phase` of an order of `effect` takes on its task's buys and last quantity (the table
// below: ApplyPhase applies it); nullopt when it takes none. A clearing's ending takes none: what
// it gives back is made by the chain of the task's clearings (clearing_counts.h).
std::optional<TaskCount> CountOf(const OrderEffect& effect, OrderPhase phase, const PhaseDetail& detail = {});

// The task row of `phase` (the table above): `task` is the task as before the order for the
// phases up to kInFlight, and as it is when the read or the holding comes for the later ones.
void ApplyPhase(vantorel::TaskRecord& task, const OrderEffect& effect, OrderPhase phase,
                const PhaseDetail& detail = {});

// True for the phases in which the task moved on as after a trade.
bool Counted(OrderPhase phase);

// The dust decision an outcome of `phase` leaves owed (kDustAfterCount, kDustUncounted), or "".
std::string DustOwedAfter(const OrderEffect& effect, OrderPhase phase);

// True when the `holding` of `pair`'s coin counts as sold out: up to 0.001 of any coin but "btc",
// of which only 0 does.
bool DustLeft(const vantorel::TradingPair& pair, double holding);

// The kind of pause an order of `effect` belongs to; nullopt for a flash sale.
std::optional<OrderSide> SideOf(const OrderEffect& effect);

// When an order in flight is asked about next: the first time `first_read_ms` after its
// acceptance, then every pass for its first minute, every 30 s up to 10 minutes, every 2 minutes
// after. True when it is due at `now_ms`.
bool ReadDue(const vantorel::PendingOrder& order, int64_t now_ms, int64_t first_read_ms);
inline constexpr int64_t kNotAtExchangeReads = 3;
inline constexpr int64_t kNotAtExchangeMs = 5 * 60 * 1000;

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
// kInFlight: accepted with fill confirmation, asked about from the next passes on.
std::string FollowedNote(const std::string& order_id);
// kFilled, kPartlyFilled and kEndedUnfilled. EndedNote is the head both endings share; the
// ending adds EndedPartlyText with the amount filled, or kEndedWithNothingFilled and the pause.
std::string FilledNote(const std::string& order_id);
std::string EndedNote(const std::string& order_id);
std::string EndedPartlyText(const std::string& amount);
// "，已成交" + amount; "" when it names no amount above 0.
std::string FilledAmountText(const std::string& amount);
inline constexpr const char* kEndedWithNothingFilled = "，未成交任何数量";
// "，买入暂停2分钟": the pause of `side` that an ending started, `pause_ms` long.
std::string PauseNote(OrderSide side, int64_t pause_ms);
// kNotAtExchange.
std::string NotAtExchangeNote(const std::string& order_id);
// Why a state read leaves an order in flight, for the user: the reader's reason (an answer about
// another order, an error answer's own text, a transport failure), "no such order" with how many
// such answers came in a row; "" when the exchange says the order is open. EndingOf keeps the
// reason of the first of several "no such order" answers in a row: a count is not a change.
std::string WaitReasonOf(const exchanges::OrderState& state, int32_t unknown_reads);
// The journal row of an order in flight whose last read gave `order.waitReason`: the kInFlight
// row, followed by "，上次查询：" and the reason when there is one.
std::string WaitingContent(const vantorel::PendingOrder& order);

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
    OrderPhase phase = OrderPhase::kSent;  // kRefused, kUnknown, kAccepted or kInFlight
    exchanges::OrderOutcome answer;
    bool recorded = false;  // its outcome was written; false: the records keep it
    // The task row written with the outcome; none when the order has no task row.
    std::optional<vantorel::TaskRecord> taskRow;
    // kInFlight: the order as it is followed (FollowOrder).
    std::optional<vantorel::PendingOrder> inFlight;
};

// Places `plan` for `task` on its one path: on record (kSent), the SMS and the sound, the order,
// the outcome written (with fill confirmation: in flight with its id, never waited for), the
// pauses kept, and (with `task_row`) the holding read after it. With
// `task_row` the task changes as its phase says and goes with every record; without it (a flash
// sale) the task only names the pair, the task type and the task the order is of. nullopt: the
// records refused it and nothing was sent. Sends exactly one order. Call inside the stop shield.
std::optional<OrderRun> RunOrder(const OrderServices& services, const OrderPlan& plan,
                                 vantorel::TaskRecord& task, bool task_row);

// What a state read at `now_ms` makes of an order in flight: kFilled, kPartlyFilled,
// kEndedUnfilled or kNotAtExchange with the journal row's content and status (and the amount
// filled), or kInFlight (nothing to write but `order`'s count of "no such order" answers and its
// wait reason (WaitReasonOf, unchanged while "no such order" answers follow each other), which
// this keeps; the records write them when they changed).
struct Ending {
    OrderPhase phase = OrderPhase::kInFlight;
    std::string content;
    std::string status;
    double filled = 0;  // kPartlyFilled: in the unit of the order's amount (a market buy's money)
};
Ending EndingOf(vantorel::PendingOrder& order, const exchanges::OrderState& state, int64_t now_ms);

// Asks about one order in flight now (whatever its pace) and writes its ending as FollowOrders
// does. The phase it is in afterwards (kInFlight when it goes on); `read`, when given, gets the
// state the exchange answered.
OrderPhase FollowOrder(const OrderServices& services, vantorel::PendingOrder order,
                       vantorel::TaskRecord* task, exchanges::OrderState* read = nullptr);

// What FollowOrders did.
struct FollowResult {
    int32_t ended = 0;                            // orders whose ending was written or kept
    bool recordsFailed = false;                   // an ending could not be written (the records keep it)
    std::optional<vantorel::TaskRecord> taskRow;  // the last task row written with an ending
};

// Asks the state of every order in flight of task `rwid` placed on this exchange that is due
// (ReadDue), once each, and writes the endings: the journal row and, when `task` is given, the
// task row as ApplyPhase leaves it. Decides the task's owed dust decisions first (the holding
// read; a holding that cannot be read leaves it owed). Asks nothing once a stop was asked.
FollowResult FollowOrders(const OrderServices& services, int32_t rwid, vantorel::TaskRecord* task);

// A journal row of the task on `market`: its pair coin "_" quote, its type as the object.
vantorel::JournalRow TaskJournalRow(const std::string& market, const vantorel::TaskRecord& task,
                                    const std::string& attribute, const std::string& content,
                                    const std::string& status);

// True while task `rwid` has an order in flight or a dust decision owed: it places no order then
// but a clearing.
bool HasOrderInFlight(OrderRecords& records, int32_t rwid);

}  // namespace engine
