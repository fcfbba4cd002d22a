// Work a window starts on a thread of its own and never waits for: a read of the exchange while
// the window stays usable.
//
// Stands in for a request made on the UI thread that kept processing window messages: the request
// now runs beside the UI thread and its result comes back to it through PostToUi. The window
// owns a BackgroundWork; a result reaches it only when its run is still the current one, so a
// run that was replaced, cancelled or outlived its window delivers nothing. Cancelling asks the
// run's thread to stop (a read is cut at once, no retry follows) and returns without waiting:
// the thread ends by itself, and JoinCancelledWork, at the program's close, waits for those still
// ending. Needs a UI poster (platform/ui_post.h): the GUI registers one at start.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace platform {

class BackgroundWork {
public:
    BackgroundWork() = default;
    // Cancels the current run.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs `work` on a new thread named `name`; when it returns, `deliver` gets its result on the
    // UI thread, unless this run was cancelled or replaced meanwhile or this object is gone. A
    // current run is cancelled first. UI thread.
    template <class T>
    void Start(std::string name, std::function<T()> work, std::function<void(T)> deliver);

    // Forgets the current run without waiting for it: its result is dropped. UI thread.
    void Cancel();
    // True from Start until the run's result is delivered or the run is cancelled. UI thread.
    bool Running() const { return m_ticket != nullptr; }

private:
    struct Ticket {
        BackgroundWork* owner;
    };
    // Starts `body` on a thread; `body` gets the ticket it must hold weakly.
    void Launch(std::string name, std::function<void(std::weak_ptr<Ticket>)> body);
    // On the UI thread, when a result arrives: true (and the run ends) when `ticket` is current.
    static bool Accept(const std::weak_ptr<Ticket>& ticket);

    std::shared_ptr<Ticket> m_ticket;
    std::shared_ptr<void> m_thread;  // the run's thread (a ManagedThread), kept for Cancel
};

// Asks every cancelled run still ending to stop and waits for them, the windows alive meanwhile.
// At the program's close, before what the runs read (the program state) goes. UI thread.
void JoinCancelledWork();

// Posts `work` to the UI thread (PostToUi); declared here so the template needs no more headers.
void PostWorkResult(std::function<void()> work);
// True when the calling thread was asked to stop (StopRequested).
bool WorkStopRequested();

template <class T>
void BackgroundWork::Start(std::string name, std::function<T()> work, std::function<void(T)> deliver) {
    Launch(std::move(name),
           [work = std::move(work), deliver = std::move(deliver)](std::weak_ptr<Ticket> ticket) {
               T result = work();
               if (WorkStopRequested()) return;
               PostWorkResult([ticket = std::move(ticket), deliver, result = std::move(result)]() mutable {
                   if (Accept(ticket)) deliver(std::move(result));
               });
           });
}

}  // namespace platform
