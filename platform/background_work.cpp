#include "platform/background_work.h"

#include <mutex>
#include <vector>

#include "platform/managed_thread.h"
#include "platform/message_pump.h"
#include "platform/ui_post.h"

namespace platform {
namespace {

// The threads of runs that were cancelled or delivered, until they have ended.
std::mutex g_mutex;
std::vector<std::shared_ptr<ManagedThread>> g_retired;

// Joins (at once) the retired threads whose body has returned.
void ReapEnded() {
    std::vector<std::shared_ptr<ManagedThread>> ended;
    {
        std::lock_guard lock(g_mutex);
        std::erase_if(g_retired, [&](std::shared_ptr<ManagedThread>& thread) {
            if (thread->Running()) return false;
            ended.push_back(std::move(thread));
            return true;
        });
    }
    // Destroyed outside the lock: each joins a thread that has already finished.
}

void Retire(std::shared_ptr<void> handle, bool stop) {
    auto thread = std::static_pointer_cast<ManagedThread>(std::move(handle));
    if (!thread) return;
    if (stop) thread->RequestStop();
    std::lock_guard lock(g_mutex);
    g_retired.push_back(std::move(thread));
}

}  // namespace

BackgroundWork::~BackgroundWork() { Cancel(); }

void BackgroundWork::Cancel() {
    m_ticket.reset();
    Retire(std::move(m_thread), true);
    m_thread.reset();
}

void BackgroundWork::Launch(std::string name, std::function<void(std::weak_ptr<Ticket>)> body) {
    Cancel();
    ReapEnded();
    m_ticket = std::make_shared<Ticket>(Ticket{this});
    auto thread = std::make_shared<ManagedThread>();
    thread->Start(std::move(name),
                  [body = std::move(body), ticket = std::weak_ptr<Ticket>(m_ticket)] { body(ticket); });
    m_thread = std::move(thread);
}

bool BackgroundWork::Accept(const std::weak_ptr<Ticket>& ticket) {
    const std::shared_ptr<Ticket> current = ticket.lock();
    if (!current) return false;
    BackgroundWork& owner = *current->owner;
    owner.m_ticket.reset();
    // The thread has posted its result and is ending by itself.
    Retire(std::move(owner.m_thread), false);
    owner.m_thread.reset();
    return true;
}

void JoinCancelledWork() {
    std::vector<std::shared_ptr<ManagedThread>> retired;
    {
        std::lock_guard lock(g_mutex);
        retired.swap(g_retired);
    }
    for (const std::shared_ptr<ManagedThread>& thread : retired) thread->StopAndWait();
}

void PostWorkResult(std::function<void()> work) { PostToUi(std::move(work)); }

bool WorkStopRequested() { return StopRequested(); }

}  // namespace platform
