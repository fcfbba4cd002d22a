// A long-lived background thread that stops cooperatively, and waits for threads that keep the
// windows alive.
//
// Stands in for the framework's thread start (whose threads were never stopped). The owner's
// destructor, or Stop(), asks the thread to stop and joins it; inside, WaitMilliseconds and
// StopRequested see the request, so the thread ends at its next safe point (a StopShield may
// hold it back for a bounded time, stop_shield.h). No exception leaves the thread.
//
// The UI thread stops a thread with StopAndWait (or RunProcessingEvents around an owner's own
// stop): a worker inside a 30-second order request then keeps the UI thread waiting, never the
// windows frozen.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform {

class ManagedThread {
public:
    ManagedThread() = default;
    ~ManagedThread() { Stop(); }
    ManagedThread(const ManagedThread&) = delete;
    ManagedThread& operator=(const ManagedThread&) = delete;

    // Starts `body` on a new thread; a running one is stopped and joined first.
    void Start(std::string name, std::function<void()> body);
    // Asks the thread to stop without waiting for it.
    void RequestStop();
    // Asks the thread to stop and joins it. Safe to call when nothing runs.
    void Stop();
    // Asks the thread to stop, waits for its body to return, then joins it. On the UI thread the
    // window events are processed while it waits (every handler may run meanwhile: the caller
    // guards its commands and holds no lock a handler takes); elsewhere it is Stop().
    void StopAndWait();
    // True while the thread's body has not returned.
    bool Running() const;
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::jthread m_thread;
    std::shared_ptr<std::atomic<bool>> m_running;
};

// Returns when `done()` is true. On the UI thread the window events are processed meanwhile and
// `done` is checked every few milliseconds; elsewhere the thread sleeps between checks.
void WaitProcessingUntil(const std::function<bool()>& done);

// Runs `work` to its end and returns. On the UI thread `work` runs on a thread of its own while
// the UI thread processes window events and waits for it; elsewhere it runs directly. For an
// owner whose stop joins its threads under its own lock (it cannot be split into asking and
// waiting): `work` must not wait for the UI thread. An exception of `work` is rethrown here.
void RunProcessingEvents(const std::function<void()>& work);

}  // namespace platform
