// The records of the engine's orders in data.db (pending_order_store.h), the orders in flight, and
// what happens when records cannot be written.
//
// No order leaves that is not on record: when its record cannot be written it is not sent. An
// outcome (its journal row, its task row, what becomes of its in-flight record, the counts kept by
// the task's clearings in flight and the task's pauses) that cannot be written after the order
// left is kept in memory and written as soon as a write succeeds
// (WriteUnsaved); meanwhile no order is put on record. The failure handler hears of both, so
// trading stops and the user is told: once for the rows kept (until they are written), at each
// order that was not sent.
//
// The orders in flight (and the owed dust decisions) are read from data.db at first need (a
// previous run's included) and kept here by task as they change; an order whose in-flight record
// waits to be written is followed all the same, and an ending supersedes whatever of the same
// order still waits.
//
// One object for the program, shared by the trading worker and the commands' jobs: any thread.
// The handler runs on the thread that failed to write, outside the object's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/engine/step_services.h"
#include "client/store/database.h"
#include "client/store/program_state.h"

namespace engine {

// What could not be written.
struct RecordsFailure {
    vantorel::WriteFailure why = vantorel::WriteFailure::kNone;
    bool orderNotSent = false;         // an order was not sent: it could not be put on record
    std::vector<std::string> unsaved;  // the rows kept in memory, for the user (UnsavedRowsText)
};

// Why, for the user ("磁盘已满", ...).
std::string WriteFailureText(vantorel::WriteFailure why);
// The box a failure shows.
std::string RecordsFailureText(const RecordsFailure& failure);
// The rows kept in memory, one line each.
std::string UnsavedRowsText(const std::vector<std::string>& unsaved);

// Told when an order is refused because rows wait to be written, and at a close that leaves them.
inline constexpr const char* kUnsavedRefusalText = "有记录尚未写入data.db，写入之前不能下单：";
inline constexpr const char* kUnsavedAtCloseText =
    "以下记录未能写入data.db，关闭后将丢失，请到交易所核实这些订单：";

// Told at "停止交易" and at the close while orders are still open at the exchange: they are not
// asked about until trading starts again.
inline constexpr const char* kOrdersOpenAtStopText =
    "以下订单仍在交易所等待成交，停止交易期间不再查询，点击“自动交易”后将再次查询：";
inline constexpr const char* kOrdersOpenAtCloseText =
    "以下订单仍在交易所等待成交，关闭后不再查询，下次启动并点击“自动交易”后将再次查询：";
// `head` and the orders in flight of `orders`, one line each (exchange, pair, order id); "" when
// there is none.
std::string OrdersStillOpenText(const char* head, const std::vector<vantorel::PendingOrder>& orders);
// Told at a close that did not wait for the answers of orders already sent (on record as sent):
// the next start records them as interrupted, to be checked at the exchange.
inline constexpr const char* kOrdersUnansweredAtCloseText =
    "以下订单已发出，关闭时尚未得到交易所应答，状态未知，请到交易所核实：";
// `head` and the orders of `orders` that have no order id yet, one line each (exchange, pair,
// order type, amount); "" when there is none.
std::string OrdersUnansweredText(const char* head, const std::vector<vantorel::PendingOrder>& orders);

class LiveOrderRecords final : public OrderRecords {
public:
    explicit LiveOrderRecords(vantorel::ProgramState& state) : m_state(state) {}
    LiveOrderRecords(const LiveOrderRecords&) = delete;
    LiveOrderRecords& operator=(const LiveOrderRecords&) = delete;

    // Set before anything trades. Must not block.
    void SetFailureHandler(std::function<void(const RecordsFailure&)> handler);

    // Refuses (nullopt, without a word) while rows wait to be written, and (told) when the orders
    // in flight cannot be read: an order must not leave for a task that may still wait for one.
    std::optional<int64_t> RecordSent(const SentOrder& order) override;
    bool RecordOutcome(const OutcomeRow& outcome) override;
    // Not kept when it fails: the step leaves the task as it was and the next pass tries again.
    bool RecordWithTask(const vantorel::JournalRow& row, const vantorel::TaskRecord& task) override;
    // Empty also when data.db cannot be read (RecordSent then refuses every order).
    std::vector<vantorel::PendingOrder> OrdersInFlight() override;
    std::vector<vantorel::PendingOrder> OrdersOf(int32_t rwid) override;
    bool RecordReads(const vantorel::PendingOrder& order) override;
    bool RecordDust(int64_t key, const vantorel::TaskRecord* task,
                    const vantorel::AlsoWritten& also) override;

