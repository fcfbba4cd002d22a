/*
 * Keeps the engine's order records in data.db in step with the orders it sends. RecordSent puts an
 * order on record before it leaves, and RecordOutcome and RecordDust settle it. Every task's
 * in-flight orders are followed in memory in m_in_flight, with the key-to-task index m_task_of,
 * loaded once by ReadInFlightLocked. A write that fails after an order left is kept in m_outcomes
 * or m_tasks, with its clearings and pauses in m_clearings_behind and m_pauses_behind, and blocks
 * RecordSent until WriteUnsaved writes it all in one transaction. Task rows that fail without an
 * order go to m_behind; they are only named and block nothing.
 */
#include "client/engine/live_order_records.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "client/engine/order_life.h"
#include "client/exchanges/order_placement.h"
#include "client/store/journal_store.h"
#include "client/store/pending_order_store.h"
#include "client/store/task_store.h"

namespace engine {

// Maps each write failure to its reason for the user; kNone and kOther break out to the generic
// text after the switch.
std::string WriteFailureText(vantorel::WriteFailure why) {
    switch (why) {
        case vantorel::WriteFailure::kDiskFull:
            return "磁盘已满";
        case vantorel::WriteFailure::kReadOnly:
            return "data.db或其所在文件夹不可写";
        case vantorel::WriteFailure::kLocked:
            return "data.db被其他程序占用";
        case vantorel::WriteFailure::kIoError:
            return "磁盘读写出错";
        case vantorel::WriteFailure::kNotOpen:
            return "data.db未打开";
        case vantorel::WriteFailure::kMissingRow:
            return "data.db中没有该任务的记录";
        case vantorel::WriteFailure::kNone:
        case vantorel::WriteFailure::kOther:
            break;
    }
    return "写入失败";
}

namespace {

// Names a task row among the unsaved rows by task id and pair text.
std::string TaskRowLabel(const vantorel::TaskRecord& task) {
    return "任务记录：任务" + std::to_string(task.rwxx.rwid) + "（" + vantorel::TradingPairText(task.bz) +
           "）";
}

}  // namespace

// Lists only orders whose InFlight() holds; when none do, the result is empty rather than the bare
// head, so a caller can test it for emptiness before telling anything.
std::string OrdersStillOpenText(const char* head, const std::vector<vantorel::PendingOrder>& orders) {
    std::string lines;
    for (const vantorel::PendingOrder& order : orders)
        if (order.InFlight())
            lines += "\n" + order.market + " " + vantorel::TradingPairText(order.pair) + "（订单号：" + order.orderId +
                     "）";
    return lines.empty() ? std::string() : head + lines;
}

// Lists only orders that still have no exchange order id, that is, orders sent but not yet
// answered.
std::string OrdersUnansweredText(const char* head, const std::vector<vantorel::PendingOrder>& orders) {
    std::string lines;
    for (const vantorel::PendingOrder& order : orders) {
        if (!order.orderId.empty()) continue;
        // A market buy names the money it spends, every other order the coins.
        const bool market_buy = order.orderType == exchanges::kBuyMarket;
        // Any order type other than the three named ones is shown as a market sell.
        const char* kind = market_buy                                 ? "市价买入"
                           : order.orderType == exchanges::kBuyLimit  ? "限价买入"
                           : order.orderType == exchanges::kSellLimit ? "限价卖出"
                                                                      : "市价卖出";
        // The amount is followed by its unit, the quote currency for a market buy and the coin
        // otherwise; the price part appears only when the order carries a price.
        lines += "\n" + order.market + " " + vantorel::TradingPairText(order.pair) + " " + kind +
                 order.amount + (market_buy ? order.pair.quote : order.pair.coin) +
                 (order.price.empty() ? std::string() : "，价格" + order.price);
    }
    return lines.empty() ? std::string() : head + lines;
}

// Each row is prefixed with a newline, so the text starts with one and is empty when there are no
// rows.
std::string UnsavedRowsText(const std::vector<std::string>& unsaved) {
    std::string text;
    for (const std::string& row : unsaved) text += "\n" + row;
    return text;
}

// The text depends only on whether unsaved is empty, not on orderNotSent: with no rows it says the
// order was not sent, otherwise it lists the kept rows and says ordering waits until they are
// written.
std::string RecordsFailureText(const RecordsFailure& failure) {
    const std::string why = "（" + WriteFailureText(failure.why) + "）";
    if (failure.unsaved.empty()) return "订单未能先记入data.db" + why + "，订单没有发出。";
    return "以下记录未能写入data.db" + why + "：" + UnsavedRowsText(failure.unsaved) +
           "\n这些记录暂存在内存中，能写入时会自动补写；补写之前不能下单。";
}

// Replaced under the lock so that Tell, which copies the handler under the same lock, never reads
// it mid-assignment.
void LiveOrderRecords::SetFailureHandler(std::function<void(const RecordsFailure&)> handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

// The handler is copied under the lock and called after the lock is released, so a handler that
// calls back into this object does not block on the non-recursive m_mutex.
void LiveOrderRecords::Tell(const RecordsFailure& failure) {
    std::function<void(const RecordsFailure&)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
    }
    std::fprintf(stderr, "%s\n", RecordsFailureText(failure).c_str());
    if (handler) handler(failure);
}

// Loads once per object; afterwards the maps change only through AddOrderLocked and
// TakeOrderLocked. A failed read leaves m_in_flight_read false, so the next call tries again.
bool LiveOrderRecords::ReadInFlightLocked() {
    if (m_in_flight_read) return true;
    std::optional<std::vector<vantorel::PendingOrder>> pending =
        vantorel::ReadPendingOrders(m_state.TaskDatabase());
    if (!pending) return false;
    // Orders on their way (no id yet) are this run's, in a step in hand: its outcome follows.
    std::erase_if(*pending,
                  [](const vantorel::PendingOrder& order) { return !order.InFlight() && !order.DustOwed(); });
    // A successful read replaces whatever the maps held before it.
    m_in_flight.clear();
    m_task_of.clear();
    for (vantorel::PendingOrder& order : *pending) AddOrderLocked(std::move(order));
    m_in_flight_read = true;
    return true;
}

// Keeps each task's list sorted by key by inserting before the first kept order with a larger key.
// For example, keys 3 and 7 plus a new 5 give 3, 5, 7, and a duplicate key goes after its equal.
// m_task_of is overwritten, so the last add of a key decides its task.
void LiveOrderRecords::AddOrderLocked(vantorel::PendingOrder order) {
    std::vector<vantorel::PendingOrder>& orders = m_in_flight[order.rwid];
    // Oldest first: keys grow with every record.
    const auto at = std::find_if(orders.begin(), orders.end(), [&](const auto& kept) { return kept.key > order.key; });
    m_task_of[order.key] = order.rwid;
    orders.insert(at, std::move(order));
}

// Drops the key's m_task_of entry even when the task's list is missing or lacks the key. An
// emptied list is erased, so m_in_flight holds only tasks that have orders; an unknown key gives
// nullopt.
std::optional<vantorel::PendingOrder> LiveOrderRecords::TakeOrderLocked(int64_t key) {
    const auto task = m_task_of.find(key);
    if (task == m_task_of.end()) return std::nullopt;
    const auto list = m_in_flight.find(task->second);
    m_task_of.erase(task);
    if (list == m_in_flight.end()) return std::nullopt;
    std::vector<vantorel::PendingOrder>& orders = list->second;
    const auto at = std::find_if(orders.begin(), orders.end(), [&](const auto& kept) { return kept.key == key; });
    std::optional<vantorel::PendingOrder> taken;
    if (at != orders.end()) {
        taken = std::move(*at);
        orders.erase(at);
    }
    if (orders.empty()) m_in_flight.erase(list);
    return taken;
}

// Returns the record's ticket, which becomes the order's key, only when the order is on record;
// any nullopt means the order must not be sent.
std::optional<int64_t> LiveOrderRecords::RecordSent(const SentOrder& order) {
    vantorel::WriteFailure why = vantorel::WriteFailure::kNone;
    {
        std::lock_guard lock(m_mutex);
        // Rows that wait would be overtaken: no new order until they are written.
        if (!m_outcomes.empty() || !m_tasks.empty()) return std::nullopt;
        // The read gives no reason of its own, so its failure is reported as kNotOpen or kIoError
        // depending on the database's state.
        if (!ReadInFlightLocked()) {
            why = m_state.TaskDatabase().IsOpen() ? vantorel::WriteFailure::kIoError
                                                  : vantorel::WriteFailure::kNotOpen;
        } else {
            const std::optional<int64_t> ticket =
                vantorel::RecordOrderSent(m_state.TaskDatabase(), order.row, order.order,
                                          order.task ? &*order.task : nullptr, &why, order.also);
            if (ticket) {
                // The clearings in `also` were written with the order, so their counts are
                // mirrored now; the order then waits in m_labels under its ticket until
                // RecordOutcome answers it.
                RecountLocked(order.also);
                vantorel::PendingOrder sent = order.order;
                sent.key = *ticket;
                m_labels.push_back({*ticket,
                                    "下单记录：" + order.row.market + " " + order.row.currency + " " +
                                        order.row.attribute,
                                    std::move(sent)});
                return ticket;
            }
        }
    }
    // Reached both for a failed read and for a failed RecordOrderSent; unsaved stays empty, so the
    // user is told the order was not sent and nothing is kept for it.
    Tell({.why = why, .orderNotSent = true, .unsaved = {}});
    return std::nullopt;
}

// Returns true only when the row is written now; otherwise the outcome is kept for WriteUnsaved
// and the user is told if this starts the kept set.
bool LiveOrderRecords::RecordOutcome(const OutcomeRow& row) {
    vantorel::WriteFailure why = vantorel::WriteFailure::kNone;
    std::optional<RecordsFailure> tell;
    {
        std::lock_guard lock(m_mutex);
        // A failed read is ignored here because the outcome is followed in memory regardless.
        ReadInFlightLocked();
        // This default label is replaced below by the sent order's label, or by one built from the
        // order found in flight.
        Outcome outcome{row.ticket, row.content, row.status, row.dust, "下单记录", std::nullopt};
        const auto label = std::find_if(m_labels.begin(), m_labels.end(),
                                        [&](const Sent& entry) { return entry.ticket == row.ticket; });
        // The order is followed from here on whether or not this can be written.
        std::optional<vantorel::PendingOrder> order = TakeOrderLocked(row.ticket);
        // An order sent in this run is answered out of m_labels, and its PendingOrder is used when
        // TakeOrderLocked found none.
        if (label != m_labels.end()) {
            outcome.label = label->label;
            if (!order) order = std::move(label->order);
            m_labels.erase(label);
        } else if (order) {
            outcome.label = "下单记录：" + order->market + " " + vantorel::TradingPairText(order->pair) +
                            "（订单号：" + order->orderId + "）";
        }
        // There are three ends. The order stays in flight in the form given, or, with dust owed,
        // it is re-added under its key carrying the dust, or it leaves the mirror.
        if (row.inFlight) {
            outcome.inFlight = *row.inFlight;
            AddOrderLocked(*row.inFlight);
        } else if (!row.dust.empty() && order) {
            order->dust = row.dust;
            AddOrderLocked(std::move(*order));
        }
        // The clearings' counts are followed as given, as the order is.
        RecountLocked(row.also);
        // What waits of this order is older than this.
        std::erase_if(m_outcomes, [&](const Outcome& kept) { return kept.ticket == row.ticket; });
        vantorel::Database& db = m_state.TaskDatabase();
        const bool written =
            row.inFlight
                ? vantorel::RecordOrderInFlight(db, *row.inFlight, row.content, row.task, &why, row.also)
                : vantorel::RecordOrderOutcome(db, row.ticket, row.content, row.status, row.task, &why,
                                               row.dust, row.also);
        if (written) {
            WrittenLocked(row.also);
            return true;
        }
        // The status is appended so the user sees which outcome waits.
        outcome.label += "（" + row.status + "）";
        // The unwritten clearings and pauses are remembered so that WriteUnsaved writes them from
        // the values followed at that time.
        for (const vantorel::PendingOrder& clearing : row.also.clearings)
            m_clearings_behind.insert(clearing.key);
        if (row.also.pauses) m_pauses_behind[row.also.pauses->rwid] = *row.also.pauses;
        // Set only for the first kept failure, and told after the lock is released.
        tell = KeepLocked(why, std::move(outcome), row.task);
    }
    if (tell) Tell(*tell);
    return false;
}

// Copies of the orders on record without an answer, in the order they were recorded.
std::vector<vantorel::PendingOrder> LiveOrderRecords::OrdersOnTheirWay() const {
    std::lock_guard lock(m_mutex);
    std::vector<vantorel::PendingOrder> orders;
    for (const Sent& sent : m_labels) orders.push_back(sent.order);
    return orders;
}

// Merges every task's list and sorts by key, oldest first across tasks; it is empty when the read
// failed and nothing was added since.
std::vector<vantorel::PendingOrder> LiveOrderRecords::OrdersInFlight() {
    std::lock_guard lock(m_mutex);
    ReadInFlightLocked();
    std::vector<vantorel::PendingOrder> orders;
    for (const auto& [rwid, list] : m_in_flight) orders.insert(orders.end(), list.begin(), list.end());
    std::sort(orders.begin(), orders.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return orders;
}

// A copy of one task's list, oldest first; empty for a task with nothing followed.
std::vector<vantorel::PendingOrder> LiveOrderRecords::OrdersOf(int32_t rwid) {
    std::lock_guard lock(m_mutex);
    ReadInFlightLocked();
    const auto list = m_in_flight.find(rwid);
    if (list == m_in_flight.end()) return {};
    return list->second;
}

// Updates the followed order's read fields and writes only what changed. A changed wait reason
// writes the waiting content and skips the unknown-read write; otherwise changed unknown-read
// counts are written. The accepted and last-read times change in memory only, and an order not
// followed here returns true without writing.
bool LiveOrderRecords::RecordReads(const vantorel::PendingOrder& order) {
    std::lock_guard lock(m_mutex);
    const auto list = m_in_flight.find(order.rwid);
    if (list == m_in_flight.end()) return true;
    for (vantorel::PendingOrder& kept : list->second) {
        if (kept.key != order.key) continue;
        kept.acceptedMs = order.acceptedMs;
        kept.lastReadMs = order.lastReadMs;
        const bool counted =
            kept.unknownReads != order.unknownReads || kept.unknownSinceMs != order.unknownSinceMs;
        kept.unknownReads = order.unknownReads;
        kept.unknownSinceMs = order.unknownSinceMs;
        if (kept.waitReason != order.waitReason) {
            // Kept once written: a read with the same reason after a failed write writes it again.
            if (!vantorel::RecordWaitReason(m_state.TaskDatabase(), order, WaitingContent(order)))
                return false;
            kept.waitReason = order.waitReason;
            return true;
        }
        if (!counted) return true;
        return vantorel::RecordUnknownReads(m_state.TaskDatabase(), order.key, order.unknownReads,
                                            order.unknownSinceMs);
    }
    return true;
}

// The lock is held across the write. On failure nothing changes in memory, so the owed decision
// stays followed; on success the order leaves the mirror and the clearings and pauses carried stop
// waiting.
bool LiveOrderRecords::RecordDust(int64_t key, const vantorel::TaskRecord* task,
                                  const vantorel::AlsoWritten& also) {
    vantorel::WriteFailure why = vantorel::WriteFailure::kNone;
    std::lock_guard lock(m_mutex);
    if (!vantorel::RecordDustDecided(m_state.TaskDatabase(), key, task, &why, also)) {
        std::fprintf(stderr, "the dust decision of order record %lld not written (%s), the next step decides again\n",
                     static_cast<long long>(key), WriteFailureText(why).c_str());
        return false;
    }
    TakeOrderLocked(key);
    RecountLocked(also);
    WrittenLocked(also);
    return true;
}

// Copies cleared and countedSince from each clearing into the followed order with the same key;
// keys not followed are skipped.
void LiveOrderRecords::RecountLocked(const vantorel::AlsoWritten& also) {
    for (const vantorel::PendingOrder& clearing : also.clearings) {
        const auto task = m_task_of.find(clearing.key);
        const auto list = task == m_task_of.end() ? m_in_flight.end() : m_in_flight.find(task->second);
        if (list == m_in_flight.end()) continue;
        for (vantorel::PendingOrder& kept : list->second) {
            if (kept.key != clearing.key) continue;
            kept.cleared = clearing.cleared;
            kept.countedSince = clearing.countedSince;
        }
    }
}

// Called after a successful write that carried `also`: its clearings and its task's pauses no
// longer wait.
void LiveOrderRecords::WrittenLocked(const vantorel::AlsoWritten& also) {
    for (const vantorel::PendingOrder& clearing : also.clearings) m_clearings_behind.erase(clearing.key);
    if (also.pauses) m_pauses_behind.erase(also.pauses->rwid);
}

bool LiveOrderRecords::RecordWithTask(const vantorel::JournalRow& row, const vantorel::TaskRecord& task) {
    // Returns false without writing while the task's row waits with a kept outcome.
    if (KeptWithOutcome(task.rwxx.rwid)) return false;  // as StoreTask: after the outcome kept
    vantorel::WriteFailure why = vantorel::WriteFailure::kNone;
    if (vantorel::RecordJournalRowWithTask(m_state.TaskDatabase(), row, task, &why)) return true;
    std::fprintf(stderr, "task %d: %s row not written (%s), the next pass tries again\n", task.rwxx.rwid,
                 row.attribute.c_str(), WriteFailureText(why).c_str());
    return false;
}

// Takes m_mutex itself, so it must not be called while holding it.
bool LiveOrderRecords::KeptWithOutcome(int32_t rwid) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_tasks.begin(), m_tasks.end(), [rwid](const Task& kept) { return kept.rwid == rwid; });
}

