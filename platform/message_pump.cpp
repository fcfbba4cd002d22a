#include "platform/message_pump.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

std::atomic<MessagePump*> g_pump{nullptr};
std::mutex g_hook_mutex;
SleepHook g_sleep_hook;
thread_local std::stop_token t_stop_token;

void Sleep(int64_t ms, std::stop_token token) {
    SleepHook hook;
    {
        std::lock_guard lock(g_hook_mutex);
        hook = g_sleep_hook;
    }
    if (hook) {
        hook(ms, token);
        return;
    }
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // Waits of years ("never ends") go in day-long steps: the clock's nanoseconds would overflow.
    constexpr int64_t kStepMs = 24LL * 3600 * 1000;
    while (ms > 0 && !token.stop_requested()) {
        const int64_t step = ms < kStepMs ? ms : kStepMs;
        cv.wait_for(lock, token, std::chrono::milliseconds(step), [] { return false; });
        ms -= step;
    }
}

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
    if (pump && pump->IsUiThread()) {
        pump->WaitProcessing(ms);
        return;
    }
    if (t_stop_token.stop_requested()) return;
    Sleep(ms, t_stop_token);
}

void ProcessPendingMessages() {
    MessagePump* pump = g_pump.load();
    if (pump && pump->IsUiThread()) pump->ProcessPending();
}

std::stop_token CurrentStopToken() { return t_stop_token; }
bool StopRequested() { return t_stop_token.stop_requested(); }

void RunWithStopToken(std::stop_token token, const std::function<void()>& body) {
    std::stop_token previous = t_stop_token;
    t_stop_token = token;
    body();
    t_stop_token = previous;
}

}  // namespace platform
