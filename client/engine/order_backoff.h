// The pause after a refused order, or one the exchange ended with nothing filled. A refusal that
// does not go away (no money, a key the exchange throttles or bans, a pair that does not trade),
// or an order the exchange rejects, expires or cancels each time, would otherwise be met by a new
// order every pass and its SMS and sound, and an exchange bans keys that keep sending what it
// refuses.
//
// A task whose order of one kind (buy, sell, or clearing at a range bound) the exchange refused,
// or ended with nothing filled (a clearing: with coins unsold), places no order of that kind for
// a pause: 1 minute after the first refusal, doubled after every
// further one, 30 minutes at most. So a refused clearing pauses clearings, never the ordinary
// sells inside the range. Its run of refusals ends with an order of the task that advances it (an
// unknown outcome counts as placed and advances too, and so does a fill confirmed later) and when
// the task is saved in its settings dialog. With a PauseKeeper the runs outlive the program: a
// restart waits out the rest of a pause, and what it sends after it goes without notices. What an
// order's outcome does to them (a run started or grown, the runs ended) is kept on record by the
// order's own record, in its commit (RunsOf): a kill never leaves the one without the other, so an
// ending read again after a restart pauses once, and a refusal is never on record without its
// pause. A save ends the runs through the keeper. The
// orders sent again after a pause go without the SMS and the sound: a run of refusals notifies
// once. An order the exchange accepted is followed until it ends (order_life.h), and its task
// places nothing meanwhile; how it ends decides whether a pause starts.
//
// One object for the program, shared by the trading worker and the market simulator; any thread.
// Times are the steps' ticks (TickSource: the steady clock, which runs on across a restart of
// the program, not across a new boot: a pause that would hold longer than its own length from now
// is measured from now). A flash sell, the user's own command, neither waits nor counts.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "client/store/database.h"
#include "client/store/order_pause_store.h"

namespace engine {

// The kind of an order, as the refusal's word and the pauses tell them apart: a sale at a range
// bound (Clearing) is a sell kept apart from the ordinary ones.
enum class OrderSide { Buy, Sell, Clearing };

inline constexpr int64_t kFirstRefusalPauseMs = 60 * 1000;
inline constexpr int64_t kLongestRefusalPauseMs = 30 * 60 * 1000;

// The pause after the `refusals`-th refusal in a row (1 or more).
int64_t RefusalPauseMs(int32_t refusals);

// One run of refusals as it is kept across a restart.
struct KeptPause {
    int32_t rwid = 0;
    OrderSide side = OrderSide::Buy;
    int32_t refusals = 0;
    int64_t heldUntilMs = 0;
    bool operator==(const KeptPause&) const = default;
};

// Where the runs are kept (data.db in the program, DataFilePauses). Called under the backoff's
// lock; none of them may call back into it. A write that fails leaves the change in memory only.
class PauseKeeper {
public:
    virtual ~PauseKeeper() = default;
    // Every run on record; nullopt when they could not be read (asked again at the next use).
    virtual std::optional<std::vector<KeptPause>> Load() = 0;
    virtual void Forget(int32_t rwid) = 0;
};

// The runs kept in data.db (order_pause_store.h).
class DataFilePauses final : public PauseKeeper {
public:
    explicit DataFilePauses(vantorel::Database& db) : m_db(db) {}
    std::optional<std::vector<KeptPause>> Load() override;
    void Forget(int32_t rwid) override;

private:
    vantorel::Database& m_db;
};

class OrderBackoff {
public:
    // `keeper` (none: memory only) must outlive the object.
    explicit OrderBackoff(PauseKeeper* keeper = nullptr) : m_keeper(keeper) {}

    enum class Gate {
        kOpen,   // no refusal in this run: the order goes with its notices
        kRetry,  // the pause has passed: the order goes again, without notices
        kHeld,   // within the pause: no order, no notices
    };

    // What an order of `side` of task `rwid` may do at `now_ms`.
    Gate Check(int32_t rwid, OrderSide side, int64_t now_ms) const;
    // An order of `side` of task `rwid` was refused (or ended with nothing filled) at `now_ms`. The
    // pause it starts, in ms. Nothing is written: the caller keeps RunsOf(rwid) with the order.
    int64_t Refused(int32_t rwid, OrderSide side, int64_t now_ms);
    // An order advanced task `rwid`: every kind starts afresh. True when runs of the task may be on
    // record, to be ended there with the order (RunsOf is empty now); nothing is written here.
    bool Advanced(int32_t rwid);
    // The task `rwid` was saved in its settings window: every kind starts afresh, also on record
    // (through the keeper).
    void Reset(int32_t rwid);
    // The runs of task `rwid` as they stand, as they are to be kept on record.
    std::vector<KeptPause> RunsOf(int32_t rwid) const;
    // True when the runs outlive the program (a keeper was given): then an order's record keeps them.
    bool Keeps() const { return m_keeper != nullptr; }

private:
    struct Run {
        int32_t refusals = 0;
        int64_t heldUntilMs = 0;
    };
    // Reads the kept runs at first need (under the lock).
    void LoadLocked() const;
    // Ends every run of the task in memory; true when runs of it may be on record.
    bool EraseLocked(int32_t rwid);
    PauseKeeper* m_keeper = nullptr;
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable std::map<std::pair<int32_t, OrderSide>, Run> m_runs;
};

// The runs of task `rwid` as data.db keeps them (order_pause_store.h).
vantorel::TaskPauseRows PauseRowsOf(int32_t rwid, const std::vector<KeptPause>& runs);

}  // namespace engine