bool LiveOrderRecords::StoreTask(const vantorel::TaskRecord& task, bool ordered) {
    // A row kept with an order's outcome is written with that outcome, never before it: a row that
    // counts an order whose record still says otherwise would count it again once that is settled.
    // (A smaller write may fit where the outcome's did not, on a disk that is nearly full.)
    if (KeptWithOutcome(task.rwxx.rwid)) {
        // Only TaskList takes the task; WriteUnsaved later writes the row from TaskList together
        // with the outcome.
        m_state.ReplaceTask(task);
        return false;
    }
    vantorel::WriteFailure why = vantorel::WriteFailure::kNone;
    // Called without m_mutex held; the lock is taken only afterwards to update what waits.
    const vantorel::TaskWriteOutcome written = vantorel::ReplaceAndWriteTask(m_state, task, &why);
    std::optional<RecordsFailure> tell;
    {
        std::lock_guard lock(m_mutex);
        const auto same = [&](const Task& kept) { return kept.rwid == task.rwxx.rwid; };
        if (written == vantorel::TaskWriteOutcome::kWritten) {
            // The row holds the task's latest version: nothing of it waits any longer.
            std::erase_if(m_tasks, same);
            std::erase_if(m_behind, same);
            return true;
        }
        // The task is no longer in TaskList, so nothing is kept, told or printed.
        if (written == vantorel::TaskWriteOutcome::kNotInList) return false;
        // After an order, the failed row is kept like an outcome and blocks new orders; otherwise
        // it is only named in m_behind, once per task.
        if (ordered) {
            tell = KeepLocked(why, std::nullopt, &task);
        } else if (std::none_of(m_tasks.begin(), m_tasks.end(), same) &&
                   std::none_of(m_behind.begin(), m_behind.end(), same)) {
            m_behind.push_back({task.rwxx.rwid, TaskRowLabel(task)});
        }
    }
    if (tell) {
        Tell(*tell);
    } else if (!ordered) {
        std::fprintf(stderr, "task %d: row not written (%s), the next pass writes it again\n", task.rwxx.rwid,
                     WriteFailureText(why).c_str());
    }
    return false;
}

