#include "platform/managed_thread.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "platform/message_pump.h"

namespace platform {

void ManagedThread::Start(std::string name, std::function<void()> body) {
    Stop();
    m_name = std::move(name);
    auto running = std::make_shared<std::atomic<bool>>(true);
    m_running = running;
    m_thread = std::jthread([body = std::move(body), running](std::stop_token token) {
        try {
            RunWithStopToken(token, body);
        } catch (...) {
            // A thread's failure must not end the program; the body reports its own errors.
        }
        running->store(false);
    });
}

void ManagedThread::RequestStop() {
    if (m_thread.joinable()) m_thread.request_stop();
}

void ManagedThread::Stop() {
    if (!m_thread.joinable()) return;
    m_thread.request_stop();
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();  // a thread stopping itself cannot join itself
        return;
    }
    m_thread.join();
}

void ManagedThread::StopAndWait() {
    if (!m_thread.joinable()) return;
    m_thread.request_stop();
    if (m_thread.get_id() != std::this_thread::get_id() && OnUiThread()) {
        const std::shared_ptr<std::atomic<bool>> running = m_running;
        WaitProcessingUntil([&running] { return !running->load(); });
    }
    Stop();
}

bool ManagedThread::Running() const { return m_running && m_running->load(); }

void WaitProcessingUntil(const std::function<bool()>& done) {
    // Short enough that a stop ends without a noticeable pause; a check costs next to nothing.
    constexpr int64_t kCheckMs = 5;
    MessagePump* pump = GetMessagePump();
    const bool ui = pump && pump->IsUiThread();
    while (!done()) {
        const auto start = std::chrono::steady_clock::now();
        if (ui) pump->WaitProcessing(kCheckMs);
        // While the application quits, its nested loops return at once: sleep out the step
        // rather than spin.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(kCheckMs));
    }
}

void RunProcessingEvents(const std::function<void()>& work) {
    MessagePump* pump = GetMessagePump();
    if (!pump || !pump->IsUiThread()) {
        work();
        return;
    }
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    std::thread helper([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
    });
    WaitProcessingUntil([&] { return finished.load(); });
    helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace platform
