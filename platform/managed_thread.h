// A long-lived background thread that stops cooperatively.
//
// Stands in for the framework's thread start (whose threads were never stopped). The owner's
// destructor, or Stop(), asks the thread to stop and joins it; inside, WaitMilliseconds and
// StopRequested see the request, so the thread ends at its next safe point. No exception leaves
// the thread.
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
    // True while the thread's body has not returned.
    bool Running() const;
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::jthread m_thread;
    std::shared_ptr<std::atomic<bool>> m_running;
};

}  // namespace platform