// Returns true only when every row asked for is written; when all ids are held back with kept
// outcomes it returns false, unless the list was empty.
bool LiveOrderRecords::WriteTaskRows(const std::vector<int32_t>& all_rwids) {
    // The rows kept with an outcome wait for it (StoreTask).
    std::vector<int32_t> rwids = all_rwids;
    std::erase_if(rwids, [this](int32_t rwid) { return KeptWithOutcome(rwid); });
    if (rwids.empty()) return all_rwids.empty();
    // These rows carry what a pass saw (a price, a holding, a new high or low): their commit does
    // not wait for the disk, the next order's durable commit carries it. A row whose decisions an
    // earlier write failed to store (waiting behind) is written durably, as it would have been.
    bool behind = false;
    {
        std::lock_guard lock(m_mutex);
        behind = std::any_of(m_behind.begin(), m_behind.end(), [&](const Task& kept) {
            return std::find(rwids.begin(), rwids.end(), kept.rwid) != rwids.end();
        });
    }
    vantorel::WriteFailure why = vantorel::WriteFailure::kNone;
    // The commit is durable when any of these rows is already behind; otherwise it rides on the
    // next durable commit.
    const bool written = vantorel::WriteTaskRows(
        m_state, rwids, &why,
        behind ? vantorel::CommitSync::kDurable : vantorel::CommitSync::kWithNextDurable);
    std::lock_guard lock(m_mutex);
    const auto listed = [&](const Task& kept) {
        return std::find(rwids.begin(), rwids.end(), kept.rwid) != rwids.end();
    };
    if (!written) {
        std::fprintf(stderr, "%zu task rows not written (%s), the next pass writes them again\n",
                     rwids.size(), WriteFailureText(why).c_str());
        // Each failed id not already kept or behind joins m_behind with its label from TaskList;
        // an id that TaskList no longer has is not added.
        for (int32_t rwid : rwids) {
            const auto same = [rwid](const Task& kept) { return kept.rwid == rwid; };
            if (std::any_of(m_tasks.begin(), m_tasks.end(), same) ||
                std::any_of(m_behind.begin(), m_behind.end(), same))
                continue;
            if (std::optional<vantorel::TaskRecord> task = m_state.FindTask(rwid))
                m_behind.push_back({rwid, TaskRowLabel(*task)});
        }
        return false;
    }
    // The rows hold the tasks' latest versions: nothing of them waits any longer.
    std::erase_if(m_tasks, listed);
    std::erase_if(m_behind, listed);
    return true;
}

