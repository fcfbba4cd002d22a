// What the clearings in flight of a task keep so that each one's ending composes with every other
// count taken on the task, in whichever order the exchange's answers come.
//
// A clearing counts as soon as the exchange accepts it: the task's buys (ymcs) and last quantity
// (sccjl) are reset while its coins are being sold. Should it end with nothing sold, the task gets
// the counts it would have had had the clearing never been counted: the counts it took, with every
// count taken on the task since (a fill, a partial fill, a sale, a dust decision, another
// clearing's acceptance) applied to them in the order they were taken. One that sold coins keeps
// its reset, and the counts taken since stand as they are.
//
// The clearings in flight of one task form a chain, oldest first. Each keeps the task's counts just
// before it (PendingOrder::cleared) and the counts taken on the task after it up to the next
// clearing of the chain (PendingOrder::countedSince). A count is added to the newest. A clearing
// that ends hands the counts it kept to the one before it, after its own reset when it sold coins;
// the oldest gives the next the counts before it as they now stand. So the counts the task would
// have without any of its clearings can be made at any time, also after a restart, and an ending
// changes at most one other record. Whoever changes the chain writes it with the record of the
// change, in one commit (pending_order_store.h, AlsoWritten).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/store/pending_order_store.h"

namespace engine {

// One count taken on a task's buys and last quantity.
struct TaskCount {
    enum class Kind {
        kBuy,        // one more buy; `quantity` is the last quantity
        kSale,       // a fixed-amount sale, or the filled part of a sale; `quantity` is the last quantity
        kReset,      // no buy and no last quantity (a whole-holding sale, a clearing, dust left after a
                     // sale that did not count)
        kResetBuys,  // no buy; the last quantity stays (dust left after a sale that counted)
        kSet,        // `buys` and `quantity` as found: the task's counts were changed beside its
                     // orders (the task saved in its settings window)
    };
    Kind kind = Kind::kReset;
    double quantity = 0;
    int32_t buys = 0;  // kSet
    bool operator==(const TaskCount&) const = default;
};

// `counts` after `count`.
vantorel::ClearedCounts Apply(vantorel::ClearedCounts counts, const TaskCount& count);

// A number as text that reads back as the same double (the shortest such text).
std::string ExactText(double value);

// The counts as a record keeps them, oldest first ("b0.5 s0.25 r d =2/0.3"), and read back (an
// unreadable part is skipped).
std::string CountsText(const std::vector<TaskCount>& counts);
std::vector<TaskCount> ReadCounts(std::string_view text);

// The clearings of one task in flight with their kept counts, and what a count or an ending does to
// them. A value: a caller works on a copy and writes Changed() with the record of the change.
class ClearingChain {
public:
    // The clearings among `orders` (one task's orders in flight) that keep counts, oldest first by
    // their keys (a record made later has a larger key than every record still there).
    explicit ClearingChain(const std::vector<vantorel::PendingOrder>& orders);

    bool Empty() const { return m_links.empty(); }
    bool Holds(int64_t key) const;
    // The task's counts as the chain makes them: those after the newest clearing's reset. Not
    // Empty().
    vantorel::ClearedCounts Counts() const;
    // The task has `counts`; when the chain makes others (compared as the strategy compares
    // quantities), the task's counts were changed beside its orders and are taken as found.
    void Agree(const vantorel::ClearedCounts& counts);
    // `count` was taken on the task (nothing to keep when the chain is empty).
    void Take(const TaskCount& count);
    // The clearing `key` of the chain ended, having sold coins or not. The task's counts after it:
    // when it sold nothing those it would have had without it, otherwise as they were.
    vantorel::ClearedCounts End(int64_t key, bool sold);
    // The records whose kept counts changed, as they are now.
    std::vector<vantorel::PendingOrder> Changed() const;
    // Every record of the chain, as it is now.
    std::vector<vantorel::PendingOrder> Links() const;

private:
    struct Link {
        vantorel::PendingOrder order;
        std::vector<TaskCount> since;  // read from and written to order.countedSince
        bool changed = false;
    };
    void Keep(Link& link);  // the link's counts into its record, marked changed
    std::vector<Link> m_links;
};

}  // namespace engine
