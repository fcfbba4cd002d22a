/*
 * Sends each wait either to the registered UI pump, which processes events, or to a sleep on other
 * threads that a test hook can replace. Each thread's stop token lives in a thread-local that
 * RunWithStopToken sets. A sleep ends early on a stop request, except while a stop shield's
 * deadline has not passed.
 */
#include "platform/message_pump.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/stop_shield.h"

namespace platform {
namespace {

// Atomic because any thread reads the pump while the GUI sets or clears it.
std::atomic<MessagePump*> g_pump{nullptr};
std::mutex g_hook_mutex;
SleepHook g_sleep_hook;
// A default-constructed token never fires, so a thread not run through RunWithStopToken is never
// stopped early.
thread_local std::stop_token t_stop_token;

void Sleep(int64_t ms, std::stop_token token) {
    // The hook is copied under the lock and called outside it, so a long test wait does not block
    // other threads setting or reading the hook.
    SleepHook hook;
    {
        std::lock_guard lock(g_hook_mutex);
        hook = g_sleep_hook;
    }
    if (hook) {
        // A shielded wait is not ended by a stop: the hook gets a token that never fires.
        hook(ms, StopShieldHolds() ? std::stop_token() : token);
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    auto never = [] { return false; };
    // Waits of years ("never ends") go in day-long steps: the clock's nanoseconds would overflow.
    constexpr int64_t kStepMs = 24LL * 3600 * 1000;
    // Three days, for example, run as three steps of 86,400,000 ms. A stop returns from the whole
    // wait, not only from the current step.
    while (ms > 0) {
        const int64_t step = ms < kStepMs ? ms : kStepMs;
        const Clock::time_point step_end = Clock::now() + std::chrono::milliseconds(step);
        // The clock is re-read after each wait because a stop wakes it early; the loop then
        // chooses again between the shielded and unshielded branch.
        for (Clock::time_point now = Clock::now(); now < step_end; now = Clock::now()) {
            const std::optional<Clock::time_point> shield = StopShieldDeadline();
            if (shield && now < *shield) {
                // A stop asked now takes effect when the shield's limit has passed.
                const Clock::time_point until = std::min(step_end, *shield);
                if (token.stop_requested()) {
                    // The stop was already asked, so the token would wake at once: wait without it
                    // until the shield's limit, then the else branch returns.
                    cv.wait_until(lock, until, never);
                } else {
                    // With no stop yet, a stop still wakes this wait; the loop then sees it and
                    // waits out the shield.
                    cv.wait_until(lock, token, until, never);
                }
            } else {
                if (token.stop_requested()) return;
                cv.wait_until(lock, token, step_end, never);
            }
        }
        ms -= step;
    }
}

// Taken when statics are initialised, normally on the main thread before main runs.
const std::thread::id g_main_thread = std::this_thread::get_id();

}  // namespace

void SetMessagePump(MessagePump* pump) { g_pump.store(pump); }
MessagePump* GetMessagePump() { return g_pump.load(); }

void SetSleepHook(SleepHook hook) {
    std::lock_guard lock(g_hook_mutex);
    g_sleep_hook = std::move(hook);
}

void WaitMilliseconds(int64_t ms) {
    if (ms <= 0) return;
    MessagePump* pump = g_pump.load();
    // A UI-thread wait ignores the stop token and always runs the pump for the full time.
    if (pump && pump->IsUiThread()) {
        pump->WaitProcessing(ms);
        return;
    }
    if (StopRequested()) return;
    Sleep(ms, t_stop_token);
}

void ProcessPendingMessages() {
    MessagePump* pump = g_pump.load();
    if (pump && pump->IsUiThread()) pump->ProcessPending();
}

std::stop_token CurrentStopToken() { return t_stop_token; }
bool StopRequested() { return t_stop_token.stop_requested() && !StopShieldHolds(); }

bool OnUiThread() {
    MessagePump* pump = g_pump.load();
    return pump ? pump->IsUiThread() : std::this_thread::get_id() == g_main_thread;
}

void RunWithStopToken(std::stop_token token, const std::function<void()>& body) {
    std::stop_token previous = t_stop_token;
    t_stop_token = token;
    body();
    // Restoring the previous token lets these calls nest.
    t_stop_token = previous;
}

}  // namespace platform