std::optional<RecordsFailure> LiveOrderRecords::KeepLocked(vantorel::WriteFailure why,
                                                           std::optional<Outcome> outcome,
                                                           const vantorel::TaskRecord* task) {
    // `first` is computed before anything is added, so only the failure that starts the kept set
    // returns a RecordsFailure, and its unsaved list includes m_behind.
    const bool first = m_outcomes.empty() && m_tasks.empty();
    if (outcome) m_outcomes.push_back(std::move(*outcome));
    if (task) {
        const auto same = [&](const Task& kept) { return kept.rwid == task->rwxx.rwid; };
        if (std::none_of(m_tasks.begin(), m_tasks.end(), same))
            m_tasks.push_back({task->rwxx.rwid, TaskRowLabel(*task)});
        // A kept task leaves m_behind because it now blocks orders.
        std::erase_if(m_behind, same);
    }
    // Told once: later failures add to the rows the user was told of.
    if (!first) return std::nullopt;
    return RecordsFailure{.why = why, .orderNotSent = false, .unsaved = UnsavedLocked()};
}

// Kept outcomes come first, then kept task rows, then rows behind.
std::vector<std::string> LiveOrderRecords::UnsavedLocked() const {
    std::vector<std::string> rows;
    for (const Outcome& outcome : m_outcomes) rows.push_back(outcome.label);
    for (const Task& task : m_tasks) rows.push_back(task.label);
    for (const Task& task : m_behind) rows.push_back(task.label);
    return rows;
}

