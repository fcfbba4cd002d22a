// Waits that keep the calling thread's windows alive, and cooperative stop of worker threads.
//
// Stands in for MsgWaitForMultipleObjects with a waitable timer (the framework's "wait while
// processing messages"). On the UI thread a wait runs a nested event loop, so every window can be
// repainted and every handler can run inside it; on any other thread it only sleeps, and a stop
// request to that thread (ManagedThread) ends it early, unless a StopShield holds
// (stop_shield.h). The GUI registers the Qt pump at start;
// tests register their own to run waits on an injected clock.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>

namespace platform {

class MessagePump {
public:
    virtual ~MessagePump() = default;
    // True on the thread whose events this pump processes.
    virtual bool IsUiThread() const = 0;
    // Processes the events waiting for the UI thread, then returns. Only called on the UI thread.
    virtual void ProcessPending() = 0;
    // Waits `ms` on the UI thread while processing its events. Only called on the UI thread.
    virtual void WaitProcessing(int64_t ms) = 0;
};

// Registers the UI thread's pump (nullptr: none, every thread only sleeps). Not owned.
void SetMessagePump(MessagePump* pump);
MessagePump* GetMessagePump();

// Replaces the sleep of non-UI threads (tests: an injected clock). The hook receives the
// milliseconds and the thread's stop token; it returns when the wait is over. nullptr restores
// the real sleep.
using SleepHook = std::function<void(int64_t ms, std::stop_token)>;
void SetSleepHook(SleepHook hook);

// Waits `ms` milliseconds: on the UI thread processing its events, elsewhere sleeping until the
// time is up or the thread's stop is requested. ms <= 0 returns at once.
void WaitMilliseconds(int64_t ms);

// On the UI thread processes its waiting events; elsewhere does nothing.
void ProcessPendingMessages();

// The stop token of the calling thread (a ManagedThread's, or one that is never stopped). It knows
// nothing of stop shields: decide with StopRequested().
std::stop_token CurrentStopToken();
// True when the calling thread has been asked to stop and no StopShield holds the stop back.
bool StopRequested();

// True on the UI thread: the registered pump's, or without a pump the program's main thread.
bool OnUiThread();

// Runs `body` with `token` as the calling thread's stop token (used by ManagedThread and tests).
void RunWithStopToken(std::stop_token token, const std::function<void()>& body);

}  // namespace platform
