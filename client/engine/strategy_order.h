// Order placement of the strategy step: one order, its fill confirmation, and what the task and
// the journal make of its outcome.
//
// An order is sent once. Its outcome decides:
//   accepted  with fill confirmation (`jccjzt`): wait OrderFeedbackDelay, then ask its state (3
//             tries, 1 s apart, for an answer); "完全成交" advances the task, any other word does
//             not, nor does a state that could not be read ("未知", with a note to check the order
//             at the exchange). Without fill confirmation it advances, journaled "未知".
//   refused   never advances; journaled "未成交" ("余额不足" for a buy the exchange refused for
//             that reason), with the exchange's text in the row.
//   unknown   (no answer, a cut or unreadable one, a server error) counts as placed: it advances
//             as an unconfirmed order does and is journaled "未知" with a note to check the state
//             at the exchange, so no later step sends it again.
//
// Before it is sent an order is put on record as unknown (its journal row and the task as an
// unknown outcome leaves it, strategy_parts.h: PlaceRecordedOrder), so a process that ends
// between the send and the outcome leaves the order counted and it is never sent again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/engine/order_backoff.h"
#include "client/engine/step_services.h"
#include "client/store/task_record.h"

namespace engine {

// Texts of journal rows for outcomes that say nothing of their own.
inline constexpr const char* kStateUnknownNote = "订单状态未知，请到交易所核实！";
inline constexpr const char* kRefusedWithoutReason = "交易所拒绝下单";
// What an order's row says while the order is on its way, and should the program end before its
// outcome is known.
inline constexpr const char* kSentNote = "订单已发出，等待交易所应答";
inline constexpr const char* kInterruptedNote =
    "订单已发出，程序在得到结果前中断，订单状态未知，请到交易所核实！";
// The same once the exchange accepted the order and its fill is being confirmed.
std::string AcceptedNote(const std::string& order_id);
std::string AcceptedInterruptedNote(const std::string& order_id);
// An accepted order whose state could not be read.
std::string StateUnreadNote(const std::string& order_id);

inline constexpr int32_t kStateQueryTries = 3;
inline constexpr int64_t kStateQueryPauseMs = 1000;

struct PlacementResult {
    exchanges::OrderOutcome order;  // what the exchange made of the order
    std::string outcome;            // the journal's status word
    std::string refusalText;        // refused: the exchange's text (never empty); otherwise ""
    // What the journal row adds for an outcome nobody learnt: an unknown order's reason
    // (UnknownStateText), or an accepted order's state that could not be read. "" otherwise.
    std::string unknownNote;
    bool filled = false;    // confirmed "完全成交"
    bool advances = false;  // the task moves on as after a trade

    bool refused() const { return order.refused(); }
    bool unknown() const { return order.unknown(); }
};

// An unknown outcome whose row says `note` (the records of an order on its way).
PlacementResult UnknownPlacement(const std::string& note);

// Places `order_type` of `amount` (at `price`, "" for market orders) for the task's pair and, for
// an accepted order with fill confirmation on, calls `accepted` with its id and waits for its
// state. `side` only matters for a refusal ("余额不足" is a buy's word). Sends exactly one order.
PlacementResult PlaceAndConfirmOrder(const StepServices& services, const std::string& order_type,
                                     const std::string& amount, const std::string& price,
                                     const vantorel::TaskRecord& task, OrderSide side,
                                     const std::function<void(const std::string& order_id)>& accepted = {});

// The state of an accepted order: waits OrderFeedbackDelay seconds, then asks up to
// kStateQueryTries times, kStateQueryPauseMs apart, for a non-empty word; "" when none came.
// A stop cuts the waits short; the state is still asked once.
std::string ConfirmOrderState(const StepServices& services, const std::string& order_id,
                              const vantorel::TradingPair& pair);

// What a row says of an order whose state is unknown: the reason followed by the note to check
// the state at the exchange (the reason alone when it says so already).
std::string UnknownStateText(const std::string& reason);

// A buy or sell row for an outcome that is not a refusal: `row` (as it reads for an answered
// order), followed by "，" and the placement's unknownNote when it has one.
std::string WithUnknownNote(std::string row, const PlacementResult& placed);

// The tail of the buy and sell rows: "上次成交价：" + last trade price + ">>>满足条件" + `jzj_tj` +
// "-" + `hl_ftzt`.
std::string RowTail(const vantorel::TaskRecord& task, double last_trade_price);

// A journal row of the task on `market`: its pair coin "_" quote, its type as the object.
vantorel::JournalRow TaskJournalRow(const std::string& market, const vantorel::TaskRecord& task,
                                    const std::string& attribute, const std::string& content,
                                    const std::string& status);

// The amount as the order carries it ("%.13g"), and whether it is above 0 once the exchange cuts
// it to the pair's decimals for `order_type` (above 0 as it is when the decimals are not known).
std::string AmountText(double amount);
bool AmountSurvivesCut(const StepServices& services, const std::string& order_type, double amount,
                       const vantorel::TradingPair& pair);

}  // namespace engine