    // The worker's row write after a step whose row decides (StepResult::rowDecides): TaskList and
    // the task row together (ReplaceAndWriteTask). After a step that placed an order (`ordered`),
    // a row that cannot be written is kept like an outcome's; otherwise the next pass writes it
    // again (until then it is named among the unsaved rows, without keeping orders back). A row
    // kept with an outcome is not written here: only TaskList takes the task, and WriteUnsaved
    // writes the row with its outcome, so the row never counts an order its record does not.
    bool StoreTask(const vantorel::TaskRecord& task, bool ordered);
    // The worker's write at the end of a pass of the rows of the steps that placed nothing
    // (WriteTaskRows), in one commit that does not wait for the disk (the next durable commit
    // carries it; a row waiting behind after a failed store is written durably). When it fails the
    // next pass writes them again (named meanwhile, as above).
    bool WriteTaskRows(const std::vector<int32_t>& rwids);

    // The orders put on record and sent whose answer has not been recorded yet.
    std::vector<vantorel::PendingOrder> OrdersOnTheirWay() const;

    // True while rows of orders wait: no order is put on record until they are written.
    bool HasUnsaved() const;
    // Every row data.db lacks, for the user: the kept rows, then the task rows a pass writes again.
    std::vector<std::string> Unsaved() const;
    // Writes every row of Unsaved() in one transaction, each task row as TaskList holds the task
    // now (a task deleted meanwhile is skipped). Call while nothing trades, so TaskList holds every
    // step's result. True when no row is left unsaved.
    bool WriteUnsaved();

private:
    // An outcome that waits to be written.
    struct Outcome {
        int64_t ticket = 0;
        std::string content;
        std::string status;
        std::string dust;                                // its dust decision owed (OutcomeRow::dust)
        std::string label;                               // the order's row, for the user
        std::optional<vantorel::PendingOrder> inFlight;  // the order stays in flight with it
    };
    struct Task {
        int32_t rwid = 0;
        std::string label;
    };
    // An order put on record whose answer has not been written yet.
    struct Sent {
        int64_t ticket = 0;
        std::string label;  // its row, for the user
        vantorel::PendingOrder order;
    };
    // Adds what a failed write left (under the lock) and returns the failure to tell, if any.
    std::optional<RecordsFailure> KeepLocked(vantorel::WriteFailure why, std::optional<Outcome> outcome,
                                             const vantorel::TaskRecord* task);
    std::vector<std::string> UnsavedLocked() const;
    // True when the task's row waits with an outcome kept in memory.
    bool KeptWithOutcome(int32_t rwid) const;
    // Reads the orders in flight from data.db unless done; false when it could not be read.
    bool ReadInFlightLocked();
    // Adds an order in flight or an owed dust decision; takes one out by its key.
    void AddOrderLocked(vantorel::PendingOrder order);
    std::optional<vantorel::PendingOrder> TakeOrderLocked(int64_t key);
    // The kept counts of the clearings of `also` into the orders followed here.
    void RecountLocked(const vantorel::AlsoWritten& also);
    // What of `also` waited to be written no longer does (a later write carried it).
    void WrittenLocked(const vantorel::AlsoWritten& also);
    void Tell(const RecordsFailure& failure);

    vantorel::ProgramState& m_state;
    mutable std::mutex m_mutex;
    std::function<void(const RecordsFailure&)> m_handler;
    std::vector<Sent> m_labels;  // orders on their way
    // The orders in flight and owed dust decisions by task, each task's oldest first, and the task
    // of each key: a step finds its own without going through the others.
    std::map<int32_t, std::vector<vantorel::PendingOrder>> m_in_flight;
    std::unordered_map<int64_t, int32_t> m_task_of;
    bool m_in_flight_read = false;
    std::vector<Outcome> m_outcomes;
    std::vector<Task> m_tasks;
    // Task rows behind TaskList that keep no order back (written again by the next pass).
    std::vector<Task> m_behind;
    // Beside a kept outcome: the clearings whose counts wait to be written (as followed here), and
    // the latest pauses of each task that wait.
    std::set<int64_t> m_clearings_behind;
    std::map<int32_t, vantorel::TaskPauseRows> m_pauses_behind;
};

}  // namespace engine