// m_behind does not count here, as in RecordSent: rows behind never block an order.
bool LiveOrderRecords::HasUnsaved() const {
    std::lock_guard lock(m_mutex);
    return !m_outcomes.empty() || !m_tasks.empty();
}

std::vector<std::string> LiveOrderRecords::Unsaved() const {
    std::lock_guard lock(m_mutex);
    return UnsavedLocked();
}

bool LiveOrderRecords::WriteUnsaved() {
    std::lock_guard lock(m_mutex);
    // Returns true at once only when nothing of any kind waits.
    if (m_outcomes.empty() && m_tasks.empty() && m_behind.empty() && m_clearings_behind.empty() &&
        m_pauses_behind.empty())
        return true;
    // The clearings' counts as they are followed now, and the latest pauses of each task.
    vantorel::AlsoWritten also;
    // Clearings are written with their counts as followed now, not the counts whose write failed.
    for (const int64_t key : m_clearings_behind) {
        const auto task = m_task_of.find(key);
        if (task == m_task_of.end()) continue;  // ended meanwhile: its record goes with its outcome
        const auto list = m_in_flight.find(task->second);
        if (list == m_in_flight.end()) continue;
        for (const vantorel::PendingOrder& kept : list->second)
            if (kept.key == key) also.clearings.push_back(kept);
    }
    // The tasks are taken before the transaction: TaskList's lock is never taken inside the
    // database's (ReplaceAndWriteTask takes them the other way round).
    std::vector<vantorel::TaskRecord> tasks;
    // A task no longer in TaskList is dropped here and its row is not written.
    for (const std::vector<Task>* list : {&m_tasks, &m_behind})
        for (const Task& kept : *list)
            if (std::optional<vantorel::TaskRecord> task = m_state.FindTask(kept.rwid))
                tasks.push_back(std::move(*task));
    // If any write fails, the lambda returns false and nothing is cleared below, so everything
    // waits for the next call.
    const bool written = m_state.TaskDatabase().Transaction([&](vantorel::Database& db) {
        for (const Outcome& outcome : m_outcomes) {
            const bool written =
                outcome.inFlight
                    ? vantorel::WriteOrderInFlight(db, *outcome.inFlight, outcome.content)
                    : vantorel::WriteOrderOutcome(db, outcome.ticket, outcome.content, outcome.status,
                                                  outcome.dust);
            if (!written) return false;
        }
        if (!vantorel::WriteAlso(db, also)) return false;
        // Each task's latest pauses replace its pause rows.
        for (const auto& [rwid, pauses] : m_pauses_behind)
            if (!vantorel::ReplaceTaskPauses(db, pauses)) return false;
        // A task deleted meanwhile (from TaskList or its row) is skipped: its row went with it.
        for (const vantorel::TaskRecord& task : tasks)
            if (!db.Execute(vantorel::kUpdateTaskSql, vantorel::UpdateTaskParameters(task))) return false;
        return true;
    });
    if (!written) return false;
    // Cleared only after the whole transaction succeeded.
    m_outcomes.clear();
    m_tasks.clear();
    m_behind.clear();
    m_clearings_behind.clear();
    m_pauses_behind.clear();
    return true;
}

}  // namespace engine
