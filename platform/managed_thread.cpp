#include "platform/managed_thread.h"

#include <atomic>
#include <memory>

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

bool ManagedThread::Running() const { return m_running && m_running->load(); }

}  // namespace platform
